// Takes its time, as devenv /setup does: sleeps for SECONDS.
// Usage: sleeper SECONDS
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Sleep(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) * 1000);
  return 0;
}
