#include "support/fake_loader.h"

#include <algorithm>
#include <cstring>

#include "support/fake_system.h"

namespace zq {

void FakeLoader::OnModuleCall(const std::string& call) {
  if (on_module_call) on_module_call(whole(), call);
}

Handle FakeLoader::LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) {
  calls.push_back(std::string("LoadLibraryExA ") + file_name + " " + Hex(flags) + (file ? " file!" : ""));
  if (flags == win::LOAD_LIBRARY_AS_DATAFILE) return MapAsData(file_name);
  OnModuleCall(calls.back());
  constexpr std::uint32_t kSearchFlags = win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32;
  if (old_loader && (flags & kSearchFlags) != 0) return Fail<Handle>(win::ERROR_INVALID_PARAMETER, nullptr);
  if (modules.count(file_name) == 0) return Fail<Handle>(load_error, nullptr);
  if (const auto fails = modules[file_name].fails_to_load) return Fail<Handle>(*fails, nullptr);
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

Handle FakeLoader::MapAsData(const std::string& path) {
  const auto module = modules.find(path);
  if (module == modules.end()) return Fail<Handle>(load_error == 126 ? win::ERROR_BAD_EXE_FORMAT : load_error, nullptr);
  // The image as the helper sees it: "MZ" and the offset of the headers,
  // the headers at 0x40, the export directory at 0x100, the import table
  // at 0x180, then the arrays and names they point to. An RVA is an offset
  // into it.
  const Module& m = module->second;
  std::vector<unsigned char> image(0x200, 0);
  auto room = [&image](std::size_t end) {
    if (image.size() < end) image.resize(end, 0);
  };
  auto put32 = [&](std::size_t at, std::uint32_t value) {
    room(at + 4);
    std::memcpy(&image[at], &value, 4);
  };
  auto put16 = [&](std::size_t at, std::uint16_t value) {
    room(at + 2);
    std::memcpy(&image[at], &value, 2);
  };
  std::uint32_t free_at = 0x400;  // where the next array or name goes
  auto text = [&](const std::string& name) {
    const std::uint32_t at = free_at;
    room(at + name.size() + 1);
    std::memcpy(&image[at], name.c_str(), name.size() + 1);
    free_at += static_cast<std::uint32_t>(name.size() + 1);
    return at;
  };
  auto array = [&](std::size_t bytes) {
    const std::uint32_t at = (free_at + 3) & ~3u;
    free_at = static_cast<std::uint32_t>(at + bytes);
    room(free_at);
    return at;
  };
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, 0x40);
  put32(0x40, 0x00004550);  // "PE\0\0"
  put16(0x44, m.machine);
  put16(0x56, static_cast<std::uint16_t>(0x0002 | (m.dll ? 0x2000 : 0)));
  const auto count = static_cast<std::uint32_t>(m.exports.size());
  const std::uint32_t functions = array(4 * count), names = array(4 * count), ordinals = array(2 * count);
  put32(0x100 + 16, 1);  // Base
  put32(0x100 + 20, count);
  put32(0x100 + 24, count);
  put32(0x100 + 28, functions);
  put32(0x100 + 32, names);
  put32(0x100 + 36, ordinals);
  std::uint32_t index = 0;
  for (const auto& [name, result] : m.exports) {
    put32(functions + 4 * index, 0x1000 + index);
    put32(names + 4 * index, text(name));
    put16(ordinals + 2 * index, static_cast<std::uint16_t>(index));
    ++index;
  }
  // The import table: one descriptor of 20 bytes per DLL, and an empty one.
  std::uint32_t descriptor = 0x180;
  for (const auto& [dll, imported] : m.imports) {
    const std::uint32_t thunks = array(4 * (imported.size() + 1));
    for (std::size_t i = 0; i < imported.size(); ++i) {
      if (imported[i][0] == '#') {
        put32(thunks + 4 * i, 0x80000000u | static_cast<std::uint32_t>(std::stoul(imported[i].substr(1))));
      } else {
        const std::uint32_t by_name = text("  " + imported[i]);  // the hint, then the name
        put16(by_name, 0);
        put32(thunks + 4 * i, by_name);
      }
    }
    put32(descriptor, thunks);
    put32(descriptor + 12, text(dll));
    put32(descriptor + 16, thunks);
    descriptor += 20;
  }
  import_sizes_[path] = descriptor + 20 - 0x180;
  // A data mapping's handle is its base with the low bit set; the move
  // keeps the image where it is.
  const Handle handle = reinterpret_cast<Handle>(reinterpret_cast<std::uintptr_t>(image.data()) | 1);
  mapped_[handle] = std::move(image);
  mapped_paths_[handle] = path;
  return handle;
}

std::vector<unsigned char>* FakeLoader::ImageAt(void* base) {
  for (auto& [handle, image] : mapped_) {
    if (image.data() == base) return &image;
  }
  return nullptr;
}

void* FakeLoader::ImageNtHeader(void* base) {
  calls.push_back("ImageNtHeader");
  std::vector<unsigned char>* image = ImageAt(base);
  return image != nullptr ? image->data() + 0x40 : nullptr;
}

void* FakeLoader::ImageDirectoryEntryToData(void* base, bool mapped_as_image, std::uint16_t directory_entry,
                                            std::uint32_t* size) {
  calls.push_back("ImageDirectoryEntryToData " + std::string(mapped_as_image ? "image " : "file ") +
                  std::to_string(directory_entry));
  std::vector<unsigned char>* image = ImageAt(base);
  *size = 0;
  if (image == nullptr || directory_entry > 1) return Fail<void*>(win::ERROR_INVALID_PARAMETER, nullptr);
  if (directory_entry == 0) {
    *size = 40;
    return image->data() + 0x100;
  }
  for (const auto& [handle, mapped] : mapped_) {
    if (mapped.data() == base) *size = import_sizes_[mapped_paths_[handle]];
  }
  return image->data() + 0x180;
}

Handle FakeLoader::FindResourceA(Handle module, std::uintptr_t name, std::uintptr_t type) {
  calls.push_back("FindResourceA " + std::to_string(name) + " " + std::to_string(type));
  const auto path = mapped_paths_.find(module);
  if (path == mapped_paths_.end() || name != 2 || type != 24 || !modules[path->second].manifest) {
    return Fail<Handle>(1813u, nullptr);  // ERROR_RESOURCE_TYPE_NOT_FOUND
  }
  return module;
}

void* FakeLoader::ImageRvaToVa(void* nt_headers, void* base, std::uint32_t rva) {
  std::vector<unsigned char>* image = ImageAt(base);
  if (image == nullptr || nt_headers != image->data() + 0x40 || rva >= image->size()) return nullptr;
  return image->data() + rva;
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
  const std::u16string folder = Utf16(modules[made->second].assembly_folder);
  if (folder.size() + 1 > size) return Fail(122u, false);
  std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, assembly_directory);
  return true;
}

bool FakeLoader::FreeLibrary(Handle module) {
  if (auto mapped = mapped_.find(module); mapped != mapped_.end()) {
    calls.push_back("FreeLibrary data");
    mapped_paths_.erase(module);
    mapped_.erase(mapped);
    return true;
  }
  auto loaded = loaded_.find(module);
  calls.push_back("FreeLibrary " + (loaded == loaded_.end() ? std::string("unknown!") : loaded->second));
  if (loaded == loaded_.end()) return false;
  loaded_.erase(loaded);
  return true;
}

}  // namespace zq
