// Starts a program with environment variables and arguments set exactly as
// given, in UTF-16, with no cmd in between to expand what they hold, and
// hands back its exit status.
// Usage: launch [--status-to=FILE] NAME=VALUE ... -- PROGRAM [ARGUMENT ...]
// A NAME= with no value removes the variable; NAME*COUNT=TEXT sets it to
// TEXT COUNT times over, a value longer than a command line holds. The program shares the
// launcher's standard handles. With --status-to, the whole 32-bit status is
// also written to FILE in decimal: Wine hands a Unix parent only its low
// eight bits.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

bool SameName(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(), static_cast<int>(name.size()),
                        name.c_str(), static_cast<int>(name.size())) == CSTR_EQUAL;
}

std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  return L"\"" + argument + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> environment;
  for (const wchar_t* entry = GetEnvironmentStringsW(); *entry != L'\0'; entry += lstrlenW(entry) + 1) {
    environment.emplace_back(entry);
  }
  int i = 1;
  std::wstring status_file;
  const std::wstring status_switch = L"--status-to=";
  if (i < argc && std::wstring(argv[i]).rfind(status_switch, 0) == 0) status_file = std::wstring(argv[i++]).substr(status_switch.size());
  for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
    std::wstring setting = argv[i];
    const std::size_t times = setting.find(L'*');
    if (times != std::wstring::npos && times < setting.find(L'=')) {
      const std::size_t equals = setting.find(L'=');
      const long count = std::wcstol(setting.c_str() + times + 1, nullptr, 10);
      const std::wstring text = setting.substr(equals + 1);
      std::wstring value;
      for (long k = 0; k < count; ++k) value += text;
      setting = setting.substr(0, times) + L"=" + value;
    }
    const std::wstring name = setting.substr(0, setting.find(L'='));
    std::vector<std::wstring> kept;
    for (const std::wstring& entry : environment) {
      if (!SameName(entry, name)) kept.push_back(entry);
    }
    if (setting.size() > name.size() + 1) kept.push_back(setting);
    environment = kept;
  }
  if (i + 1 >= argc) return 120;
  std::wstring block;
  for (const std::wstring& entry : environment) block += entry + L'\0';
  block += L'\0';
  std::wstring command_line;
  for (int j = i + 1; j < argc; ++j) command_line += (j > i + 1 ? L" " : L"") + Quoted(argv[j]);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(argv[i + 1], &command_line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                      nullptr, &startup, &started)) {
    return 121;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  if (!status_file.empty()) {
    const HANDLE file = CreateFileW(status_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string digits = std::to_string(status);
    DWORD written = 0;
    WriteFile(file, digits.data(), static_cast<DWORD>(digits.size()), &written, nullptr);
    CloseHandle(file);
  }
  return static_cast<int>(status);
}
