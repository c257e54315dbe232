// Starts a program with environment variables set exactly as given, with no
// cmd in between to expand what they hold, and hands back its exit status.
// Usage: launch NAME=VALUE ... -- PROGRAM [ARGUMENT ...]
// A NAME= with no value removes the variable. The program shares the
// launcher's standard handles.
#include <windows.h>

#include <string>
#include <vector>

namespace {

bool SameName(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(), static_cast<int>(name.size()),
                        name.c_str(), static_cast<int>(name.size())) == CSTR_EQUAL;
}

std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  return "\"" + argument + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> environment;
  for (const char* entry = GetEnvironmentStringsA(); *entry != '\0'; entry += lstrlenA(entry) + 1) {
    environment.emplace_back(entry);
  }
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string setting = argv[i];
    const std::string name = setting.substr(0, setting.find('='));
    std::vector<std::string> kept;
    for (const std::string& entry : environment) {
      if (!SameName(entry, name)) kept.push_back(entry);
    }
    if (setting.size() > name.size() + 1) kept.push_back(setting);
    environment = kept;
  }
  if (i + 1 >= argc) return 120;
  std::string block;
  for (const std::string& entry : environment) block += entry + '\0';
  block += '\0';
  std::string command_line;
  for (int j = i + 1; j < argc; ++j) command_line += (j > i + 1 ? " " : "") + Quoted(argv[j]);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(argv[i + 1], &command_line[0], nullptr, nullptr, TRUE, 0, &block[0], nullptr, &startup,
                      &started)) {
    return 121;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
