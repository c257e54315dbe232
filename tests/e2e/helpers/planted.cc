// What an unprivileged process might drop into TEMP as devenv.exe: when it
// runs, it leaves planted-ran.txt beside itself.
#include <windows.h>

int main() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\') --n;
  lstrcpyA(path + n, "planted-ran.txt");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, "ran\r\n", 5, &written, nullptr);
  CloseHandle(file);
  return 0;
}
