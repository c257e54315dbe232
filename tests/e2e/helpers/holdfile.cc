// Another process of the user: waits for a file to become writable, as it
// does the moment its writer closes it, opens it for writing (sharing
// everything, or with "nodelete" all but deleting) and holds it. Usage:
// holdfile PATH SECONDS [nodelete]. Prints "held" once it holds the file,
// with its size (after "waiting" at its start); exits 1 if it never got it.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const DWORD seconds = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  const DWORD share = argc > 3 && lstrcmpA(argv[3], "nodelete") == 0
                          ? FILE_SHARE_READ | FILE_SHARE_WRITE
                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "waiting\r\n", 9, &written, nullptr);
  const DWORD start = GetTickCount();
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    if (GetTickCount() - start > seconds * 1000) return 1;
    file = CreateFileA(argv[1], GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  char line[32];
  wsprintfA(line, "held %lu\r\n", GetFileSize(file, nullptr));
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, lstrlenA(line), &written, nullptr);
  Sleep(seconds * 1000);
  CloseHandle(file);
  return 0;
}
