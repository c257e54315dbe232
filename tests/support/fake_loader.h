// The fake's loader: package modules by path, with their exports and what
// each entry point returns.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_LOADER_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_LOADER_H_

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_files.h"
#include "system/loader.h"

namespace zq {

class FakeSystem;

// What the package's code throws in the fake when it ends the process it
// runs in while the fake's worker serves the tool: the worker's end, with
// its status, where ProcessExit would be the tool's.
struct WorkerEnds {
  std::uint32_t status;
};

class FakeLoader : public virtual FakeFiles, public virtual Loader {
 public:
  // Export name to the value the entry point returns; the image's machine
  // and whether it is a DLL, as its file header says. A file mapped as data
  // holds a PE image built from it (support/pe_builder.h); a path with no
  // module holds its file's own content.
  struct Module {
    std::map<std::string, std::int32_t> exports;
    // Exports forwarded to another DLL: the name to the forward's text
    // ("OTHER.Name", "OTHER.#5").
    std::map<std::string, std::string> forwards;
    std::uint16_t machine = 0x14C;  // x86
    bool dll = true;
    // What it imports at load time: DLL name to functions ("#5": by ordinal).
    std::map<std::string, std::vector<std::string>> imports;
    bool manifest = false;  // resource type 24, id 2
    // The DLLs the assemblies its manifest names hold; a manifest whose
    // assemblies the system cannot find (no activation context: 14001).
    std::set<std::string> assembly_dlls;
    std::string assembly_folder;  // where they lie (its files are the fake's files)
    bool assembly_folder_untold = false;  // QueryActCtxW fails
    bool assemblies_missing = false;
    // The loader's own load fails with it (a piece it needs is missing),
    // while the file maps as data.
    std::optional<std::uint32_t> fails_to_load;
    // Where its code raises a structured exception that it does not handle
    // itself: "load" and "unload" (its DllMain), or an export's name; with
    // the exception's code and its offset in the module.
    struct Crash {
      std::uint32_t code = 0;
      std::uint32_t offset = 0;
    };
    std::map<std::string, Crash> crashes;
    // Where its code ends its process itself (ExitProcess), with the status.
    std::map<std::string, std::uint32_t> exits;
    // Where its image asks to be mapped, and whether it can be mapped
    // nowhere else (IMAGE_FILE_RELOCS_STRIPPED): then, as on Windows, its
    // load fails with 487 where its range meets an image of the process's.
    std::uint32_t image_base = 0x10000000;
    bool relocations_stripped = false;
  };
  std::map<std::string, Module> modules;
  // The packages' code runs in the fake's worker now (fake_worker.h).
  bool worker_serving = false;
  // Called at each load of a module and each call of an entry point, with
  // the call as the call log shows it (and the module's path for a call).
  std::function<void(FakeSystem&, const std::string&)> on_module_call;
  std::uint32_t load_error = 126;  // ERROR_MOD_NOT_FOUND
  // The DLLs the process has loaded, by name, with their files.
  std::map<std::string, std::string> loaded_modules;
  // The images mapped in the process's address space, which VirtualQuery
  // shows (everything else is free, up to 0x7FFF0000) and whose module
  // handle, the base, GetModuleFileNameA names: the tool's own at
  // 0x400000, where MinGW's linker puts a program.
  struct ProcessImage {
    std::uintptr_t base = 0;
    std::uint32_t size = 0;
    std::string file;
  };
  std::vector<ProcessImage> process_images = {{0x400000, 0x3A000, "C:\\Tools\\zqrenew.exe"}};
  // The API sets the system maps; none: kernelbase lacks IsApiSetImplemented
  // (before Windows 10).
  std::optional<std::set<std::string>> api_sets;
  // An older loader (Windows XP; Vista and 7 without the 2011 update):
  // LoadLibraryExA refuses the LOAD_LIBRARY_SEARCH_ flags with 87, and
  // kernel32 has no SetDefaultDllDirectories.
  bool old_loader = false;
  std::uint32_t proc_error = 127;  // ERROR_PROC_NOT_FOUND

  Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) override;
  bool SetDefaultDllDirectories(std::uint32_t directory_flags) override;
  bool SetDllDirectoryA(const char* path_name) override;
  EntryPoint GetProcAddress(Handle module, const char* proc_name) override;
  std::int32_t CallEntryPoint(EntryPoint entry) override;
  bool FreeLibrary(Handle module) override;
  // As Windows does: an exception that a DllMain lets through is taken by
  // the loader (a load fails with 1114, an unload completes); one that an
  // entry point lets through is told to the filter's report, if one is
  // set, and ends the process (ProcessExit) with its code.
  void SetUnhandledExceptionFilter(CrashReport report) override;
  // The process's own image: the first of process_images.
  std::uint32_t GetModuleFileNameW(Handle module, char16_t* file_name, std::uint32_t size) override;
  Handle GetModuleHandleA(const char* module_name) override;
  std::uint32_t GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) override;
  bool VirtualQuery(std::uintptr_t address, MemoryRegion* region) override;
  bool IsApiSetImplemented(const char* contract, bool* implemented) override;
  Handle CreateActCtxA(const ActivationContextRequest* request) override;
  bool ActivateActCtx(Handle context, std::uintptr_t* cookie) override;
  bool DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) override;
  void ReleaseActCtx(Handle context) override;
  bool FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                std::uint32_t* assembly_roster_index) override;
  bool QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                    std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) override;
  // Activation contexts made and not released.
  int live_contexts() const { return static_cast<int>(contexts_.size()); }

 private:
  void OnModuleCall(const std::string& call);
  // The package's code at `where` ends the process or raises the
  // exception, if it is told to; true when the loader around it takes it.
  bool Raise(const std::string& path, Handle module, const std::string& where, bool in_loader);
  [[noreturn]] void EndTheProcess(std::uint32_t status);
  std::string MappedBytes(const std::string& path) override;
  // The process's image that [base, base + size) meets, if any.
  const ProcessImage* ImageAt(std::uint64_t base, std::uint64_t size) const;

  std::uintptr_t next_module_ = 0x3000;
  std::map<Handle, std::string> loaded_;                            // module handle to path
  std::vector<std::pair<std::string, std::string>> entry_points_;  // (path, export) by EntryPoint - 1
  std::map<Handle, std::string> module_handles_;                    // GetModuleHandleA's, to the name
  std::map<Handle, std::string> contexts_;  // by handle, the module whose manifest made it
  std::vector<std::string> active_;         // the activated contexts' modules, innermost last
  CrashReport crash_report_ = nullptr;
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_LOADER_H_
