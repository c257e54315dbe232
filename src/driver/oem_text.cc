#include "driver/oem_text.h"

#include <cstring>

#include "common/text_field.h"

namespace zq {

std::optional<std::size_t> ToOemCodePage(System& system, std::string_view ansi, char* out, std::size_t room,
                                         std::uint32_t& code) {
  bool ascii = true;
  for (char c : ansi) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (ansi.size() > room) {
      code = win::ERROR_FILENAME_EXCED_RANGE;
      return std::nullopt;
    }
    std::memcpy(out, ansi.data(), ansi.size());
    return ansi.size();
  }

  // Through UTF-16, as Windows converts between code pages. No best fit: a
  // character that OEM lacks must not turn into a look-alike that names
  // another folder.
  char16_t wide[PathField::kWidth];
  const auto length = static_cast<std::int32_t>(ansi.size());
  const std::int32_t units =
      system.MultiByteToWideChar(win::CP_ACP, win::MB_ERR_INVALID_CHARS, ansi.data(), length, wide, PathField::kWidth);
  if (units <= 0) {
    code = system.GetLastError();
    return std::nullopt;
  }
  bool used_default = false;
  const std::int32_t written = system.WideCharToMultiByte(win::CP_OEMCP, win::WC_NO_BEST_FIT_CHARS, wide, units, out,
                                                    static_cast<std::int32_t>(room), nullptr, &used_default);
  if (written <= 0) {
    code = system.GetLastError();
    return std::nullopt;
  }
  if (used_default) {
    code = win::ERROR_NO_UNICODE_TRANSLATION;
    return std::nullopt;
  }
  return static_cast<std::size_t>(written);
}

}  // namespace zq
