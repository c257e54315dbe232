// Another process of the run's own user, as its unelevated processes are:
// opens a file to append to it (sharing reading and writing, as an editor or
// `echo >>` does) and appends TEXT and CR LF. Prints the error code that
// stopped it, or 0. Usage: append PATH TEXT
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  DWORD code = 0;
  HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    code = GetLastError();
  } else {
    DWORD written = 0;
    if (!WriteFile(file, argv[2], lstrlenA(argv[2]), &written, nullptr) ||
        !WriteFile(file, "\r\n", 2, &written, nullptr)) {
      code = GetLastError();
    }
    CloseHandle(file);
  }
  char line[16];
  wsprintfA(line, "%lu\r\n", code);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, lstrlenA(line), &written, nullptr);
  return 0;
}
