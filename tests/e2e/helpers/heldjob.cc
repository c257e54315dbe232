// Writes how many of its handles are to a job that it runs in, as
//   job handles=[1]
// The devenv stand-in runs it, so what it holds it inherited through the
// batch's cmd: the handle to the setup's job that the tool gives the cmd
// keeps the job's name for as long as a process of the setup holds it.
#include <windows.h>

#include <cstdio>

int main() {
  int held = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    BOOL in = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), reinterpret_cast<HANDLE>(value), &in) && in) ++held;
  }
  std::printf("job handles=[%d]\n", held);  // text mode: CR LF
  return 0;
}
