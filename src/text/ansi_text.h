// What the run is given (its command line, its environment) is UTF-16; the
// tool's own texts are in the ANSI code page, which the registry and file
// calls it makes take. A text is taken into ANSI only as it stands: the
// system's best fit would turn a character the code page lacks into a
// look-alike, and so name another file or folder than the one given.
#ifndef ZQRENEW_TEXT_ANSI_TEXT_H_
#define ZQRENEW_TEXT_ANSI_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/environment.h"

namespace zq {

// The longest argument or environment value, in UTF-16 units, and the
// most bytes it takes in any code page (four a unit in GB18030).
inline constexpr std::size_t kLongestGivenText = 32767;
inline constexpr std::size_t kLongestGivenBytes = 4 * kLongestGivenText;

struct AnsiText {
  std::string_view text;  // "?" where the code page lacks a character
  bool exact = false;     // the code page holds every character as given
};

// Converts `wide` into `out` (room for `room` bytes, never best fit where
// the code page allows it to be refused; see text/code_page.h). On a
// failed conversion (no room) the text is empty and not exact.
AnsiText ToAnsi(Environment& system, std::u16string_view wide, char* out, std::size_t room);

// Converts ANSI text into `out` (room for `room` units, the NUL included)
// and ends it with a NUL. 0, or the code of the failure.
std::uint32_t FromAnsi(Environment& system, std::string_view ansi, char16_t* out, std::size_t room);

}  // namespace zq

#endif  // ZQRENEW_TEXT_ANSI_TEXT_H_
