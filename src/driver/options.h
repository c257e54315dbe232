// The command line, read once into one value that the stages are handed.
// Switches are case-insensitive and begin with / or -:
//   /quiet             unattended: no prompt and no key wait; wait for the
//                      setup to end, and end with a status that tells how
//                      the run went
//   /timeout:SECONDS   the limit of the whole unattended run, 1 to 86400
//                      (1800), in decimal digits; leading zeros are allowed
//   /log:FILE          append every line of the run to FILE
//   /check             unattended, as /quiet, but touches nothing: tells
//                      whether a renewal can run on this machine, names
//                      what is missing, and ends with the status a /quiet
//                      renewal started now would end with
//   /?                 the usage text, and nothing else
// The arguments are read in UTF-16, as given: switch names and numbers are
// ASCII only, so that no look-alike of a letter, digit or slash is taken for
// one. Without /quiet, arguments that are not the tool's switches are ignored,
// as they always were; with it, they end the run before anything is done.
#ifndef ZQRENEW_DRIVER_OPTIONS_H_
#define ZQRENEW_DRIVER_OPTIONS_H_

#include <cstdint>
#include <string_view>

namespace zq {

struct Options {
  static constexpr std::uint32_t kDefaultTimeoutSeconds = 1800;
  static constexpr std::uint32_t kMaxTimeoutSeconds = 86400;

  bool quiet = false;  // unattended: /quiet, and /check
  bool check = false;
  std::uint32_t timeout_seconds = kDefaultTimeoutSeconds;
  std::u16string_view log_path;  // empty: no log
  bool usage = false;
  // With /quiet, the first argument that is not one of the switches.
  std::u16string_view bad_argument;
  bool bad = false;
};

// Reads the arguments after the program's name.
Options ReadOptions(int argc, const char16_t* const* argv);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_OPTIONS_H_
