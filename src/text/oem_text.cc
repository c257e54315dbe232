#include "text/oem_text.h"

#include <cstring>

#include "common/text_field.h"
#include "text/code_page.h"

namespace zq {

std::optional<std::size_t> ToOemCodePage(Environment& system, std::string_view ansi, char* out, std::size_t room,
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

  // Through UTF-16, as Windows converts between code pages, with the flags
  // each code page takes. No best fit where it can be refused: a character
  // that OEM lacks must not turn into a look-alike that names another
  // folder; whether every one converted is learnt by reading the bytes back.
  char16_t wide[PathField::kWidth];
  const auto length = static_cast<std::int32_t>(ansi.size());
  const std::int32_t units = system.MultiByteToWideChar(win::CP_ACP, FlagsFor(system, win::CP_ACP).to_wide,
                                                        ansi.data(), length, wide, PathField::kWidth);
  if (units <= 0) {
    code = system.GetLastError();
    return std::nullopt;
  }
  const ConversionFlags oem = FlagsFor(system, win::CP_OEMCP);
  const std::int32_t written = system.WideCharToMultiByte(win::CP_OEMCP, oem.from_wide, wide, units, out,
                                                          static_cast<std::int32_t>(room), nullptr, nullptr);
  if (written <= 0) {
    code = system.GetLastError();
    return std::nullopt;
  }
  char16_t back[PathField::kWidth];
  const std::int32_t back_units =
      system.MultiByteToWideChar(win::CP_OEMCP, oem.to_wide, out, written, back, PathField::kWidth);
  if (back_units != units || std::memcmp(back, wide, static_cast<std::size_t>(units) * sizeof(char16_t)) != 0) {
    code = win::ERROR_NO_UNICODE_TRANSLATION;
    return std::nullopt;
  }
  return static_cast<std::size_t>(written);
}

}  // namespace zq
