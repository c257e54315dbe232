// Owners of the system objects the tool opens, in the manner of WIL's
// unique_any: each closes or frees its object exactly once, when it goes out
// of scope or is reset. Each kind of object says what its empty value is, so
// that "valid" means one thing per kind:
//   FileHandle    a file or device from CreateFileA; empty is
//                 INVALID_HANDLE_VALUE
//   KernelHandle  any other kernel object (mutex, event, thread, process,
//                 job, completion port); empty is null
//   RegKey        an open registry key; empty is null
//   Module        a loaded DLL; empty is null
//   MappedView    a view of a file mapping (MapViewOfFile); empty is null
//   LocalMemory   memory a call allocated for the caller to LocalFree (a
//                 security descriptor); empty is null
//   ActivationContext  an activation context (CreateActCtxA); empty is
//                 INVALID_HANDLE_VALUE
//   Activation    an activation context made active on this thread
//                 (ActivateActCtx), deactivated by its cookie
//   HeldToTheEnd  a kernel object the process keeps to its end and never
//                 closes itself (see there); empty is null
// Each holds only the part of the seam that closes or frees its object: a
// file or kernel handle any part (CloseHandle is Kernel's), a key the
// registry, a module the loader, a view the files, local memory the part
// whose security calls hand it out (sync.h).
#ifndef ZQRENEW_SYSTEM_OWNERS_H_
#define ZQRENEW_SYSTEM_OWNERS_H_

#include "system/files.h"
#include "system/kernel.h"
#include "system/loader.h"
#include "system/registry.h"
#include "system/sync.h"

namespace zq {

template <typename Kind>
class Unique {
 public:
  // The part of the seam that closes the object.
  using Part = typename Kind::Part;

  explicit Unique(Part& part) : part_(&part), handle_(Kind::Empty()) {}
  Unique(Part& part, Handle handle) : part_(&part), handle_(handle) {}
  ~Unique() { reset(); }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : part_(other.part_), handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      part_ = other.part_;
    }
    return *this;
  }

  Handle get() const { return handle_; }
  bool is_valid() const { return Kind::IsValid(handle_); }
  explicit operator bool() const { return is_valid(); }

  // Closes what is held, if anything, and takes `handle`. Returns what the
  // close reported: true when nothing was held.
  bool reset(Handle handle = Kind::Empty()) {
    const Handle held = handle_;
    handle_ = handle;
    return Kind::IsValid(held) ? Kind::Close(*part_, held) : true;
  }

  // Gives the object up without closing it: the caller owns it now.
  [[nodiscard]] Handle release() {
    const Handle held = handle_;
    handle_ = Kind::Empty();
    return held;
  }

  // Closes what is held and gives the slot to a call that writes the new
  // object into it, for calls that leave it empty when they fail.
  Handle* put() {
    reset();
    return &handle_;
  }

  // Takes `handle`, which a call wrote, only when that call succeeded: what
  // a failed call leaves in its slot is no object of the tool's and is
  // never closed.
  void adopt_if(bool succeeded, Handle handle) { reset(succeeded ? handle : Kind::Empty()); }

 private:
  Part* part_;
  Handle handle_;
};

struct FileKind {
  using Part = Kernel;
  static Handle Empty() { return win::INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle handle) { return handle != win::INVALID_HANDLE_VALUE; }
  static bool Close(Kernel& kernel, Handle handle) { return kernel.CloseHandle(handle); }
};

// The kinds whose empty value is null.
struct NullIsEmpty {
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr; }
};

struct KernelKind : NullIsEmpty {
  using Part = Kernel;
  static bool Close(Kernel& kernel, Handle handle) { return kernel.CloseHandle(handle); }
};

struct RegKeyKind : NullIsEmpty {
  using Part = Registry;
  static bool Close(Registry& registry, Handle handle) { return registry.RegCloseKey(handle) == 0; }
};

struct ModuleKind : NullIsEmpty {
  using Part = Loader;
  static bool Close(Loader& loader, Handle handle) { return loader.FreeLibrary(handle); }
};

struct MappedViewKind : NullIsEmpty {
  using Part = Files;
  static bool Close(Files& files, Handle handle) { return files.UnmapViewOfFile(handle); }
};

struct LocalMemoryKind : NullIsEmpty {
  using Part = Sync;
  static bool Close(Sync& sync, Handle handle) { return sync.LocalFree(handle) == nullptr; }
};

struct ActivationContextKind {
  using Part = Loader;
  static Handle Empty() { return win::INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle handle) { return handle != win::INVALID_HANDLE_VALUE; }
  static bool Close(Loader& loader, Handle handle) {
    loader.ReleaseActCtx(handle);
    return true;
  }
};

using FileHandle = Unique<FileKind>;
using KernelHandle = Unique<KernelKind>;
using RegKey = Unique<RegKeyKind>;
using Module = Unique<ModuleKind>;
using MappedView = Unique<MappedViewKind>;
using LocalMemory = Unique<LocalMemoryKind>;
using ActivationContext = Unique<ActivationContextKind>;

// Makes `context` active on this thread for the owner's life, where it can
// be (an empty context is never activated).
class Activation {
 public:
  Activation(Loader& loader, const ActivationContext& context) : loader_(loader) {
    active_ = context.is_valid() && loader_.ActivateActCtx(context.get(), &cookie_);
  }
  ~Activation() {
    if (active_) loader_.DeactivateActCtx(0, cookie_);
  }
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;

  bool active() const { return active_; }

 private:
  Loader& loader_;
  std::uintptr_t cookie_ = 0;
  bool active_ = false;
};

// A kernel object (an event) that threads of the tool's own wait for and set
// until the process ends: the tool never closes it, as Windows leaves a wait
// undefined whose handle is closed while it waits, and a handle value once
// closed may name another object the next moment. The end of the process
// closes it, after its last thread. It is neither copied nor moved, so that
// the one who made it is the one who keeps it.
class HeldToTheEnd {
 public:
  HeldToTheEnd() = default;
  HeldToTheEnd(const HeldToTheEnd&) = delete;
  HeldToTheEnd& operator=(const HeldToTheEnd&) = delete;

  // Takes the object a call made (null when it failed), into a holder that
  // holds none yet.
  void adopt(Handle handle) {
    if (handle_ == nullptr) handle_ = handle;
  }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  Handle handle_ = nullptr;
};

// A standard handle (GetStdHandle) that can be written to: a process
// started without one has null, a failed call INVALID_HANDLE_VALUE. It is
// the process's, never closed by the tool.
inline bool IsUsableStdHandle(Handle handle) { return handle != nullptr && handle != win::INVALID_HANDLE_VALUE; }

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_OWNERS_H_
