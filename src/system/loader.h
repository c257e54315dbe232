// The loader part of the seam: packages loaded and their entry points
// called, where the loader takes DLLs from, the DLLs the process has loaded,
// the API sets, and the activation contexts of DLLs with a manifest.
#ifndef ZQRENEW_SYSTEM_LOADER_H_
#define ZQRENEW_SYSTEM_LOADER_H_

#include <cstddef>
#include <cstdint>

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
  // with no arguments, as a package's DllRegisterServer is called. A
  // structured exception that a DllMain lets through is the loader's: the
  // load fails (998 up to Windows 7, 1114 from Windows 8, the exception's
  // code under Wine), an unload completes. Where
  // kernel32 lacks SetDefaultDllDirectories (Windows XP), it answers false
  // with ERROR_PROC_NOT_FOUND.
  virtual Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) = 0;
  virtual bool SetDefaultDllDirectories(std::uint32_t directory_flags) = 0;
  virtual bool SetDllDirectoryA(const char* path_name) = 0;
  virtual EntryPoint GetProcAddress(Handle module, const char* proc_name) = 0;
  virtual std::int32_t CallEntryPoint(EntryPoint entry) = 0;
  virtual bool FreeLibrary(Handle module) = 0;

  // The process's own image, by its path in UTF-16 (module null), as
  // GetModuleFileNameW gives it: the count of units, `size` when cut.
  virtual std::uint32_t GetModuleFileNameW(Handle module, char16_t* file_name, std::uint32_t size) = 0;

  // The process's last word on a structured exception that no handler
  // takes, on any of its threads: `report` is told it (the code, the
  // address and the module that holds it), and the process then ends with
  // the exception's code, calling no DllMain. The worker's, which runs the
  // packages' code.
  using CrashReport = void (*)(const CodeCrash& crash);
  virtual void SetUnhandledExceptionFilter(CrashReport report) = 0;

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

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_LOADER_H_
