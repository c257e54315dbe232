// The loader part of the seam: packages loaded and their entry points
// called, where the loader takes DLLs from, the DLLs the process has loaded,
// the API sets, and the activation contexts of DLLs with a manifest.
#ifndef ZQRENEW_SYSTEM_LOADER_H_
#define ZQRENEW_SYSTEM_LOADER_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "system/kernel.h"

namespace zq {

using EntryPoint = void*;  // FARPROC of a package's self-registration export

// A structured exception that a package's code did not handle: its code,
// the address it was raised at, and the module that holds that address
// (null where no module does).
struct CodeCrash {
  std::uint32_t code = 0;
  std::uintptr_t address = 0;
  Handle module = nullptr;
};

// MEMORY_BASIC_INFORMATION, reduced to what tells which image holds an
// address: the region of pages alike that holds it, the start of the
// allocation it belongs to (a module's handle, for an image), and its state
// (MEM_COMMIT, MEM_RESERVE, MEM_FREE) and type (MEM_IMAGE for a module).
struct MemoryRegion {
  std::uintptr_t base = 0;
  std::uintptr_t allocation_base = 0;
  std::size_t size = 0;
  std::uint32_t state = 0;
  std::uint32_t type = 0;
};

// ACTCTXA, reduced to the fields the tool sets.
struct ActivationContextRequest {
  std::uint32_t dwFlags = 0;
  const char* lpSource = nullptr;
  const char* lpAssemblyDirectory = nullptr;
  std::uintptr_t lpResourceName = 0;
};

class Loader : public virtual Kernel {
 public:
  // Dynamic loading. CallEntryPoint calls an export found by GetProcAddress
  // with no arguments, as a package's DllRegisterServer is called. Where
  // kernel32 lacks SetDefaultDllDirectories (Windows XP), it answers false
  // with ERROR_PROC_NOT_FOUND.
  virtual Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) = 0;
  virtual bool SetDefaultDllDirectories(std::uint32_t directory_flags) = 0;
  virtual bool SetDllDirectoryA(const char* path_name) = 0;
  virtual EntryPoint GetProcAddress(Handle module, const char* proc_name) = 0;
  virtual std::int32_t CallEntryPoint(EntryPoint entry) = 0;
  virtual bool FreeLibrary(Handle module) = 0;

  // Runs `body`, which calls into a package's code through the calls above:
  // its load or its unload (`in_loader`: the loader runs its DllMain inside
  // a handler of its own, which takes every exception), or an entry point.
  // A structured exception that the package's code does not handle itself,
  // one that would leave it for the tool or for the loader's handler, ends
  // `body` where it was raised: false, with `crash` filled. No unwinding
  // runs, so nothing of the package's runs on; the tool goes on after this
  // call. True when `body` returned.
  virtual bool RunPackageCode(void (*body)(void* context), void* context, bool in_loader, CodeCrash* crash) = 0;

  // A DLL the process has loaded already, by its name, and its file.
  virtual Handle GetModuleHandleA(const char* module_name) = 0;
  virtual std::uint32_t GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) = 0;
  // The region of the process's address space that holds `address`: false
  // (87) above the highest address a program may use.
  virtual bool VirtualQuery(std::uintptr_t address, MemoryRegion* region) = 0;
  // Whether the system maps the API set `contract` (its name without
  // ".dll") to a DLL: false where kernelbase lacks the call (before
  // Windows 10), which then tells nothing.
  virtual bool IsApiSetImplemented(const char* contract, bool* implemented) = 0;

  // The activation context the system builds from a DLL's manifest, which
  // names the side-by-side assemblies it takes DLLs from (building it runs
  // none of the DLL); INVALID_HANDLE_VALUE when it cannot be built. Whether
  // the active context redirects a DLL's name to one of its assemblies is
  // what FindActCtxSectionStringA answers (its data is not read).
  virtual Handle CreateActCtxA(const ActivationContextRequest* request) = 0;
  virtual bool ActivateActCtx(Handle context, std::uintptr_t* cookie) = 0;
  virtual bool DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) = 0;
  virtual void ReleaseActCtx(Handle context) = 0;
  // Which assembly of the active context holds it: its index in the
  // context's roster, which QueryActCtxW (AssemblyDetailedInformation-
  // InActivationContext, reduced to the assembly's folder) takes.
  virtual bool FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                        std::uint32_t* assembly_roster_index) = 0;
  virtual bool QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                            std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) = 0;
};

// RunPackageCode with any callable as the body.
template <typename Body>
bool RunPackageCode(Loader& loader, bool in_loader, CodeCrash* crash, Body&& body) {
  using Called = std::remove_reference_t<Body>;
  return loader.RunPackageCode([](void* context) { (*static_cast<Called*>(context))(); },
                               const_cast<void*>(static_cast<const void*>(&body)), in_loader, crash);
}

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_LOADER_H_
