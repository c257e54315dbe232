// Owners of the system objects the tool opens: each releases its object
// exactly once, when it goes out of scope or when Release() is called first.
#ifndef ZQRENEW_SYSTEM_OWNERS_H_
#define ZQRENEW_SYSTEM_OWNERS_H_

#include "system/system.h"

namespace zq {

// Policy-based owner; Traits says what an empty value is and how to release.
template <typename Traits>
class Owned {
 public:
  Owned(System& system, Handle handle) : system_(&system), handle_(handle) {}
  ~Owned() { Release(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return !Traits::IsEmpty(handle_); }

  // Releases what is held and takes `handle` instead.
  void Reset(Handle handle) {
    Release();
    handle_ = handle;
  }

  // Returns what the release call reported; true when nothing was held.
  bool Release() {
    bool ok = true;
    if (valid()) ok = Traits::Free(*system_, handle_);
    handle_ = Traits::Empty();
    return ok;
  }

 private:
  System* system_;
  Handle handle_;
};

struct RegKeyTraits {
  static Handle Empty() { return nullptr; }
  static bool IsEmpty(Handle h) { return h == nullptr; }
  static bool Free(System& s, Handle h) { return s.RegCloseKey(h) == 0; }
};

struct ModuleTraits {
  static Handle Empty() { return nullptr; }
  static bool IsEmpty(Handle h) { return h == nullptr; }
  static bool Free(System& s, Handle h) { return s.FreeLibrary(h); }
};

// Kernel handles from CreateFileA, where failure is INVALID_HANDLE_VALUE.
struct FileTraits {
  static Handle Empty() { return win::INVALID_HANDLE_VALUE; }
  static bool IsEmpty(Handle h) { return h == win::INVALID_HANDLE_VALUE || h == nullptr; }
  static bool Free(System& s, Handle h) { return s.CloseHandle(h); }
};

using RegKey = Owned<RegKeyTraits>;
using Module = Owned<ModuleTraits>;
using FileHandle = Owned<FileTraits>;

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_OWNERS_H_
