// What the Win32 implementation's files share: the seam's UTF-16 units as
// Windows' own, and the kernel32 calls that older Windows lacks. Included
// after <windows.h>, by those files only.
#ifndef ZQRENEW_SYSTEM_WIN32_CALLS_H_
#define ZQRENEW_SYSTEM_WIN32_CALLS_H_

namespace zq {

// The seam's UTF-16 units as Windows' own: both are 16-bit units of the same
// encoding.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR is a UTF-16 unit");
inline LPWSTR Wide(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }
inline LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// A kernel32 export that older Windows lacks; null with ERROR_PROC_NOT_FOUND.
template <typename Function>
inline Function NewerKernelCall(const char* name) {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
  if (found == nullptr) ::SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// SECURITY_ATTRIBUTES from the seam's, or none.
struct Attributes {
  explicit Attributes(const SecurityAttributes* given)
      : attributes{sizeof attributes, given != nullptr ? given->lpSecurityDescriptor : nullptr,
                   given != nullptr && given->bInheritHandle ? TRUE : FALSE},
        given_(given) {}
  LPSECURITY_ATTRIBUTES get() { return given_ != nullptr ? &attributes : nullptr; }
  SECURITY_ATTRIBUTES attributes;

 private:
  const SecurityAttributes* given_;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_WIN32_CALLS_H_
