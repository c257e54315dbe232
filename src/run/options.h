// The command line, read once into one value that the stages are handed.
// Switches are case-insensitive and begin with / or -:
//   /quiet             unattended: no prompt and no key wait; wait for the
//                      setup to end, and end with a status that tells how
//                      the run went
//   /timeout:SECONDS   the limit of the whole unattended run, 1 to 86400
//                      (1800), in decimal digits; leading zeros are allowed;
//                      with /quiet or /check only
//   /log:FILE          append every line of the run to FILE
//   /check             unattended, as /quiet, but touches nothing: tells
//                      whether a renewal can run on this machine, names
//                      what is missing, and ends with the status a /quiet
//                      renewal started now would end with
//   /repair            the register pass alone, each package tried
//                      whatever became of the one before, then the setup;
//                      attended, or with /quiet
//   /unregister        the unregister pass alone, and no setup; attended,
//                      or with /quiet
//   /returncodes:msi   with /quiet or /check only: ends with the codes that
//                      distribution systems know (0, 1602, 1603, 1618,
//                      1622, 1639, 3010, 1641) instead of the tool's own
//   /? -? /h -h /help --help
//                      the usage text, and nothing else
//   /version --version the tool's name and version, and nothing else
// The arguments are read in UTF-16, as given: switch names and numbers are
// ASCII only, so that no look-alike of a letter, digit or slash is taken for
// one. An argument that is none of the switches ends the run in every mode,
// before anything is done: a habitual /q, /s or /silent never starts an
// attended renewal that waits for a key nobody presses. So does a switch of
// the unattended run's alone (/timeout:, /returncodes:msi) without /quiet
// or /check: it says that an agent started the tool, and an attended run
// would wait for a key under its hidden console. /log: is valid in every
// mode, with an absolute path alone (a drive's "X:\..." or a share's
// "\\server\share\..."): a relative one would name a file of whatever
// folder the run was started in, an agent's cache that is deleted after it.
// /repair, /unregister and /check are three modes of their own: any two of
// them together are refused.
#ifndef ZQRENEW_RUN_OPTIONS_H_
#define ZQRENEW_RUN_OPTIONS_H_

#include <cstdint>
#include <string_view>

namespace zq {

// Why an argument is refused.
enum class Refusal {
  kInvalid,          // none of the switches
  kNeedsUnattended,  // a switch of /quiet's or /check's alone without either
  kNotAbsolute,      // a /log: whose path is not absolute
  kModesTogether,    // a second of /check, /repair and /unregister
};

struct Options {
  static constexpr std::uint32_t kDefaultTimeoutSeconds = 1800;
  static constexpr std::uint32_t kMaxTimeoutSeconds = 86400;

  bool quiet = false;  // unattended: /quiet, and /check
  bool check = false;
  std::uint32_t timeout_seconds = kDefaultTimeoutSeconds;
  std::u16string_view log_path;  // empty: no log
  bool usage = false;
  bool version = false;
  bool msi_codes = false;  // /returncodes:msi
  bool repair = false;
  bool unregister = false;
  // The tool's own worker, which the tool starts for the packages' code
  // (worker/worker_service.h): alone, and never listed in the usage.
  bool worker = false;
  // The first argument that is not one of the switches; or, when every one
  // is, the argument refused for the reason `refusal` tells.
  std::u16string_view bad_argument;
  bool bad = false;
  Refusal refusal = Refusal::kInvalid;
};

// Reads the arguments after the program's name.
Options ReadOptions(int argc, const char16_t* const* argv);

}  // namespace zq

#endif  // ZQRENEW_RUN_OPTIONS_H_
