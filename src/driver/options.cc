#include "driver/options.h"

#include <cstddef>

namespace zq {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` begins with `prefix`, letters compared without case.
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// What follows the first `n` characters (n at most the size). substr would
// check and throw, which the tool is built without.
std::string_view After(std::string_view text, std::size_t n) {
  text.remove_prefix(n);
  return text;
}

// Decimal digits only, 1 to 86400.
bool ReadSeconds(std::string_view digits, std::uint32_t& seconds) {
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > Options::kMaxTimeoutSeconds) return false;
  seconds = value;
  return true;
}

// Reads one switch into `options`; false when the argument is none of them.
bool ReadSwitch(std::string_view argument, Options& options) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
  const std::string_view name = After(argument, 1);
  if (name == "?") {
    options.usage = true;
    return true;
  }
  if (name.size() == 5 && StartsWith(name, "quiet")) {
    options.quiet = true;
    return true;
  }
  if (StartsWith(name, "timeout:")) return ReadSeconds(After(name, 8), options.timeout_seconds);
  if (StartsWith(name, "log:") && name.size() > 4) {
    options.log_path = After(name, 4);
    return true;
  }
  return false;
}

}  // namespace

Options ReadOptions(int argc, const char* const* argv) {
  Options options;
  std::string_view first_unknown;
  bool unknown = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!ReadSwitch(argument, options) && !unknown) {
      unknown = true;
      first_unknown = argument;
    }
  }
  // Only an unattended run refuses what it does not know: an attended one
  // has always ignored its arguments, and shortcuts may still pass some.
  if (options.quiet && unknown) {
    options.bad = true;
    options.bad_argument = first_unknown;
  }
  return options;
}

}  // namespace zq
