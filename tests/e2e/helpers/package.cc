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

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
#ifdef DLLMAIN_NEVER_RETURNS
  if (reason == DLL_PROCESS_ATTACH) Sleep(INFINITE);
#endif
  return TRUE;
}

#ifndef WITHOUT_REGISTER
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  if (SLEEP_MS != 0) Sleep(SLEEP_MS);
#ifdef REGISTER_NEVER_RETURNS
  Sleep(INFINITE);
#endif
  if (REGISTER_RESULT != 0) return static_cast<HRESULT>(REGISTER_RESULT);
  if (SHARED_VALUE() != 0) return E_FAIL;
  return WriteRegistration();
}
#endif

#ifndef WITHOUT_UNREGISTER
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  if (SLEEP_MS != 0) Sleep(SLEEP_MS);
  if (UNREGISTER_RESULT != 0) return static_cast<HRESULT>(UNREGISTER_RESULT);
  return RemoveRegistration();
}
#endif
