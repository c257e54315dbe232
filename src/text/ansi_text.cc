#include "text/ansi_text.h"

#include "text/code_page.h"

namespace zq {

AnsiText ToAnsi(Environment& system, std::u16string_view wide, char* out, std::size_t room) {
  if (wide.empty()) return AnsiText{std::string_view(), true};
  const ConversionFlags flags = FlagsFor(system, win::CP_ACP);
  const std::int32_t bytes =
      system.WideCharToMultiByte(win::CP_ACP, flags.from_wide, wide.data(), static_cast<std::int32_t>(wide.size()),
                                 out, static_cast<std::int32_t>(room), nullptr, nullptr);
  if (bytes <= 0) return AnsiText{};
  const std::string_view text(out, static_cast<std::size_t>(bytes));
  // Exact when the bytes read back as the very units given: a character the
  // code page lacks came out as "?" (or, in UTF-8, a lone surrogate as the
  // replacement character).
  static char16_t back[kLongestGivenText + 1];  // kept off the stack
  const std::int32_t units = system.MultiByteToWideChar(win::CP_ACP, flags.to_wide, out, bytes, back,
                                                        static_cast<std::int32_t>(kLongestGivenText + 1));
  const bool exact = units > 0 && std::u16string_view(back, static_cast<std::size_t>(units)) == wide;
  return AnsiText{text, exact};
}

std::uint32_t FromAnsi(Environment& system, std::string_view ansi, char16_t* out, std::size_t room) {
  if (room == 0) return win::ERROR_FILENAME_EXCED_RANGE;
  std::int32_t units = 0;
  if (!ansi.empty()) {
    units = system.MultiByteToWideChar(win::CP_ACP, FlagsFor(system, win::CP_ACP).to_wide, ansi.data(),
                                       static_cast<std::int32_t>(ansi.size()), out,
                                       static_cast<std::int32_t>(room - 1));
    if (units <= 0) return system.GetLastError();
  }
  out[units] = u'\0';
  return 0;
}

}  // namespace zq
