#include "driver/install_root.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_line.h"
#include "system/owners.h"

namespace zq {
namespace {

constexpr char kKeyPath[] = "SOFTWARE\\Microsoft\\VisualStudio\\8.0";
constexpr char kValueName[] = "InstallDir";
constexpr std::string_view kReadPhrase = "getting VS2005 InstallDir location";

// Position (from 1) of the last backslash among the first `count` bytes, or 0.
std::size_t LastBackslash(const char* text, std::size_t count) {
  for (std::size_t i = count; i > 0; --i) {
    if (text[i - 1] == '\\') return i;
  }
  return 0;
}

// The root goes into a batch command line and a load path: a byte that no
// Windows path holds would change what those do.
bool HoldsPathOnly(std::string_view root) {
  for (char c : root) {
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '<' || c == '>' || c == '|') return false;
  }
  return true;
}

// The length of the root within a value of n bytes: up to and including the
// backslash before the last two folder names; 0 with too few backslashes.
std::size_t InstallRootLength(const char* value, std::uint32_t n) {
  // Two, not one: the NUL and the final backslash of a value stored with
  // its NUL; the last two characters of one stored without.
  std::size_t d = n > 2 ? n - 2 : 0;
  if (d > PathField::kWidth - 2) d = PathField::kWidth - 2;
  std::size_t e = LastBackslash(value, d);
  std::size_t f = e > 1 ? e - 1 : 0;
  return LastBackslash(value, f);
}

}  // namespace

Logical FindInstallRoot(Tool& tool) {
  System& system = tool.system;
  Handle opened = nullptr;
  std::int32_t status = system.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kKeyPath, 0, win::KEY_ALL_ACCESS, &opened);
  if (status != 0) {
    tool.errors.ReportError("opening VS2005 registry key", status);
    return kFalse;
  }

  std::uint32_t n = static_cast<std::uint32_t>(PathField::kWidth);
  std::uint32_t type = 0;
  {
    RegKey key(system, opened);
    status = system.RegQueryValueExA(key.get(), kValueName, nullptr, &type,
                                     reinterpret_cast<std::uint8_t*>(tool.InstallRoot.data()), &n);
  }  // the key is closed whatever the read did
  if (status != 0) {
    tool.errors.ReportError(kReadPhrase, status);
    return kFalse;
  }

  tool.InstallRoot.Keep(InstallRootLength(tool.InstallRoot.data(), n));
  std::string_view root = tool.InstallRoot.Trimmed();
  if (!HoldsPathOnly(root)) {
    tool.InstallRoot.Keep(0);
    tool.errors.ReportError(kReadPhrase, static_cast<std::int32_t>(win::ERROR_INVALID_NAME));
    return kFalse;
  }

  ConsoleLine(tool.output).AddText("Visual Studio 2005 installed at ").AddText(root).FinishLine();
  return kTrue;
}

}  // namespace zq
