// Win32System's reading of images without running them (files mapped as
// data, the modules loaded, the API sets, activation contexts) and the security look that tells whether
// a file may be created in a folder: what /check asks of the system.
#include "system/win32_system.h"

#include <cstring>

#include <windows.h>

#include "system/win32_calls.h"

namespace zq {

Handle Win32System::CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                                       std::uint32_t maximum_size_low) {
  return ::CreateFileMappingA(file, nullptr, protect, maximum_size_high, maximum_size_low, nullptr);
}

void* Win32System::MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                                 std::uint32_t offset_low, std::size_t bytes) {
  return ::MapViewOfFile(mapping, desired_access, offset_high, offset_low, bytes);
}

bool Win32System::UnmapViewOfFile(const void* base) { return ::UnmapViewOfFile(base) != FALSE; }

bool Win32System::GetFileSizeEx(Handle file, std::uint64_t* size) {
  LARGE_INTEGER length = {};
  const BOOL ok = ::GetFileSizeEx(file, &length);
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return ok != FALSE;
}

Handle Win32System::GetModuleHandleA(const char* module_name) { return ::GetModuleHandleA(module_name); }

std::uint32_t Win32System::GetModuleFileNameW(Handle module, char16_t* file_name, std::uint32_t size) {
  return ::GetModuleFileNameW(static_cast<HMODULE>(module), reinterpret_cast<LPWSTR>(file_name), size);
}

std::uint32_t Win32System::GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) {
  return ::GetModuleFileNameA(static_cast<HMODULE>(module), file_name, size);
}

bool Win32System::VirtualQuery(std::uintptr_t address, MemoryRegion* region) {
  MEMORY_BASIC_INFORMATION information = {};
  if (::VirtualQuery(reinterpret_cast<const void*>(address), &information, sizeof information) == 0) return false;
  region->base = reinterpret_cast<std::uintptr_t>(information.BaseAddress);
  region->allocation_base = reinterpret_cast<std::uintptr_t>(information.AllocationBase);
  region->size = information.RegionSize;
  region->state = information.State;
  region->type = information.Type;
  return true;
}

std::int32_t Win32System::RegEnumValueA(Handle key, std::uint32_t index, char* value_name,
                                        std::uint32_t* value_name_size, std::uint32_t* type, std::uint8_t* data,
                                        std::uint32_t* data_size) {
  DWORD name_size = *value_name_size, value_type = 0, size = *data_size;
  const LONG status = ::RegEnumValueA(static_cast<HKEY>(key), index, value_name, &name_size, nullptr, &value_type,
                                      data, &size);
  *value_name_size = name_size;
  *type = value_type;
  *data_size = size;
  return status;
}

bool Win32System::IsApiSetImplemented(const char* contract, bool* implemented) {
  // kernelbase has it from Windows 10 on; it is loaded in every process
  // there, so it is looked for among the loaded modules only.
  using Call = BOOL(WINAPI*)(PCSTR);
  const HMODULE kernelbase = ::GetModuleHandleA("kernelbase.dll");
  const auto call = reinterpret_cast<Call>(
      reinterpret_cast<void*>(kernelbase != nullptr ? ::GetProcAddress(kernelbase, "IsApiSetImplemented") : nullptr));
  if (call == nullptr) return false;
  *implemented = call(contract) != FALSE;
  return true;
}

Handle Win32System::CreateActCtxA(const ActivationContextRequest* request) {
  ACTCTXA context = {};
  context.cbSize = sizeof context;
  context.dwFlags = request->dwFlags;
  context.lpSource = request->lpSource;
  context.lpAssemblyDirectory = request->lpAssemblyDirectory;
  context.lpResourceName = MAKEINTRESOURCEA(request->lpResourceName);
  return ::CreateActCtxA(&context);
}

bool Win32System::ActivateActCtx(Handle context, std::uintptr_t* cookie) {
  ULONG_PTR activated = 0;
  const BOOL ok = ::ActivateActCtx(context, &activated);
  *cookie = activated;
  return ok != FALSE;
}

bool Win32System::DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) {
  return ::DeactivateActCtx(flags, cookie) != FALSE;
}

