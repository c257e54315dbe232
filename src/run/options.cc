#include "run/options.h"

#include <cstddef>

namespace zq {
namespace {

// ASCII letters only: no other character is taken for one of them.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// True when `text` begins with `prefix` (lower-case ASCII), letters compared
// without case.
bool StartsWith(std::u16string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

// What follows the first `n` characters (n at most the size). substr would
// check and throw, which the tool is built without.
std::u16string_view After(std::u16string_view text, std::size_t n) {
  text.remove_prefix(n);
  return text;
}

// ASCII decimal digits only, read by their value: 1 to 86400, with any
// number of leading zeros.
bool ReadSeconds(std::u16string_view digits, std::uint32_t& seconds) {
  if (digits.empty()) return false;
  std::uint32_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    if (value > Options::kMaxTimeoutSeconds) return false;
  }
  if (value < 1 || value > Options::kMaxTimeoutSeconds) return false;
  seconds = value;
  return true;
}

// Reads one switch into `options`; false when the argument is none of them.
// `unattended_only` tells whether it is a switch of the unattended run's
// alone.
bool ReadSwitch(std::u16string_view argument, Options& options, bool& unattended_only) {
  unattended_only = false;
  if (argument.size() < 2 || (argument[0] != u'/' && argument[0] != u'-')) return false;
  const std::u16string_view name = After(argument, 1);
  if (name == u"?" || name == u"h" || name == u"H" || (name.size() == 4 && StartsWith(name, "help")) ||
      (name.size() == 5 && StartsWith(name, "-help"))) {
    options.usage = true;
    return true;
  }
  if ((name.size() == 7 && StartsWith(name, "version")) || (name.size() == 8 && StartsWith(name, "-version"))) {
    options.version = true;
    return true;
  }
  if (name.size() == 15 && StartsWith(name, "returncodes:msi")) {
    options.msi_codes = true;
    unattended_only = true;
    return true;
  }
  if (name.size() == 5 && StartsWith(name, "quiet")) {
    options.quiet = true;
    return true;
  }
  if (name.size() == 5 && StartsWith(name, "check")) {
    options.check = true;
    options.quiet = true;
    return true;
  }
  if (StartsWith(name, "timeout:")) {
    unattended_only = true;
    return ReadSeconds(After(name, 8), options.timeout_seconds);
  }
  if (name.size() == 6 && StartsWith(name, "repair")) {
    options.repair = true;
    return true;
  }
  if (name.size() == 10 && StartsWith(name, "unregister")) {
    options.unregister = true;
    return true;
  }
  if (name.size() == 6 && StartsWith(name, "worker")) {
    options.worker = true;
    return true;
  }
  if (StartsWith(name, "log:") && name.size() > 4) {
    options.log_path = After(name, 4);
    return true;
  }
  return false;
}

// A drive's full path ("X:\" or "X:/") or a share's ("\\", "//"); a
// path from the current drive's root ("\x") or relative to a drive's
// current folder ("X:x") is not.
bool IsAbsolutePath(std::u16string_view path) {
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
      path[1] == u':' && slash(path[2])) {
    return true;
  }
  return path.size() >= 2 && slash(path[0]) && slash(path[1]);
}

}  // namespace

Options ReadOptions(int argc, const char16_t* const* argv) {
  Options options;
  std::u16string_view first_unknown;
  bool unknown = false;
  std::u16string_view first_unattended_only;
  bool unattended_only_given = false;
  std::u16string_view log_argument;
  std::u16string_view second_mode;
  const auto modes = [&options] { return options.check + options.repair + options.unregister; };
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view argument = argv[i];
    bool unattended_only = false;
    const std::u16string_view log_before = options.log_path;
    const int modes_before = modes();
    if (!ReadSwitch(argument, options, unattended_only) && !unknown) {
      unknown = true;
      first_unknown = argument;
    }
    if (modes_before == 1 && modes() == 2) second_mode = argument;
    if (options.log_path.data() != log_before.data()) log_argument = argument;
    if (unattended_only && !unattended_only_given) {
      unattended_only_given = true;
      first_unattended_only = argument;
    }
  }
  // Refused in every mode: an attended renewal started by a misspelt or
  // habitual switch would wait for a key under a hidden console.
  if (unknown) {
    options.bad = true;
    options.bad_argument = first_unknown;
  } else if (options.worker && argc != 2) {
    options.bad = true;
    options.bad_argument = u"/worker";
  } else if (!second_mode.empty()) {
    options.bad = true;
    options.refusal = Refusal::kModesTogether;
    options.bad_argument = second_mode;
  } else if (unattended_only_given && !options.quiet) {
    options.bad = true;
    options.refusal = Refusal::kNeedsUnattended;
    options.bad_argument = first_unattended_only;
  } else if (!options.log_path.empty() && !IsAbsolutePath(options.log_path)) {
    options.bad = true;
    options.refusal = Refusal::kNotAbsolute;
    options.bad_argument = log_argument;
  }
  return options;
}

}  // namespace zq
