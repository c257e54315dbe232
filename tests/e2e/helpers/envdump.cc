// Writes the environment it was started with, as its UTF-16 block (entries
// ended by NULs, and one more NUL), to the file its one argument names.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 120;
  const wchar_t* block = GetEnvironmentStringsW();
  const wchar_t* end = block;
  while (*end != L'\0') end += lstrlenW(end) + 1;
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>((end - block + 1) * sizeof(wchar_t));
  const BOOL ok = WriteFile(file, block, size, &written, nullptr);
  CloseHandle(file);
  return ok && written == size ? 0 : 122;
}
