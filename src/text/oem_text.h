// Text for cmd: cmd reads a batch file in the console's (OEM) code page,
// while the registry gives the installation root in the ANSI code page.
#ifndef ZQRENEW_TEXT_OEM_TEXT_H_
#define ZQRENEW_TEXT_OEM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/text_field.h"
#include "system/environment.h"

namespace zq {

// The most bytes the OEM form of an installation root takes: its ANSI form
// fills a path field at most, and each unit of it may take four bytes.
inline constexpr std::size_t kMostOemRootBytes = 4 * PathField::kWidth;

// Converts ANSI text to the OEM code page into `out` (room for `room` bytes)
// and returns its length. Text in plain ASCII is the same in both and is
// copied as it is. On failure returns nothing and sets `code`: 1113 (no
// mapping) for a character that the OEM code page cannot represent, or the
// code of the conversion that failed.
std::optional<std::size_t> ToOemCodePage(Environment& system, std::string_view ansi, char* out, std::size_t room,
                                         std::uint32_t& code);

}  // namespace zq

#endif  // ZQRENEW_TEXT_OEM_TEXT_H_
