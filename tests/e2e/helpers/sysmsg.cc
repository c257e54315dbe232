// Prints the system's own text for a code, as FormatMessageA gives it, so
// that the tests build expected bytes from the platform rather than copy
// them. Usage: sysmsg CODE SIZE [ignore-inserts]. When there is none, it
// prints the last-error code the failed lookup left, in decimal, and exits 1.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | (argc > 3 ? FORMAT_MESSAGE_IGNORE_INSERTS : 0);
  DWORD code = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 0));
  DWORD size = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
  static char text[4096];
  if (size > sizeof text) return 2;
  DWORD n = FormatMessageA(flags, nullptr, code, 0, text, size, nullptr);
  if (n == 0) {
    char digits[16];
    wsprintfA(digits, "%lu", GetLastError());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), digits, lstrlenA(digits), &written, nullptr);
    return 1;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n, &written, nullptr);
  return 0;
}
