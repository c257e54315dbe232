// Prints what Windows' own calls read from an .exe before it runs: the run
// level and the supported systems of its manifest, as the activation context
// holds them, and its version block, as Explorer's properties read it.
// Usage: exe_info PATH. One "name value" line each; exits 1 when a call fails.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The systems a manifest can name, by their supportedOS ids.
const GUID kSystems[] = {
    {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
    {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
    {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
    {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
    {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
};

bool PrintManifest(const char* path) {
  ACTCTXA context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path;
  context.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE handle = CreateActCtxA(&context);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("manifest-error %lu\n", GetLastError());
    return false;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T size = 0;
  bool ok = QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                         &size) != FALSE;
  if (ok) std::printf("runlevel %d uiaccess %lu\n", static_cast<int>(level.RunLevel), level.UiAccess);

  // The element layout differs between SDKs; the ids are looked for in the
  // returned bytes instead.
  QueryActCtxW(0, handle, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::vector<unsigned char> compatibility(size);
  if (size > 0 && QueryActCtxW(0, handle, nullptr, CompatibilityInformationInActivationContext,
                               compatibility.data(), size, &size)) {
    for (const GUID& id : kSystems) {
      for (SIZE_T at = 0; at + sizeof id <= size; at += 4) {
        if (std::memcmp(compatibility.data() + at, &id, sizeof id) == 0) {
          std::printf("supportedOS {%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}\n", id.Data1, id.Data2,
                      id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                      id.Data4[6], id.Data4[7]);
          break;
        }
      }
    }
  } else {
    ok = false;
  }
  ReleaseActCtx(handle);
  return ok;
}

bool PrintVersion(const char* path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return false;
  std::printf("fileversion %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
              fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff);
  const char* names[] = {"FileDescription", "FileVersion", "ProductName", "ProductVersion", "OriginalFilename"};
  for (const char* name : names) {
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
    char* text = nullptr;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&text), &length)) return false;
    std::printf("%s %s\n", name, text);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  bool ok = PrintManifest(argv[1]);
  ok = PrintVersion(argv[1]) && ok;
  return ok ? 0 : 1;
}
