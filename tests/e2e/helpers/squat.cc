// Another process that takes a name of the tool's first, as any process of
// the machine may in Global\: the setup's job, which it keeps empty by
// ending with 0 every process that joins it, or the renewal's mutex, held
// open and never owned. Usage: squat job|mutex admins|none SECONDS. With
// "admins" the object is made as the tool makes its own (owned by
// Administrators, for Administrators and SYSTEM only); with "none" it has
// no security descriptor. Prints "ready" once it holds the name, and holds
// it for SECONDS.
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const bool job = std::strcmp(argv[1], "job") == 0;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (std::strcmp(argv[2], "admins") == 0 &&
      !ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    return 3;
  }
  SECURITY_ATTRIBUTES* security = attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr;
  const HANDLE object = job ? CreateJobObjectA(security, "Global\\ZqRenew.Setup")
                            : CreateMutexA(security, FALSE, "Global\\ZqRenew.Renewal");
  if (object == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 4;
  HANDLE port = nullptr;
  if (job) {
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{object, port};
    if (!SetInformationJobObject(object, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
      return 5;
    }
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\r\n", 7, &written, nullptr);
  const DWORD end = GetTickCount() + static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) * 1000;
  for (DWORD now = GetTickCount(); static_cast<LONG>(end - now) > 0; now = GetTickCount()) {
    if (!job) {
      Sleep(end - now);
      break;
    }
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED data = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &data, end - now)) continue;
    if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
    const HANDLE joined = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data)));
    if (joined != nullptr) {
      TerminateProcess(joined, 0);
      CloseHandle(joined);
    }
  }
  CloseHandle(object);
  return 0;
}
