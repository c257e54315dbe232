#include "install/install_root.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_line.h"
#include "text/oem_text.h"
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

// The root is the base of the package load paths, of the folder the setup
// batch runs in, and of the batch's call line. It must name one folder for
// certain: an absolute path (a drive letter, a colon and a backslash, or
// \\server\share\), since a relative one would be resolved against the
// current folder or the DLL search order. And it must not hold a byte that
// no Windows path holds, nor one that cmd's call or its delayed expansion
// transforms (% expanded twice by call, ^ doubled by it, !), which would
// make the call line name another file.
bool IsAbsolutePath(std::string_view root) {
  if (root.size() >= 3 && root[1] == ':' && root[2] == '\\') {
    const char drive = static_cast<char>(root[0] | 0x20);
    return drive >= 'a' && drive <= 'z';
  }
  if (root.size() < 2 || root[0] != '\\' || root[1] != '\\') return false;
  const std::size_t server_end = root.find('\\', 2);
  if (server_end == std::string_view::npos || server_end == 2) return false;
  const std::size_t share_end = root.find('\\', server_end + 1);
  return share_end != std::string_view::npos && share_end > server_end + 1;
}

bool HoldsPathOnly(std::string_view root) {
  for (char c : root) {
    if (static_cast<unsigned char>(c) < 32) return false;
    switch (c) {
      case '"': case '<': case '>': case '|': case '%': case '^': case '!':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool IsUsableRoot(std::string_view root) { return IsAbsolutePath(root) && HoldsPathOnly(root); }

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

Logical FindInstallRoot(SystemParts<Registry, Environment> system, ConsoleOutput& output, ErrorReporter& errors,
                        PathField& found) {
  Registry& registry = system.get<Registry>();
  std::uint32_t size = static_cast<std::uint32_t>(PathField::kWidth);
  std::uint32_t type = 0;
  std::int32_t status = 0;
  {
    Handle opened = nullptr;
    status = registry.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kKeyPath, 0, win::KEY_ALL_ACCESS, &opened);
    RegKey key(registry);
    key.adopt_if(status == 0, opened);
    if (status != 0) {
      errors.ReportError("opening VS2005 registry key", status);
      return kFalse;
    }
    status = registry.RegQueryValueExA(key.get(), kValueName, nullptr, &type,
                                       reinterpret_cast<std::uint8_t*>(found.data()), &size);
  }  // the key is closed whatever the read did
  if (status != 0) {
    errors.ReportError(kReadPhrase, status);
    return kFalse;
  }

  found.Keep(InstallRootLength(found.data(), size));
  std::string_view root = found.Trimmed();
  if (!IsUsableRoot(root)) {
    found.Keep(0);
    errors.ReportError(kReadPhrase, static_cast<std::int32_t>(win::ERROR_INVALID_NAME));
    return kFalse;
  }
  // cmd reads the batch's call line in the OEM code page: a root it cannot
  // hold there would never reach vsvars32.bat, and no retry would mend that.
  char oem[kMostOemRootBytes];
  std::uint32_t code = 0;
  if (!ToOemCodePage(system.get<Environment>(), root, oem, sizeof oem, code)) {
    found.Keep(0);
    errors.ReportError(kReadPhrase, static_cast<std::int32_t>(code));
    return kFalse;
  }

  ConsoleLine(output).AddText("Visual Studio 2005 installed at ").AddText(root).FinishLine();
  return kTrue;
}

}  // namespace zq
