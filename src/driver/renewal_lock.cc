#include "driver/renewal_lock.h"

#include "console/console_line.h"

namespace zq {
namespace {

// The names of the machine's lock and of the setup's job: in the tool's
// private namespace, which only administrators may open, so that no
// unelevated process can hold them first; where the system has no private
// namespaces (Windows XP), in the global namespace.
struct MachineNames {
  const char* renewal;
  const char* setup;
};
constexpr MachineNames kPrivateNames{"ZqRenew\\Renewal", "ZqRenew\\Setup"};
constexpr MachineNames kGlobalNames{"Global\\ZqRenew.Renewal", "Global\\ZqRenew.Setup"};

constexpr wchar_t kNamespaceAlias[] = L"ZqRenew";
// Full access for Administrators and SYSTEM, nothing for anyone else.
constexpr wchar_t kNamespaceAccess[] = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";
constexpr std::uint32_t kMaxSidSize = 68;  // SECURITY_MAX_SID_SIZE

// How often a run looks again whether another renewal's setup has ended.
constexpr std::uint32_t kSetupPollMilliseconds = 250;

// An object of the tool's name that it could neither create nor open as
// its own: another process made it first, of another type or for others.
bool IsSomeoneElses(std::uint32_t code) {
  return code == win::ERROR_ACCESS_DENIED || code == win::ERROR_INVALID_HANDLE;
}

void ReportRefused(Tool& tool, std::string_view name, std::uint32_t code) {
  tool.errors.ReportError(JoinedText<64>({"opening ", name}).view(), static_cast<std::int32_t>(code));
}

// How the run comes to the private namespace: a renewal makes it, or opens
// the one an earlier run made; /check only looks for it.
enum class NamespaceUse { kMake, kLookOnly };

// The private namespace; each step is looked at before the next, as a system
// may offer the first calls and not the later ones. Null when it was
// refused (reported); for a look, `none` says there is none.
const MachineNames* OpenMachineNamespace(Tool& tool, NamespaceUse use = NamespaceUse::kMake,
                                         bool* none = nullptr) {
  System& system = tool.system;
  Handle boundary = system.CreateBoundaryDescriptorW(kNamespaceAlias, 0);
  if (boundary == nullptr) return &kGlobalNames;
  struct BoundaryOwner {
    System& system;
    Handle& boundary;
    ~BoundaryOwner() { system.DeleteBoundaryDescriptor(boundary); }
  } owner{system, boundary};

  alignas(8) unsigned char sid[kMaxSidSize];
  std::uint32_t sid_size = sizeof sid;
  if (!system.CreateWellKnownSid(win::WinBuiltinAdministratorsSid, sid, &sid_size)) return &kGlobalNames;
  if (!system.AddSIDToBoundaryDescriptor(&boundary, sid)) return &kGlobalNames;

  Handle opened = nullptr;
  std::uint32_t code = win::ERROR_ALREADY_EXISTS;  // a look opens what there is
  if (use == NamespaceUse::kMake) {
    void* descriptor = nullptr;
    if (!system.ConvertStringSecurityDescriptorToSecurityDescriptorW(kNamespaceAccess, win::SDDL_REVISION_1,
                                                                     &descriptor)) {
      return &kGlobalNames;
    }
    // Held to the end of the process: the names live in it.
    opened = system.CreatePrivateNamespaceW(descriptor, boundary, kNamespaceAlias);
    code = opened == nullptr ? system.GetLastError() : 0;
    system.LocalFree(descriptor);
  }
  if (opened == nullptr && code == win::ERROR_ALREADY_EXISTS) {
    opened = system.OpenPrivateNamespaceW(boundary, kNamespaceAlias);
    code = opened == nullptr ? system.GetLastError() : 0;
  }
  if (opened != nullptr) return &kPrivateNames;
  if (use == NamespaceUse::kLookOnly && !IsSomeoneElses(code)) {
    if (none != nullptr) *none = true;
    return &kPrivateNames;
  }
  ReportRefused(tool, "private namespace ZqRenew", code);
  return nullptr;
}

// The passes begin only while a quarter of the limit is left: a run that
// waited longer for the machine would be cut by the limit half-way.
std::uint32_t QuarterOfTheLimit(const Tool& tool) { return tool.options.timeout_seconds * 250u; }

// How long a wait for the machine may last: unattended, up to the last
// quarter of the limit; attended, as long as it takes.
std::uint32_t WaitLimit(const Tool& tool) {
  const std::uint32_t left = tool.watchdog.Remaining();
  if (left == win::INFINITE) return win::INFINITE;
  const std::uint32_t quarter = QuarterOfTheLimit(tool);
  return left > quarter ? left - quarter : 0;
}

bool EnoughTimeLeft(const Tool& tool) {
  const std::uint32_t left = tool.watchdog.Remaining();
  return left == win::INFINITE || left >= QuarterOfTheLimit(tool);
}

// What came of a step towards the machine.
enum class Step { kHad, kTimedOut, kRefused };

// A named object that the system did not give: another process's, which is
// reported, or none to be had at all, and the run goes on without it.
Step NotHad(Tool& tool, const char* name) {
  const std::uint32_t code = tool.system.GetLastError();
  if (!IsSomeoneElses(code)) return Step::kHad;
  ReportRefused(tool, name, code);
  return Step::kRefused;
}

void WriteWaitingLine(Tool& tool, bool& waited) {
  if (!waited) WriteMessage(tool.output, kWaitingLine);
  waited = true;
}

// The mutex: held to the end of the process, it is left abandoned when a
// run ends, which for the next run is the normal hand-over.
Step TakeMutex(Tool& tool, const char* name, bool& waited) {
  System& system = tool.system;
  tool.renewal_lock.reset(system.CreateMutexA(false, name));
  if (!tool.renewal_lock.is_valid()) return NotHad(tool, name);
  const std::uint32_t at_once = system.WaitForSingleObject(tool.renewal_lock.get(), 0);
  if (at_once != win::WAIT_TIMEOUT) return Step::kHad;

  WriteWaitingLine(tool, waited);
  const Watchdog::Deferral waiting(tool.watchdog);
  // Taken, taken over, or (a wait that failed) gone on without, as where
  // no mutex can be had.
  if (system.WaitForSingleObject(tool.renewal_lock.get(), WaitLimit(tool)) == win::WAIT_TIMEOUT) {
    return Step::kTimedOut;
  }
  return Step::kHad;
}

// The setup's job: a job of that name with processes in it is the setup of
// a renewal that ended before its setup did, which holds the machine until
// it has ended. One with nothing in it is taken as it is (Wine keeps the
// name a while after its last process). Where no job can be made at all,
// the run goes on without (the setup is then not watched as a tree).
Step TakeSetupJob(Tool& tool, const char* name, bool& waited) {
  System& system = tool.system;
  for (;;) {
    tool.setup_job.reset(system.CreateJobObjectA(name));
    if (!tool.setup_job.is_valid()) return NotHad(tool, name);
    if (system.GetLastError() != win::ERROR_ALREADY_EXISTS) return Step::kHad;  // made anew

    JobObjectBasicAccountingInformation accounting;
    if (!system.QueryInformationJobObject(tool.setup_job.get(), win::JobObjectBasicAccountingInformation,
                                          &accounting) ||
        accounting.ActiveProcesses == 0) {
      return Step::kHad;
    }
    tool.setup_job.reset(nullptr);
    WriteWaitingLine(tool, waited);
    const Watchdog::Deferral waiting(tool.watchdog);
    const std::uint32_t limit = WaitLimit(tool);
    if (limit == 0) return Step::kTimedOut;
    system.SleepEx(limit < kSetupPollMilliseconds ? limit : kSetupPollMilliseconds, false);
  }
}

}  // namespace

MachineState LookAtTheMachine(Tool& tool) {
  System& system = tool.system;
  bool no_namespace = false;
  const MachineNames* names = OpenMachineNamespace(tool, NamespaceUse::kLookOnly, &no_namespace);
  if (names == nullptr) return MachineState::kRefused;  // reported
  if (no_namespace) return MachineState::kFree;          // no renewal has made it
  const KernelHandle mutex(system, system.OpenMutexA(win::SYNCHRONIZE, false, names->renewal));
  if (mutex) return MachineState::kHeld;
  if (const std::uint32_t code = system.GetLastError(); IsSomeoneElses(code)) {
    ReportRefused(tool, names->renewal, code);
    return MachineState::kRefused;
  }
  const KernelHandle job(system, system.OpenJobObjectA(win::JOB_OBJECT_QUERY, false, names->setup));
  if (!job) {
    const std::uint32_t code = system.GetLastError();
    if (!IsSomeoneElses(code)) return MachineState::kFree;
    ReportRefused(tool, names->setup, code);
    return MachineState::kRefused;
  }
  JobObjectBasicAccountingInformation accounting;
  const bool running =
      system.QueryInformationJobObject(job.get(), win::JobObjectBasicAccountingInformation, &accounting) &&
      accounting.ActiveProcesses > 0;
  return running ? MachineState::kHeld : MachineState::kFree;
}

RenewalLock TakeRenewalLock(Tool& tool) {
  RenewalLock lock{false, false, false};
  const MachineNames* names = OpenMachineNamespace(tool);
  Step step = names == nullptr ? Step::kRefused : TakeMutex(tool, names->renewal, lock.waited);
  if (step == Step::kHad) step = TakeSetupJob(tool, names->setup, lock.waited);
  // An object the tool could not have as its own: an attended run, which
  // someone watches, goes on alone after the report.
  if (step == Step::kRefused && !tool.options.quiet) step = Step::kHad;
  lock.refused = step == Step::kRefused;
  lock.taken = step == Step::kHad && EnoughTimeLeft(tool);
  return lock;
}

}  // namespace zq
