// Writes what started it: its parent process's image and command line, as
//   image=[C:\windows\system32\cmd.exe]
//   command=["C:\windows\system32\cmd.exe" /d ...]
// The devenv stand-in runs it, so its parent is the batch's own cmd.
// QueryFullProcessImageNameA is Vista's; the tests run under Wine, which has it.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <winternl.h>

#include <cstdio>

namespace {

struct BasicInformation {  // PROCESS_BASIC_INFORMATION, as the 32-bit call fills it
  LONG ExitStatus;
  void* PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};

using QueryInformation = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

bool Read(HANDLE process, const void* at, void* into, SIZE_T size) {
  SIZE_T n = 0;
  return ReadProcessMemory(process, at, into, size, &n) && n == size;
}

}  // namespace

int main() {
  auto query = reinterpret_cast<QueryInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  BasicInformation self = {};
  if (query == nullptr || query(GetCurrentProcess(), 0, &self, sizeof self, nullptr) != 0) return 1;
  HANDLE parent = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                              static_cast<DWORD>(self.InheritedFromUniqueProcessId));
  if (parent == nullptr) return 2;

  char image[MAX_PATH];
  DWORD image_size = MAX_PATH;
  if (!QueryFullProcessImageNameA(parent, 0, image, &image_size)) return 3;

  BasicInformation theirs = {};
  if (query(parent, 0, &theirs, sizeof theirs, nullptr) != 0) return 4;
  // PEB.ProcessParameters (at 0x10), then its CommandLine (at 0x40).
  void* parameters = nullptr;
  UNICODE_STRING command = {};
  if (!Read(parent, static_cast<char*>(theirs.PebBaseAddress) + 0x10, &parameters, sizeof parameters) ||
      !Read(parent, static_cast<char*>(parameters) + 0x40, &command, sizeof command)) {
    return 5;
  }
  static WCHAR wide[32768];
  if (!Read(parent, command.Buffer, wide, command.Length)) return 6;
  static char narrow[32768];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, command.Length / 2, narrow, sizeof narrow, nullptr, nullptr);
  std::printf("image=[%s]\ncommand=[%.*s]\n", image, n, narrow);  // text mode: CR LF
  return 0;
}