void Win32System::ReleaseActCtx(Handle context) { ::ReleaseActCtx(context); }

bool Win32System::FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                           std::uint32_t* assembly_roster_index) {
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof data;
  const BOOL ok = ::FindActCtxSectionStringA(flags, nullptr, section_id, name, &data);
  *assembly_roster_index = data.ulAssemblyRosterIndex;
  return ok != FALSE;
}

bool Win32System::QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                               std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) {
  // The information and the texts it points to, which follow it.
  alignas(8) unsigned char buffer[4096];
  DWORD index = assembly_roster_index;
  SIZE_T written = 0;
  if (!::QueryActCtxW(flags, context, &index, info_class, buffer, sizeof buffer, &written)) return false;
  const auto* information = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer);
  // The folder the assembly's files lie in: its directory when that is a
  // whole path; for one in the system's store (its manifest in
  // ...\WinSxS\Manifests\), the store's folder of that name; for a private
  // assembly, the folder of its manifest.
  const WCHAR* directory = information->lpAssemblyDirectoryName;
  const DWORD directory_length = directory != nullptr ? information->ulAssemblyDirectoryNameLength / sizeof(WCHAR) : 0;
  const WCHAR* manifest = information->lpAssemblyManifestPath;
  const DWORD manifest_length = manifest != nullptr ? information->ulManifestPathLength / sizeof(WCHAR) : 0;
  std::uint32_t length = 0;
  auto append = [&](const WCHAR* text, DWORD count) {
    for (DWORD i = 0; i < count && length + 1 < size; ++i) assembly_directory[length++] = static_cast<char16_t>(text[i]);
  };
  const bool whole = directory_length >= 2 && (directory[1] == L':' || (directory[0] == L'\\' && directory[1] == L'\\'));
  if (whole) {
    append(directory, directory_length);
  } else if (manifest_length > 0) {
    DWORD folder_end = manifest_length;
    while (folder_end > 0 && manifest[folder_end - 1] != L'\\') --folder_end;
    constexpr WCHAR kStore[] = L"\\manifests\\";
    constexpr DWORD kStoreLength = sizeof kStore / sizeof kStore[0] - 1;
    const bool in_store = folder_end >= kStoreLength &&
                          CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, manifest + folder_end - kStoreLength,
                                         static_cast<int>(kStoreLength), kStore, static_cast<int>(kStoreLength)) ==
                              CSTR_EQUAL;
    if (in_store && directory_length > 0) {
      append(manifest, folder_end - kStoreLength + 1);
      append(directory, directory_length);
    } else {
      append(manifest, folder_end > 0 ? folder_end - 1 : 0);
    }
  }
  if (length == 0) return false;
  assembly_directory[length] = u'\0';
  return true;
}

std::uint32_t Win32System::GetFileAttributesW(const char16_t* file_name) {
  return ::GetFileAttributesW(Wide(file_name));
}

bool Win32System::GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                                   std::uint32_t length, std::uint32_t* length_needed) {
  DWORD needed = 0;
  const BOOL ok = ::GetFileSecurityA(file_name, requested_information, descriptor, length, &needed);
  *length_needed = needed;
  return ok != FALSE;
}

bool Win32System::OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) {
  HANDLE opened = nullptr;
  const BOOL ok = ::OpenProcessToken(process, desired_access, &opened);
  *token = opened;
  return ok != FALSE;
}

bool Win32System::DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) {
  HANDLE made = nullptr;
  const BOOL ok = ::DuplicateToken(token, static_cast<SECURITY_IMPERSONATION_LEVEL>(impersonation_level), &made);
  *duplicate = made;
  return ok != FALSE;
}

bool Win32System::AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                              bool* access_status) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges = {};
  DWORD privileges_length = sizeof privileges;
  DWORD granted_access = 0;
  BOOL status = FALSE;
  const BOOL ok = ::AccessCheck(descriptor, token, desired_access, &mapping, &privileges, &privileges_length,
                                &granted_access, &status);
  *granted = granted_access;
  *access_status = status != FALSE;
  return ok != FALSE;
}

}  // namespace zq
