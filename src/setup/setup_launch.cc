#include "setup/setup_launch.h"

#include <iterator>

#include "common/text_field.h"
#include "console/output_gate.h"
#include "text/ansi_text.h"
#include "text/oem_text.h"
#include "setup/setup_environment.h"
#include "limit/watchdog.h"
#include "system/owners.h"
#include "system/plain_file.h"
#include "system/file_kind.h"

namespace zq {
namespace {

constexpr std::uint32_t kFixedWaitMilliseconds = 30000;
constexpr std::string_view kIdeFolder = "Common7\\IDE\\";
constexpr std::string_view kCmdName = "\\cmd.exe";
constexpr std::size_t kSystemFolderRoom = 260;  // MAX_PATH
// The longest one look at the setup's tree waits: the port's last message
// is not certain to come, so the job's live processes are counted at least
// this often.
constexpr std::uint32_t kTreeSliceMilliseconds = 1000;

// The bytes of the batch file read back did not match those written: the
// file was changed between its close and its check.
constexpr std::uint32_t kChangedBatchCode = win::ERROR_INVALID_DATA;

SetupEnd NotLaunched(const RunContext& run, std::uint32_t code) {
  run.errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(code));
  return SetupEnd{SetupEnd::kNotLaunched, code};
}

// Opens the batch again with read sharing only, so that from here on no
// process may write, rename or delete it, and compares what it holds with
// what was written. 0 when it matches, else the code to report.
std::uint32_t LockAndCheck(const RunContext& run, const BatchFile& batch, FileHandle& batch_lock) {
  System& system = run.system;
  batch_lock.reset(system.CreateFileA(batch.path.data(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                           win::OPEN_EXISTING,
                                           win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (!batch_lock.is_valid()) return system.GetLastError();
  // Holding a link's target would leave the link itself free to be replaced.
  if (!IsPlainFileAt(system, batch_lock.get(), batch.path)) return win::ERROR_CANT_ACCESS_FILE;

  // One byte more than was written, to see a file that grew.
  char read_back[kMostOemRootBytes + 64];
  std::size_t length = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (!system.ReadFile(batch_lock.get(), read_back + length,
                         static_cast<std::uint32_t>(sizeof read_back - length), &got)) {
      return system.GetLastError();
    }
    if (got == 0) break;
    length += got;
    if (length == sizeof read_back) break;
  }
  if (std::string_view(read_back, length) != batch.bytes) return kChangedBatchCode;
  return 0;
}

SetupEnd WaitFixed(const RunContext& run) {
  // Fixed: the batch runs on its own and the tool does not watch it.
  run.system.SleepEx(kFixedWaitMilliseconds, true);
  return SetupEnd{SetupEnd::kWaited};
}

SetupEnd Exited(const RunContext& run, const KernelHandle& process) {
  std::uint32_t exit_code = 0;
  if (!run.system.GetExitCodeProcess(process.get(), &exit_code)) {
    run.errors.ReportError("waiting for devenv /setup");
    return SetupEnd{SetupEnd::kLost};
  }
  return SetupEnd{SetupEnd::kExited, exit_code};
}

// Until the batch's own process ends, within the run's limit.
SetupEnd WaitForProcess(const RunContext& run, const KernelHandle& process) {
  System& system = run.system;
  const Watchdog::Deferral waiting(run.watchdog);
  const std::uint32_t wait = system.WaitForSingleObject(process.get(), run.watchdog.Remaining());
  if (wait == win::WAIT_TIMEOUT) return SetupEnd{SetupEnd::kTimedOut};
  if (wait != win::WAIT_OBJECT_0) {
    run.errors.ReportError("waiting for devenv /setup");
    return SetupEnd{SetupEnd::kLost};
  }
  return Exited(run, process);
}

// The job that the setup's whole process tree runs in: the named job the
// renewal lock made, which holds the machine while the setup's processes
// hold a handle to it, else one of its own; unattended, with the completion
// port that tells when its last process has ended. No kill-on-close: at the
// limit the setup is left running.
struct SetupJob {
  explicit SetupJob(System& system) : own(system), port(system) {}

  bool Create(const RunContext& run, Handle named_job) {
    System& system = run.system;
    job = named_job;
    if (job == nullptr) {
      if (!run.quiet) return false;
      own.reset(system.CreateJobObjectA(nullptr, nullptr));
      if (!own.is_valid()) return false;
      job = own.get();
    }
    if (!run.quiet) return true;
    port.reset(system.CreateIoCompletionPort(win::INVALID_HANDLE_VALUE, nullptr, 0, 1));
    // Without a port, the job's live processes alone tell the tree's end.
    const JobObjectAssociateCompletionPort association{job, port.get()};
    watched = port.is_valid() &&
              system.SetInformationJobObject(job, win::JobObjectAssociateCompletionPortInformation, &association);
    return true;
  }

  Handle job = nullptr;
  bool watched = false;  // its completion port tells the tree's end
  KernelHandle own;
  KernelHandle port;
};

// The limit ran out while the setup's tree still ran. When the batch's own
// process has ended, the processes it started that keep the setup are
// named: their image's file name and id.
SetupEnd TimedOut(const RunContext& run, Handle job, const KernelHandle& process) {
  System& system = run.system;
  SetupEnd end{SetupEnd::kTimedOut};
  if (system.WaitForSingleObject(process.get(), 0) != win::WAIT_OBJECT_0) return end;
  JobObjectBasicProcessIdList list;
  if (!system.QueryInformationJobObject(job, win::JobObjectBasicProcessIdList, &list) &&
      system.GetLastError() != win::ERROR_MORE_DATA) {
    return end;
  }
  for (std::uint32_t i = 0; i < list.NumberOfProcessIdsInList && i < JobObjectBasicProcessIdList::kRoom &&
                            end.lingering_count < SetupEnd::kShownProcesses;
       ++i) {
    const auto id = static_cast<std::uint32_t>(list.ProcessIdList[i]);
    const KernelHandle lingering(system, system.OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, false, id));
    char image[kSystemFolderRoom + PathField::kWidth];
    std::uint32_t size = sizeof image;
    if (!lingering || !system.QueryFullProcessImageNameA(lingering.get(), 0, image, &size)) continue;
    const std::string_view path(image, size);
    const std::size_t slash = path.rfind('\\');
    const std::string_view name =
        slash == std::string_view::npos ? path : std::string_view(path.data() + slash + 1, path.size() - slash - 1);
    LingeringProcess& named = end.lingering[end.lingering_count++];
    named.id = id;
    const std::size_t length = name.size() < sizeof named.name - 1 ? name.size() : sizeof named.name - 1;
    for (std::size_t k = 0; k < length; ++k) named.name[k] = name[k];
  }
  return end;
}

// Until the last process of the job has ended (devenv may start children
// that outlive the batch), within the run's limit; the batch's own exit
// status is the setup's. The wait goes in slices of at most a second, each
// as long as the time left (read after the one before): on the completion
// port where the run has one, which tells the tree's end, and then by
// counting the job's live processes, as the port's last message may be
// lost, or the port may not be had.
SetupEnd WaitForTree(const RunContext& run, const SetupJob& setup, const KernelHandle& process) {
  System& system = run.system;
  const Watchdog::Deferral waiting(run.watchdog);
  for (;;) {
    const std::uint32_t left = run.watchdog.Remaining();
    if (left == 0) return TimedOut(run, setup.job, process);
    const std::uint32_t slice = left < kTreeSliceMilliseconds ? left : kTreeSliceMilliseconds;
    if (setup.watched) {
      std::uint32_t message = 0;
      std::uintptr_t key = 0;
      void* overlapped = nullptr;
      if (system.GetQueuedCompletionStatus(setup.port.get(), &message, &key, &overlapped, slice)) {
        if (key == reinterpret_cast<std::uintptr_t>(setup.job) &&
            message == win::JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
          break;
        }
      } else if (overlapped != nullptr || system.GetLastError() != win::ERROR_WAIT_TIMEOUT) {
        run.errors.ReportError("waiting for devenv /setup");
        return SetupEnd{SetupEnd::kLost};
      }
    } else {
      system.SleepEx(slice, false);
    }
    JobObjectBasicAccountingInformation accounting;
    if (!system.QueryInformationJobObject(setup.job, win::JobObjectBasicAccountingInformation, &accounting)) {
      run.errors.ReportError("waiting for devenv /setup");
      return SetupEnd{SetupEnd::kLost};
    }
    if (accounting.ActiveProcesses == 0) break;
  }
  return Exited(run, process);
}

// Gives the suspended batch's cmd a handle of its own to `object`, which the
// processes it starts inherit (cmd starts its children inheriting). Its
// value in the cmd is of no use to the tool.
bool GiveInheritable(Processes& system, Handle object, Handle cmd) {
  Handle given = nullptr;
  return system.DuplicateHandle(system.GetCurrentProcess(), object, cmd, &given, 0, true, win::DUPLICATE_SAME_ACCESS);
}

// Whether the IDE folder holds a devenv that cmd finds there with the
// batch's PATHEXT, so that cmd never looks along PATH for one. 0, or
// ERROR_FILE_NOT_FOUND.
std::uint32_t FindIdeDevenv(Files& system, std::string_view ide_folder) {
  for (std::string_view name : {"devenv.com", "devenv.exe", "devenv.bat", "devenv.cmd"}) {
    const JoinedText<PathField::kWidth + 32> path({ide_folder, name, kNul});
    if (IsFile(system, path.view().data())) return 0;
  }
  return win::ERROR_FILE_NOT_FOUND;
}

// Starts the system folder's own cmd on the batch: not through the shell,
// which would look up how a .bat opens in the user's own classes, and with
// /d, so that cmd runs no AutoRun command of the user's first, and /v:off,
// which the user's settings cannot switch on. It runs from `folder` in a
// minimized console window of its own that does not take the focus, with
// the environment of setup/setup_environment.h, and inherits none of the
// tool's handles nor its error mode: devenv shows the system's boxes as when
// started by hand. 0, or the code of the failure.
std::uint32_t StartBatch(System& system, const BatchFile& batch, const char* folder, std::uint32_t creation_flags,
                         ProcessInformation& started) {
  char system_folder[kSystemFolderRoom];
  const std::uint32_t folder_length = system.GetSystemDirectoryA(system_folder, sizeof system_folder);
  if (folder_length == 0) return system.GetLastError();
  if (folder_length >= sizeof system_folder) return win::ERROR_FILENAME_EXCED_RANGE;
  const std::string_view folder_name(system_folder, folder_length);
  const JoinedText<kSystemFolderRoom + 16> cmd({folder_name, kCmdName});
  const JoinedText<kSystemFolderRoom + PathField::kWidth + 64> command_line(
      {"\"", folder_name, kCmdName, "\" /d /v:off /s /c \"\"", batch.path, "\"\""});
  // Cut, either would name another program or another batch.
  if (cmd.cut() || command_line.cut()) return win::ERROR_FILENAME_EXCED_RANGE;

  // In UTF-16, as the environment is: the ANSI texts convert exactly.
  char16_t cmd_wide[kSystemFolderRoom + 16];
  char16_t command_line_wide[kSystemFolderRoom + PathField::kWidth + 64];
  char16_t folder_wide[PathField::kWidth + 16];
  std::uint32_t code = FromAnsi(system, cmd.view(), cmd_wide, std::size(cmd_wide));
  if (code == 0) code = FromAnsi(system, command_line.view(), command_line_wide, std::size(command_line_wide));
  if (code == 0) code = FromAnsi(system, folder, folder_wide, std::size(folder_wide));
  if (code != 0) return code;

  StartupInfo startup;
  startup.dwFlags = win::STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<std::uint16_t>(win::SW_SHOWMINNOACTIVE);
  SetupEnvironment setup_environment(system);
  code = setup_environment.Build();
  if (code != 0) return code;
  // Out of a job the tool itself may run in (a host's, which may end its
  // processes when it closes), where the host allows it; in it where not.
  const std::uint32_t flags =
      win::CREATE_NEW_CONSOLE | win::CREATE_UNICODE_ENVIRONMENT | win::CREATE_DEFAULT_ERROR_MODE | creation_flags;
  for (const std::uint32_t breakaway : {win::CREATE_BREAKAWAY_FROM_JOB, 0u}) {
    if (system.CreateProcessW(cmd_wide, command_line_wide, false, flags | breakaway, setup_environment.block(),
                              folder_wide, &startup, &started)) {
      return 0;
    }
    code = system.GetLastError();
    if (code != win::ERROR_ACCESS_DENIED) break;
  }
  return code;
}

}  // namespace

std::uint32_t IdeFolderProblem(Files& system, std::string_view root) {
  const JoinedText<PathField::kWidth + 16> ide_folder({root, kIdeFolder, kNul});
  const std::uint32_t attributes = system.GetFileAttributesA(ide_folder.view().data());
  if (attributes == win::INVALID_FILE_ATTRIBUTES) return system.GetLastError();
  if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0) return win::ERROR_DIRECTORY;
  return FindIdeDevenv(system, std::string_view(ide_folder.view().data(), ide_folder.view().size() - 1));
}

