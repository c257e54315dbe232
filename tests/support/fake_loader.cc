#include "support/fake_loader.h"

#include <algorithm>
#include <cstring>

#include "common/same_name.h"
#include "support/fake_system.h"
#include "support/pe_builder.h"

namespace zq {

void FakeLoader::OnModuleCall(const std::string& call) {
  if (on_module_call) on_module_call(whole(), call);
}

bool FakeLoader::Raise(const std::string& path, Handle module, const std::string& where, bool in_loader) {
  Module& package = modules[path];
  if (const auto exit = package.exits.find(where); exit != package.exits.end()) {
    calls.push_back("ExitProcess " + std::to_string(exit->second) + " in " + where);
    EndTheProcess(exit->second);  // the package ends its process itself
  }
  const auto crash = package.crashes.find(where);
  if (crash == package.crashes.end()) return false;
  calls.push_back("exception " + Hex(crash->second.code) + " in " + where);
  // A DllMain's is the loader's; an entry point's reaches the process's
  // filter, which ends the process.
  if (in_loader) return true;
  const CodeCrash raised{crash->second.code, reinterpret_cast<std::uintptr_t>(module) + crash->second.offset,
                         module};
  if (crash_report_ != nullptr) crash_report_(raised);
  EndTheProcess(raised.code);
}

void FakeLoader::EndTheProcess(std::uint32_t status) {
  if (worker_serving) throw WorkerEnds{status};
  throw ProcessExit{status};
}

void FakeLoader::SetUnhandledExceptionFilter(CrashReport report) {
  calls.push_back(std::string("SetUnhandledExceptionFilter") + (report != nullptr ? "" : " none"));
  crash_report_ = report;
}

std::uint32_t FakeLoader::GetModuleFileNameW(Handle module, char16_t* file_name, std::uint32_t size) {
  calls.push_back("GetModuleFileNameW " + std::to_string(size));
  if (module != nullptr) return NotModelled(calls.back(), 0u);
  const std::u16string file = Utf16(process_images.front().file);
  // As on Windows: cut to the buffer, NUL included, with 122 then.
  const std::size_t taken = std::min<std::size_t>(file.size(), size - 1);
  std::memcpy(file_name, file.data(), taken * sizeof(char16_t));
  file_name[taken] = u'\0';
  return taken < file.size() ? Fail(122u, size) : static_cast<std::uint32_t>(taken);
}

Handle FakeLoader::LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) {
  calls.push_back(std::string("LoadLibraryExA ") + file_name + " " + Hex(flags) + (file ? " file!" : ""));
  OnModuleCall(calls.back());
  constexpr std::uint32_t kSearchFlags = win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32;
  if (old_loader && (flags & kSearchFlags) != 0) return Fail<Handle>(win::ERROR_INVALID_PARAMETER, nullptr);
  // A file that is there and is no module of the fake's holds no image.
  if (modules.count(file_name) == 0) {
    const bool data = files.count(file_name) != 0 && load_error == win::ERROR_MOD_NOT_FOUND;
    return Fail<Handle>(data ? win::ERROR_BAD_EXE_FORMAT : load_error, nullptr);
  }
  if (const auto fails = modules[file_name].fails_to_load) return Fail<Handle>(*fails, nullptr);
  if (modules[file_name].relocations_stripped) {
    // A fixed image goes at its base or nowhere.
    const std::string bytes = MappedBytes(file_name);
    std::uint32_t nt = 0, size = 0;
    std::memcpy(&nt, bytes.data() + 0x3C, 4);
    std::memcpy(&size, bytes.data() + nt + 24 + 56, 4);
    if (ImageAt(modules[file_name].image_base, size) != nullptr) {
      return Fail<Handle>(win::ERROR_INVALID_ADDRESS, nullptr);
    }
  }
  const Handle module = reinterpret_cast<Handle>(next_module_++);
  loaded_[module] = file_name;
  if (Raise(file_name, module, "load", true)) {
    loaded_.erase(module);
    return Fail<Handle>(1114u, nullptr);  // ERROR_DLL_INIT_FAILED
  }
  return module;
}

bool FakeLoader::SetDefaultDllDirectories(std::uint32_t directory_flags) {
  calls.push_back("SetDefaultDllDirectories " + Hex(directory_flags));
  if (old_loader) return Fail(win::ERROR_PROC_NOT_FOUND, false);
  return true;
}

