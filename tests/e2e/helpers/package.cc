// A stand-in for one of the integration's COM packages. What it does is
// chosen when it is built:
//   PACKAGE_CLSID        its class id, as "{...}"
//   REGISTER_RESULT      what DllRegisterServer returns (0: registers)
//   UNREGISTER_RESULT    what DllUnregisterServer returns (0: unregisters)
//   WITHOUT_REGISTER     leaves DllRegisterServer out
//   WITHOUT_UNREGISTER   leaves DllUnregisterServer out
//   SLEEP_MS             each entry point first sleeps this long
//   USES_SHARED          imports ZqShared.dll, which lies beside it
//   REGISTER_NEVER_RETURNS  DllRegisterServer sleeps for ever
//   DLLMAIN_NEVER_RETURNS   DllMain sleeps for ever at the load
//   CRASHES_IN           writes through a null pointer, unhandled, in
//                        DllRegisterServer (1), DllUnregisterServer (2), or
//                        DllMain at the load (3) or the unload (4); the
//                        write is the first instruction of the export
//                        ZqCrashSite, where the tests find it; a DllMain
//                        called for the unload after the crash leaves the
//                        file <its path>.detached; 5: a stack overflow in
//                        DllRegisterServer
//   EXITS_IN_REGISTER    DllRegisterServer ends its process: ExitProcess(0)
//   MARKS_PROCESS        DllMain at the load and each entry point append
//                        "<where> <process id>" lines to <its path>.pids;
//                        it imports user32, as COM servers commonly do
// A succeeding package does what a real in-process server does: it writes
// HKCR\CLSID\{id} with InprocServer32 naming its own path, and removes it.
#include <windows.h>
#include <olectl.h>

#ifndef REGISTER_RESULT
#define REGISTER_RESULT 0
#endif
#ifndef UNREGISTER_RESULT
#define UNREGISTER_RESULT 0
#endif
#ifndef SLEEP_MS
#define SLEEP_MS 0
#endif

namespace {

HMODULE self = nullptr;

const char kClassKey[] = "CLSID\\" PACKAGE_CLSID;
const char kServerKey[] = "CLSID\\" PACKAGE_CLSID "\\InprocServer32";

bool SetString(HKEY key, const char* name, const char* value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), lstrlenA(value) + 1) ==
         ERROR_SUCCESS;
}

[[maybe_unused]] HRESULT WriteRegistration() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  bool ok = SetString(key, nullptr, path) && SetString(key, "ThreadingModel", "Apartment");
  RegCloseKey(key);
  return ok ? S_OK : SELFREG_E_CLASS;
}

[[maybe_unused]] HRESULT RemoveRegistration() {
  LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, kServerKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  status = RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  return S_OK;
}

}  // namespace

#ifdef USES_SHARED
extern "C" __declspec(dllimport) int ZqSharedValue();
#define SHARED_VALUE() ZqSharedValue()
#else
#define SHARED_VALUE() 0
#endif

#ifndef CRASHES_IN
#define CRASHES_IN 0
#endif

// Only the crashing variants have the crash site: the others keep the
// layout the image tests cut and change.
#if CRASHES_IN != 0
// An access violation (0xC0000005) at the export's own first byte.
extern "C" __declspec(dllexport) __attribute__((naked)) void ZqCrashSite() {
  asm volatile("movl $0, 0\n\tret");
}

bool crashed = false;

void Crash() {
  crashed = true;
  ZqCrashSite();
}
#else
constexpr bool crashed = false;
void Crash() {}
#endif

#if CRASHES_IN == 5
// Each call takes a page of the stack; none returns before the stack ends.
volatile unsigned deepest = 0xFFFFFFFFu;
[[gnu::noinline]] int Overflow(unsigned depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == deepest) return page[0];
  return Overflow(depth + 1) + page[1];
}
#endif

#ifdef MARKS_PROCESS
void Mark(const char* where) {
  char path[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcpyA(path + n, ".pids");
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[64];
  // user32's own formatting: the package imports user32, as COM servers do.
  const int length = wsprintfA(line, "%s %lu\r\n", where, GetCurrentProcessId());
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}
#else
void Mark(const char*) {}
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    Mark("DllMain");
  }
#ifdef DLLMAIN_NEVER_RETURNS
  if (reason == DLL_PROCESS_ATTACH) Sleep(INFINITE);
#endif
  if ((CRASHES_IN == 3 && reason == DLL_PROCESS_ATTACH) || (CRASHES_IN == 4 && reason == DLL_PROCESS_DETACH)) {
    Crash();
  }
  if (crashed && reason == DLL_PROCESS_DETACH) {
    char path[MAX_PATH + 16];
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n != 0 && n < MAX_PATH) {
      lstrcpyA(path + n, ".detached");
      CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  }
  return TRUE;
}

#ifndef WITHOUT_REGISTER
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  if (SLEEP_MS != 0) Sleep(SLEEP_MS);
#ifdef REGISTER_NEVER_RETURNS
  Sleep(INFINITE);
#endif
  Mark("DllRegisterServer");
  if (CRASHES_IN == 1) Crash();
#if CRASHES_IN == 5
  if (Overflow(0) != 0) return E_FAIL;
#endif
#ifdef EXITS_IN_REGISTER
  ExitProcess(0);
#endif
  if (REGISTER_RESULT != 0) return static_cast<HRESULT>(REGISTER_RESULT);
  if (SHARED_VALUE() != 0) return E_FAIL;
  return WriteRegistration();
}
#endif

#ifndef WITHOUT_UNREGISTER
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  if (SLEEP_MS != 0) Sleep(SLEEP_MS);
  Mark("DllUnregisterServer");
  if (CRASHES_IN == 2) Crash();
  if (UNREGISTER_RESULT != 0) return static_cast<HRESULT>(UNREGISTER_RESULT);
  return RemoveRegistration();
}
#endif
