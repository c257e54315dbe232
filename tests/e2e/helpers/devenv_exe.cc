// devenv as the real one is, a program rather than a batch: cmd waits for it
// and then reads the batch's next line, where a batch named without `call`
// never returns to the batch that named it. Takes ZQ_DEVENV_SECONDS seconds,
// or with ZQ_DEVENV_UNTIL (a path) runs until that file exists (ten minutes
// at most), so that the test, not a clock, tells when it ends; then leaves
// devenv-done.txt beside itself.
#include <windows.h>

#include <cstdlib>

int main() {
  char until[MAX_PATH];
  const DWORD until_length = GetEnvironmentVariableA("ZQ_DEVENV_UNTIL", until, sizeof until);
  if (until_length != 0 && until_length < sizeof until) {
    for (int polls = 0; polls < 6000 && GetFileAttributesA(until) == INVALID_FILE_ATTRIBUTES; ++polls) Sleep(100);
  } else {
    char seconds[16] = "0";
    GetEnvironmentVariableA("ZQ_DEVENV_SECONDS", seconds, sizeof seconds);
    Sleep(static_cast<DWORD>(std::strtoul(seconds, nullptr, 10)) * 1000);
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* slash = path + length;
  while (slash > path && slash[-1] != '\\') --slash;
  lstrcpyA(slash, "devenv-done.txt");
  HANDLE done = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (done != INVALID_HANDLE_VALUE) CloseHandle(done);
  return 0;
}