bool FakeLoader::SetDllDirectoryA(const char* path_name) {
  // Null puts the search back as it was.
  calls.push_back(std::string("SetDllDirectoryA ") + (path_name != nullptr ? std::string("[") + path_name + "]" : "none"));
  return true;
}

EntryPoint FakeLoader::GetProcAddress(Handle module, const char* proc_name) {
  calls.push_back(std::string("GetProcAddress ") + proc_name);
  auto loaded = loaded_.find(module);
  if (loaded == loaded_.end() || modules[loaded->second].exports.count(proc_name) == 0) {
    return Fail<EntryPoint>(proc_error, nullptr);
  }
  entry_points_.emplace_back(loaded->second, proc_name);
  return reinterpret_cast<EntryPoint>(entry_points_.size());
}

std::int32_t FakeLoader::CallEntryPoint(EntryPoint entry) {
  const auto [path, name] = entry_points_.at(reinterpret_cast<std::uintptr_t>(entry) - 1);
  calls.push_back("CallEntryPoint " + name);
  OnModuleCall(calls.back() + " " + path);
  for (const auto& [module, loaded_path] : loaded_) {
    if (loaded_path == path) Raise(path, module, name, false);
  }
  return modules[path].exports[name];
}

std::string FakeLoader::MappedBytes(const std::string& path) {
  const auto module = modules.find(path);
  if (module == modules.end()) return FakeFiles::MappedBytes(path);
  const Module& m = module->second;
  testing_support::PeLayout layout;
  layout.machine = m.machine;
  layout.dll = m.dll;
  for (const auto& [name, result] : m.exports) layout.exports.push_back(name);
  for (const auto& [name, forward] : m.forwards) {
    if (m.exports.count(name) == 0) layout.exports.push_back(name);
  }
  layout.forwards = m.forwards;
  for (const auto& [dll, functions] : m.imports) layout.imports.emplace_back(dll, functions);
  layout.manifest = m.manifest;
  layout.image_base = m.image_base;
  layout.relocations_stripped = m.relocations_stripped;
  return testing_support::BuildPe(layout).bytes;
}

Handle FakeLoader::GetModuleHandleA(const char* module_name) {
  calls.push_back(std::string("GetModuleHandleA ") + module_name);
  for (const auto& [name, file] : loaded_modules) {
    if (SameIgnoringCase(name, module_name)) {
      const Handle handle = reinterpret_cast<Handle>(0x7000 + 0x10 * std::distance(loaded_modules.begin(),
                                                                                   loaded_modules.find(name)));
      module_handles_[handle] = name;
      return handle;
    }
  }
  return Fail<Handle>(win::ERROR_MOD_NOT_FOUND, nullptr);
}

const FakeLoader::ProcessImage* FakeLoader::ImageAt(std::uint64_t base, std::uint64_t size) const {
  for (const ProcessImage& image : process_images) {
    if (image.base < base + size && base < image.base + image.size) return &image;
  }
  return nullptr;
}

bool FakeLoader::VirtualQuery(std::uintptr_t address, MemoryRegion* region) {
  calls.push_back("VirtualQuery " + Hex(static_cast<std::uint32_t>(address)));
  constexpr std::uintptr_t kHighest = 0x7FFF0000;  // where a program's addresses end
  if (address >= kHighest) return Fail(win::ERROR_INVALID_PARAMETER, false);
  const std::uintptr_t page = address & ~std::uintptr_t{0xFFF};
  if (const ProcessImage* image = ImageAt(page, 1)) {
    *region = MemoryRegion{image->base, image->base, image->size, win::MEM_COMMIT, win::MEM_IMAGE};
    return true;
  }
  // Free up to the next image.
  std::uintptr_t end = kHighest;
  for (const ProcessImage& image : process_images) {
    if (image.base > page && image.base < end) end = image.base;
  }
  *region = MemoryRegion{page, 0, end - page, win::MEM_FREE, 0};
  return true;
}

