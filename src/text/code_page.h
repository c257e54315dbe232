// The flags a conversion between UTF-16 and a code page may take. Windows
// refuses the usual ones for some code pages (ERROR_INVALID_FLAGS, 1004):
// UTF-8 (65001, the ANSI and OEM code page of a machine set to "Use Unicode
// UTF-8 for worldwide language support") and GB18030 (54936) take no flag
// but the one that refuses invalid input, and Windows XP's GB18030 not even
// that one; UTF-7 (65000), Symbol (42), the ISO-2022 pages (50220-50229),
// HZ (52936) and ISCII (57002-57011) take none. None of them takes a default
// character or tells whether one was used: the tool never asks for either,
// and learns whether a text converted exactly by reading it back.
#ifndef ZQRENEW_TEXT_CODE_PAGE_H_
#define ZQRENEW_TEXT_CODE_PAGE_H_

#include <cstddef>
#include <cstdint>

#include "system/environment.h"

namespace zq {

// The most bytes a code page takes for one UTF-16 unit: GB18030 takes four
// for some characters of the Basic Multilingual Plane, UTF-8 three.
inline constexpr std::size_t kMostBytesPerUnit = 4;

struct ConversionFlags {
  std::uint32_t to_wide;    // MultiByteToWideChar: refuse invalid input where it may
  std::uint32_t from_wide;  // WideCharToMultiByte: never a look-alike where it may
};

// The flags for the code page of that number.
constexpr ConversionFlags FlagsForCodePage(std::uint32_t code_page) {
  const bool takes_none = code_page == 42 || (code_page >= 50220 && code_page <= 50229) || code_page == 52936 ||
                          code_page == 54936 || (code_page >= 57002 && code_page <= 57011) || code_page == 65000;
  if (takes_none) return ConversionFlags{0, 0};
  if (code_page == 65001) return ConversionFlags{win::MB_ERR_INVALID_CHARS, 0};
  return ConversionFlags{win::MB_ERR_INVALID_CHARS, win::WC_NO_BEST_FIT_CHARS};
}

// The flags for CP_ACP or CP_OEMCP, by the code page the system has for it.
ConversionFlags FlagsFor(Environment& system, std::uint32_t which);

}  // namespace zq

#endif  // ZQRENEW_TEXT_CODE_PAGE_H_
