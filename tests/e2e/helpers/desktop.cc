// Keeps Wine's desktop process running until its standard input ends.
//
// Wine starts its desktop process (explorer.exe /desktop) from the first
// process that needs a window, and ends it a little after the last one has
// gone. When that first process is the unattended setup's cmd, whose new
// console needs a window, explorer.exe is started inside the setup's job and
// never ends, so the wait for the job's last process lasts to the time
// limit. Windows has no such process. The tests start this helper first,
// outside any job, so that the desktop is already there.
#include <windows.h>

int main() {
  GetDesktopWindow();
  char c;
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read == 1) {
  }
  return 0;
}
