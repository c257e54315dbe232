// ZqShared.dll: a DLL that a package imports from its own folder. Each copy
// that is loaded leaves ZqShared-loaded.txt beside itself, so a test can
// tell which copy the loader took.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
#ifdef WITHOUT_MARK
  (void)instance;
  (void)reason;
  return TRUE;
#endif
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\') --n;
  lstrcpyA(path + n, "ZqShared-loaded.txt");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}

#ifdef WITHOUT_VALUE
// A copy that lacks the function the package imports.
extern "C" __declspec(dllexport) int ZqSharedOther() { return 0; }
#else
extern "C" __declspec(dllexport) int ZqSharedValue() { return 0; }
#endif
