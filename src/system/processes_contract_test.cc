// The seam's contract for processes and jobs: what the setup's launch, its
// wait and the naming of what it left running read of each answer (suspend
// counts, exit codes, job messages and counts, image names and their sizes,
// the codes of failures) is the same from the fake as from Win32System (see
// system_contract_test.cc). The child is the system folder's own cmd, which
// ends with the status it is told; the fake runs no cmd and is told the same
// status. Under Wine a child with a console of its own (CREATE_NEW_CONSOLE,
// as the setup's) makes Wine's desktop process start and join the child's
// job, which it never leaves; Windows has no such process. The children
// here share the tests' own console, or have none.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;
using testing_support::SameIgnoringCase;

constexpr std::uint32_t kStillActive = 259;
constexpr std::uint32_t kJobMessageNewProcess = 6;

class ProcessesContractTest : public ContractTest {
 protected:
  ~ProcessesContractTest() override {
    // A child a failed case left suspended does not outlive it.
    if (child_.hProcess != nullptr) {
      system_.TerminateProcess(child_.hProcess, 1);
      system_.CloseHandle(child_.hProcess);
      system_.CloseHandle(child_.hThread);
    }
  }

  std::string Cmd() {
    char folder[512];
    const std::uint32_t n = system_.GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder, n) + "\\cmd.exe";
  }

  // The system folder's cmd, started suspended as the setup's batch is, to
  // end with `status` once it runs.
  bool StartSuspended(std::uint32_t status) {
    if (FakeSystem* fake = machine_->fake()) fake->process_exit_code = status;
    const std::string cmd = Cmd();
    return Start(cmd, "\"" + cmd + "\" /d /c exit " + std::to_string(status), win::CREATE_SUSPENDED);
  }

  // `program` started on `line` from the machine's folder in a minimized
  // window that takes no focus, as the setup's batch is.
  bool Start(const std::string& program, const std::string& line, std::uint32_t flags) {
    const std::u16string program_wide(program.begin(), program.end());
    std::u16string line_wide(line.begin(), line.end());
    const std::string folder = machine_->folder();
    const std::u16string folder_wide(folder.begin(), folder.end());
    StartupInfo startup;
    startup.dwFlags = win::STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<std::uint16_t>(win::SW_SHOWMINNOACTIVE);
    const bool started = system_.CreateProcessW(program_wide.c_str(), &line_wide[0], false,
                                                flags | win::CREATE_DEFAULT_ERROR_MODE, nullptr,
                                                folder_wide.c_str(), &startup, &child_);
    if (!started) child_ = ProcessInformation{};
    return started;
  }

  // Waits for the child's end (the test's own limit bounds it) and gives
  // its exit code, its handles closed.
  std::uint32_t EndOfChild() {
    EXPECT_EQ(system_.WaitForSingleObject(child_.hProcess, win::INFINITE), win::WAIT_OBJECT_0);
    std::uint32_t code = 0;
    EXPECT_TRUE(system_.GetExitCodeProcess(child_.hProcess, &code));
    EXPECT_TRUE(system_.CloseHandle(child_.hProcess));
    EXPECT_TRUE(system_.CloseHandle(child_.hThread));
    child_ = ProcessInformation{};
    return code;
  }

  ProcessInformation child_;
};

