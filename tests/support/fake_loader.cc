#include "support/fake_loader.h"

#include "support/fake_system.h"

namespace zq {

void FakeLoader::OnModuleCall(const std::string& call) {
  if (on_module_call) on_module_call(whole(), call);
}

Handle FakeLoader::LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) {
  calls.push_back(std::string("LoadLibraryExA ") + file_name + " " + Hex(flags) + (file ? " file!" : ""));
  OnModuleCall(calls.back());
  constexpr std::uint32_t kSearchFlags = win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32;
  if (old_loader && (flags & kSearchFlags) != 0) return Fail<Handle>(win::ERROR_INVALID_PARAMETER, nullptr);
  if (modules.count(file_name) == 0) return Fail<Handle>(load_error, nullptr);
  const Handle module = reinterpret_cast<Handle>(next_module_++);
  loaded_[module] = file_name;
  return module;
}

bool FakeLoader::SetDefaultDllDirectories(std::uint32_t directory_flags) {
  calls.push_back("SetDefaultDllDirectories " + Hex(directory_flags));
  if (old_loader) return Fail(win::ERROR_PROC_NOT_FOUND, false);
  return true;
}

bool FakeLoader::SetDllDirectoryA(const char* path_name) {
  calls.push_back(std::string("SetDllDirectoryA [") + path_name + "]");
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
  return modules[path].exports[name];
}

bool FakeLoader::FreeLibrary(Handle module) {
  auto loaded = loaded_.find(module);
  calls.push_back("FreeLibrary " + (loaded == loaded_.end() ? std::string("unknown!") : loaded->second));
  if (loaded == loaded_.end()) return false;
  loaded_.erase(loaded);
  return true;
}

}  // namespace zq
