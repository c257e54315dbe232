// Sets up the Visual Studio 2005 key the tool reads, with exact bytes.
//   regset set TYPE HEXBYTES   the InstallDir value (type as a number)
//   regset delvalue            the key without its value
//   regset delkey              no key at all
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kKey[] = "SOFTWARE\\Microsoft\\VisualStudio\\8.0";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "delkey") == 0) {
    LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  LONG status = ERROR_SUCCESS;
  if (std::strcmp(argv[1], "delvalue") == 0) {
    status = RegDeleteValueA(key, "InstallDir");
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  } else if (std::strcmp(argv[1], "set") == 0 && argc == 4) {
    std::vector<BYTE> bytes;
    for (const char* p = argv[3]; p[0] && p[1]; p += 2) {
      bytes.push_back(static_cast<BYTE>(Hex(p[0]) * 16 + Hex(p[1])));
    }
    DWORD type = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    status = RegSetValueExA(key, "InstallDir", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  } else {
    status = ERROR_INVALID_PARAMETER;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 1;
}