// A child started suspended runs nothing until its thread is resumed: it is
// still active (259) and a wait for it times out; the resume answers the
// suspend count it had (1); it then ends with its own status. The tool's
// own id is another than the child's, and the same at each call.
TEST_P(ProcessesContractTest, SuspendedChildRunsOnceResumed) {
  ASSERT_TRUE(StartSuspended(5)) << system_.GetLastError();
  EXPECT_NE(child_.hProcess, nullptr);
  EXPECT_NE(child_.hThread, nullptr);
  EXPECT_NE(child_.dwProcessId, 0u);
  const std::uint32_t own = system_.GetCurrentProcessId();
  EXPECT_NE(own, 0u);
  EXPECT_EQ(system_.GetCurrentProcessId(), own);
  EXPECT_NE(child_.dwProcessId, own);

  std::uint32_t code = 0;
  ASSERT_TRUE(system_.GetExitCodeProcess(child_.hProcess, &code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_EQ(system_.WaitForSingleObject(child_.hProcess, 0), win::WAIT_TIMEOUT);
  EXPECT_EQ(system_.ResumeThread(child_.hThread), 1u);
  EXPECT_EQ(EndOfChild(), 5u);
}

// A child that never ran, ended by TerminateProcess, ends with the code it
// was given: the launch's failure after the start ends its cmd so. Before
// that, it is given a handle of the tool's (the batch's lock, the job) as
// its own: a handle that is no process cannot be a target (6). It opens by
// its id, and its image is the cmd it was started from, the name's length
// answered without the NUL; a buffer too small is refused (122); an id no
// process has opens nothing (87).
TEST_P(ProcessesContractTest, ChildNamedGivenAHandleAndEnded) {
  ASSERT_TRUE(StartSuspended(5)) << system_.GetLastError();
  const KernelHandle event(system_, system_.CreateEventA(true, false));
  ASSERT_TRUE(event);
  Handle given = nullptr;
  EXPECT_TRUE(system_.DuplicateHandle(system_.GetCurrentProcess(), event.get(), child_.hProcess, &given, 0, true,
                                      win::DUPLICATE_SAME_ACCESS))
      << system_.GetLastError();
  EXPECT_NE(given, nullptr);
  Handle refused = nullptr;
  EXPECT_FALSE(system_.DuplicateHandle(system_.GetCurrentProcess(), event.get(), event.get(), &refused, 0, true,
                                       win::DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);

  {
    const KernelHandle opened(system_,
                              system_.OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, false, child_.dwProcessId));
    ASSERT_TRUE(opened) << system_.GetLastError();
    char image[520];
    std::uint32_t size = sizeof image;
    ASSERT_TRUE(system_.QueryFullProcessImageNameA(opened.get(), 0, image, &size)) << system_.GetLastError();
    EXPECT_EQ(std::strlen(image), size);
    EXPECT_TRUE(SameIgnoringCase(std::string(image, size), Cmd())) << image;
    char small[4];
    std::uint32_t small_size = sizeof small;
    EXPECT_FALSE(system_.QueryFullProcessImageNameA(opened.get(), 0, small, &small_size));
    EXPECT_EQ(system_.GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  }
  EXPECT_EQ(system_.OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, false, 0x7FFFFFFCu), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_PARAMETER);

  EXPECT_TRUE(system_.TerminateProcess(child_.hProcess, 1067));
  EXPECT_EQ(EndOfChild(), 1067u);
}

// The window a child starts in, as the setup's batch is started: the flags
// and show state given (STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE) are what
// the child reads of its own start. The child is the tests' own program
// (tests/support/win32_test_main.cc), which ends with them, the flags in
// the high word and the show state in the low one; the fake runs no
// program and is told the same status. Wine shows no window in the tests,
// but passes both on to the child as Windows does.
TEST_P(ProcessesContractTest, ChildReadsTheWindowStateItWasGiven) {
  constexpr std::uint32_t kGiven = win::STARTF_USESHOWWINDOW << 16 | win::SW_SHOWMINNOACTIVE;
  std::string program = machine_->folder() + "unit_tests.exe";
  if (FakeSystem* fake = machine_->fake()) {
    fake->process_exit_code = kGiven;
  } else {
    char own[520];
    const std::uint32_t length = system_.GetModuleFileNameA(nullptr, own, sizeof own);
    ASSERT_GT(length, 0u) << system_.GetLastError();
    program.assign(own, length);
  }
  ASSERT_TRUE(Start(program, "\"" + program + "\" --zq-report-startup", 0)) << system_.GetLastError();
  if (FakeSystem* fake = machine_->fake()) {
    EXPECT_NE(fake->calls.back().find("] 0x1 7"), std::string::npos) << fake->calls.back();
  }
  const std::uint32_t seen = EndOfChild();
  EXPECT_EQ(seen >> 16 & win::STARTF_USESHOWWINDOW, win::STARTF_USESHOWWINDOW) << std::hex << seen;
  EXPECT_EQ(seen & 0xFFFF, static_cast<std::uint32_t>(win::SW_SHOWMINNOACTIVE)) << std::hex << seen;
}

// A job with a completion port, as the unattended run watches the setup's
// tree: the child joins it suspended (one live process, one in all); once
// it has run and ended, the port gives, for the job's key, the job's last
// process ended (JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) once, after which a
// wait gets nothing (258, no overlapped); no process lives in the job and
// one has been in it.
TEST_P(ProcessesContractTest, JobPortTellsTheLastProcessEnded) {
  const KernelHandle job(system_, system_.CreateJobObjectA(nullptr, nullptr));
  ASSERT_TRUE(job) << system_.GetLastError();
  const KernelHandle port(system_, system_.CreateIoCompletionPort(win::INVALID_HANDLE_VALUE, nullptr, 0, 1));
  ASSERT_TRUE(port) << system_.GetLastError();
  const JobObjectAssociateCompletionPort association{job.get(), port.get()};
  ASSERT_TRUE(system_.SetInformationJobObject(job.get(), win::JobObjectAssociateCompletionPortInformation,
                                              &association))
      << system_.GetLastError();
  ASSERT_TRUE(StartSuspended(5)) << system_.GetLastError();
  ASSERT_TRUE(system_.AssignProcessToJobObject(job.get(), child_.hProcess)) << system_.GetLastError();
  JobObjectBasicAccountingInformation accounting;
  ASSERT_TRUE(system_.QueryInformationJobObject(job.get(), win::JobObjectBasicAccountingInformation, &accounting));
  EXPECT_EQ(accounting.ActiveProcesses, 1u);
  EXPECT_EQ(accounting.TotalProcesses, 1u);
  EXPECT_EQ(system_.ResumeThread(child_.hThread), 1u);

  // Each message within a limit far beyond the child's run, so that a
  // lost one fails the case instead of stalling it.
  bool zero = false;
  for (int i = 0; i < 8 && !zero; ++i) {
    std::uint32_t message = 0;
    std::uintptr_t key = 0;
    void* overlapped = nullptr;
    ASSERT_TRUE(system_.GetQueuedCompletionStatus(port.get(), &message, &key, &overlapped, 30000))
        << "message " << i << ": " << system_.GetLastError();
    EXPECT_EQ(key, reinterpret_cast<std::uintptr_t>(job.get())) << message;
    if (message == kJobMessageNewProcess) {
      EXPECT_EQ(i, 0);  // the child joined: first
    }
    zero = message == win::JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
  }
  ASSERT_TRUE(zero);
  std::uint32_t message = 0;
  std::uintptr_t key = 0;
  void* overlapped = reinterpret_cast<void*>(1);
  EXPECT_FALSE(system_.GetQueuedCompletionStatus(port.get(), &message, &key, &overlapped, 0));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(overlapped, nullptr);
  ASSERT_TRUE(system_.QueryInformationJobObject(job.get(), win::JobObjectBasicAccountingInformation, &accounting));
  EXPECT_EQ(accounting.ActiveProcesses, 0u);
  EXPECT_EQ(accounting.TotalProcesses, 1u);
  EXPECT_EQ(EndOfChild(), 5u);
}

// A named job opens by its name only while a handle to it is open (2 before
// it is made and once every handle is closed), as /check looks for the
// setup's job.
TEST_P(ProcessesContractTest, NamedJobOpensWhileAHandleIsOpen) {
  std::string folder = machine_->folder();
  folder.pop_back();
  const std::string name = "Global\\" + folder.substr(folder.rfind('\\') + 1) + ".opened";
  constexpr std::uint32_t kAccess = win::JOB_OBJECT_QUERY | win::READ_CONTROL;
  EXPECT_EQ(system_.OpenJobObjectA(kAccess, false, name.c_str()), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  {
    const KernelHandle made(system_, system_.CreateJobObjectA(nullptr, name.c_str()));
    ASSERT_TRUE(made) << system_.GetLastError();
    const KernelHandle opened(system_, system_.OpenJobObjectA(kAccess, false, name.c_str()));
    ASSERT_TRUE(opened) << system_.GetLastError();
    JobObjectBasicAccountingInformation accounting;
    ASSERT_TRUE(system_.QueryInformationJobObject(opened.get(), win::JobObjectBasicAccountingInformation,
                                                  &accounting));
    EXPECT_EQ(accounting.ActiveProcesses, 0u);
  }
  EXPECT_EQ(system_.OpenJobObjectA(kAccess, false, name.c_str()), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Systems, ProcessesContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
