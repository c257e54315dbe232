// Sets up and reads the registry for the tests, with exact bytes.
//   regset set TYPE HEXBYTES      the tool's InstallDir value (type as a number)
//   regset delvalue               the Visual Studio key without its value
//   regset delkey                 no Visual Studio key at all
//   regset get ROOT SUBKEY NAME   prints a value's bytes; exit 1 when missing
//   regset del ROOT SUBKEY        deletes a key and everything below it
// ROOT is HKLM or HKCR; NAME "-" is the key's default value.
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

HKEY Root(const char* name) { return std::strcmp(name, "HKCR") == 0 ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE; }

LONG DeleteTree(HKEY parent, const char* name) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  char child[256];
  while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) {
    if (DeleteTree(key, child) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyA(parent, name);
}

int Get(const char* root, const char* subkey, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(Root(root), subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  static BYTE data[4096];
  DWORD size = sizeof data;
  LONG status = RegQueryValueExA(key, std::strcmp(name, "-") == 0 ? nullptr : name, nullptr, nullptr, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 1;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, size, &written, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* command = argv[1];
  if (std::strcmp(command, "get") == 0 && argc == 5) return Get(argv[2], argv[3], argv[4]);
  if (std::strcmp(command, "del") == 0 && argc == 4) {
    LONG status = DeleteTree(Root(argv[2]), argv[3]);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  if (std::strcmp(command, "delkey") == 0) {
    LONG status = DeleteTree(HKEY_LOCAL_MACHINE, kKey);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  LONG status = ERROR_SUCCESS;
  if (std::strcmp(command, "delvalue") == 0) {
    status = RegDeleteValueA(key, "InstallDir");
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  } else if (std::strcmp(command, "set") == 0 && argc == 4) {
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