std::uint32_t FakeLoader::GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) {
  calls.push_back("GetModuleFileNameA " + std::to_string(size));
  const auto handle = module_handles_.find(module);
  const auto package = loaded_.find(module);
  const ProcessImage* image = nullptr;
  for (const ProcessImage& each : process_images) {
    if (reinterpret_cast<Handle>(each.base) == module) image = &each;
  }
  if (handle == module_handles_.end() && package == loaded_.end() && image == nullptr) {
    return Fail(win::ERROR_MOD_NOT_FOUND, 0u);
  }
  const std::string& file = image != nullptr                        ? image->file
                            : handle != module_handles_.end() ? loaded_modules[handle->second]
                                                              : package->second;
  // As on Windows: cut to the buffer, NUL included, with 122 then.
  if (file.size() + 1 > size) {
    std::memcpy(file_name, file.data(), size - 1);
    file_name[size - 1] = '\0';
    return Fail(122u, size);
  }
  std::memcpy(file_name, file.c_str(), file.size() + 1);
  return static_cast<std::uint32_t>(file.size());
}

bool FakeLoader::IsApiSetImplemented(const char* contract, bool* implemented) {
  calls.push_back(std::string("IsApiSetImplemented ") + contract);
  if (!api_sets) return false;
  *implemented = api_sets->count(contract) != 0;
  return true;
}

Handle FakeLoader::CreateActCtxA(const ActivationContextRequest* request) {
  const std::string source = request->lpSource != nullptr ? request->lpSource : "";
  calls.push_back("CreateActCtxA " + source + " " + Hex(request->dwFlags) + " " +
                  std::to_string(request->lpResourceName) + " [" +
                  (request->lpAssemblyDirectory != nullptr ? request->lpAssemblyDirectory : "") + "]");
  const auto module = modules.find(source);
  if (module == modules.end() || !module->second.manifest) return Fail(1813u, win::INVALID_HANDLE_VALUE);
  if (module->second.assemblies_missing) return Fail(win::ERROR_SXS_CANT_GEN_ACTCTX, win::INVALID_HANDLE_VALUE);
  const Handle context = NewHandle();
  contexts_[context] = source;
  return context;
}

bool FakeLoader::ActivateActCtx(Handle context, std::uintptr_t* cookie) {
  calls.push_back("ActivateActCtx");
  const auto made = contexts_.find(context);
  if (made == contexts_.end()) return Fail(win::ERROR_INVALID_PARAMETER, false);
  active_.push_back(made->second);
  *cookie = active_.size();
  return true;
}

bool FakeLoader::DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) {
  calls.push_back("DeactivateActCtx " + std::to_string(flags));
  if (cookie != active_.size()) return Fail(win::ERROR_INVALID_PARAMETER, false);
  active_.pop_back();
  return true;
}

void FakeLoader::ReleaseActCtx(Handle context) {
  calls.push_back("ReleaseActCtx");
  contexts_.erase(context);
}

bool FakeLoader::FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                          std::uint32_t* assembly_roster_index) {
  calls.push_back("FindActCtxSectionStringA " + std::to_string(flags) + " " + std::to_string(section_id) + " " +
                  name);
  *assembly_roster_index = 0;
  if (active_.empty() || section_id != win::ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION ||
      modules[active_.back()].assembly_dlls.count(name) == 0) {
    return Fail(14007u, false);  // ERROR_SXS_KEY_NOT_FOUND
  }
  *assembly_roster_index = 1;
  return true;
}

bool FakeLoader::QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                              std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) {
  calls.push_back("QueryActCtxW " + std::to_string(flags) + " " + std::to_string(assembly_roster_index) + " " +
                  std::to_string(info_class));
  const auto made = contexts_.find(context);
  if (made == contexts_.end() || assembly_roster_index != 1 ||
      info_class != win::AssemblyDetailedInformationInActivationContext) {
    return Fail(win::ERROR_INVALID_PARAMETER, false);
  }
  if (modules[made->second].assembly_folder_untold) return Fail(win::ERROR_INVALID_PARAMETER, false);
  const std::u16string folder = Utf16(modules[made->second].assembly_folder);
  if (folder.size() + 1 > size) return Fail(122u, false);
  std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, assembly_directory);
  return true;
}

bool FakeLoader::FreeLibrary(Handle module) {
  auto loaded = loaded_.find(module);
  calls.push_back("FreeLibrary " + (loaded == loaded_.end() ? std::string("unknown!") : loaded->second));
  if (loaded == loaded_.end()) return false;
  OnModuleCall(calls.back());  // its DllMain runs once more
  Raise(loaded->second, module, "unload", true);
  loaded_.erase(loaded);
  return true;
}

}  // namespace zq
