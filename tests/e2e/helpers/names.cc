// Tells whether the tool's names in Global\ are free, as a module of the
// tests expects them at its start: prints each name that an object holds
// now, with the code its open ended with (0: it opened), one a line, and
// ends with 1 if one is held, 0 if none is. A name that opens as nothing
// (ERROR_FILE_NOT_FOUND) is free; one that is another object's (6), or
// that this process may not open (5), is held all the same. Usage: names
#include <windows.h>

#include <cstdio>

namespace {

bool Held(const char* name, HANDLE opened) {
  const DWORD code = opened != nullptr ? 0 : GetLastError();
  if (opened != nullptr) CloseHandle(opened);
  if (code == ERROR_FILE_NOT_FOUND) return false;
  std::printf("%s (%lu)\n", name, code);  // text mode: CR LF
  return true;
}

}  // namespace

int main() {
  const char kMutex[] = "Global\\ZqRenew.Renewal";
  const char kJob[] = "Global\\ZqRenew.Setup";
  const bool mutex = Held(kMutex, OpenMutexA(SYNCHRONIZE, FALSE, kMutex));
  const bool job = Held(kJob, OpenJobObjectA(JOB_OBJECT_QUERY, FALSE, kJob));
  return mutex || job ? 1 : 0;
}