SetupEnd LaunchSetup(const RunContext& run, const SetupHold& hold, const BatchFile& batch) {
  const Handle named_job = hold.named_job;
  System& system = run.system;
  // cmd expands %NAME% in its own command line, quoted or not: the batch it
  // ran would be another file than the one written and checked.
  if (batch.path.find('%') != std::string_view::npos) return NotLaunched(run, win::ERROR_INVALID_NAME);

  const JoinedText<PathField::kWidth + 16> ide_folder({run.root, kIdeFolder, kNul});
  if (const std::uint32_t code = IdeFolderProblem(system, run.root); code != 0) {
    return NotLaunched(run, code);
  }

  if (const std::uint32_t code = LockAndCheck(run, batch, hold.batch_lock); code != 0) return NotLaunched(run, code);

  // The batch starts suspended, to join the job and be given what it holds
  // before it can start anything of its own. A limit that runs out
  // meanwhile waits for the launch: the setup is then either running or was
  // never started.
  SetupJob setup(system);
  const bool job = setup.Create(run, named_job);
  const Watchdog::Deferral launching(run.watchdog);
  ProcessInformation started;
  if (const std::uint32_t code = StartBatch(system, batch, ide_folder.view().data(), win::CREATE_SUSPENDED, started);
      code != 0) {
    return NotLaunched(run, code);
  }
  KernelHandle process(system, started.hProcess);
  KernelHandle thread(system, started.hThread);
  run.watchdog.HoldSuspended(process.get());
  // Where the tool itself runs in a job (Windows 7 and earlier), the batch
  // cannot join one of its own: then only its own process is waited for.
  const bool tree = job && system.AssignProcessToJobObject(setup.job, process.get());
  // The named job keeps its name only while a handle to it is open, and a
  // job's processes hold none of their own: the batch's cmd, in it, is
  // given one before it runs, which its children inherit, so that the next
  // run finds the job for as long as the setup runs, after this run ended.
  if (tree && setup.job == named_job) GiveInheritable(system, setup.job, process.get());
  // cmd reads the batch a line at a time, from where it stopped, for as
  // long as it runs: a line added meanwhile would run with the tool's
  // rights, after the tool has ended. The lock, which shares reading only,
  // is given to the cmd, inheritable, as its children inherit it: nobody
  // writes the batch while the setup runs.
  bool resumed = GiveInheritable(system, hold.batch_lock.get(), process.get());
  std::uint32_t code = resumed ? 0 : system.GetLastError();
  if (resumed) {
    resumed = system.ResumeThread(thread.get()) != win::INFINITE;
    if (!resumed) code = system.GetLastError();
  }
  if (!run.watchdog.LetGoOfSuspended()) {
    // The limit's end took the process to end it with the run: its handle
    // stays open for that call, and this thread does no more.
    static HeldToTheEnd taken_by_the_limit;
    taken_by_the_limit.adopt(process.release());
    StopThisThread(system);
  }
  if (!resumed) {
    system.TerminateProcess(process.get(), code);  // it never ran
    return NotLaunched(run, code);
  }
  thread.reset();
  if (!run.quiet) {
    process.reset();
    return WaitFixed(run);
  }
  if (!tree) return WaitForProcess(run, process);
  return WaitForTree(run, setup, process);
}

}  // namespace zq
