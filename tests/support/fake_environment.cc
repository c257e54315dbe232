#include "support/fake_environment.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zq {

FakeEnvironment::FakeEnvironment() {
  system_texts[2] = "The system cannot find the file specified.\r\n";
  system_texts[5] = "Access is denied.\r\n";
}

std::uint32_t FakeEnvironment::FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                              std::uint32_t language_id, char* buffer, std::uint32_t size) {
  calls.push_back("FormatMessageA " + Hex(flags) + " " + std::to_string(message_id) + " " +
                  std::to_string(language_id) + " " + std::to_string(size) + (source ? " source!" : ""));
  auto text = system_texts.find(message_id);
  if (text == system_texts.end()) return Fail(317u, 0u);  // ERROR_MR_MID_NOT_FOUND
  // Without FORMAT_MESSAGE_IGNORE_INSERTS a text with a marker needs
  // arguments, and none are passed.
  if ((flags & win::FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && text->second.find('%') != std::string::npos) {
    return Fail(win::ERROR_INVALID_PARAMETER, 0u);
  }
  if (text->second.size() + 1 > size) return Fail(122u, 0u);  // ERROR_INSUFFICIENT_BUFFER
  std::memcpy(buffer, text->second.c_str(), text->second.size() + 1);
  return static_cast<std::uint32_t>(text->second.size());
}

std::uint32_t FakeEnvironment::GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) {
  const std::string wanted = Utf8(name);
  calls.push_back("GetEnvironmentVariableW " + wanted);
  auto value = environment.find(wanted);
  if (value == environment.end()) return Fail(203u, 0u);  // ERROR_ENVVAR_NOT_FOUND
  const std::u16string v = Utf16(value->second);
  if (v.size() + 1 > size) return static_cast<std::uint32_t>(v.size() + 1);
  std::copy(v.c_str(), v.c_str() + v.size() + 1, buffer);
  return static_cast<std::uint32_t>(v.size());
}

char16_t* FakeEnvironment::GetEnvironmentStringsW() {
  calls.push_back("GetEnvironmentStringsW");
  if (environment_copy_refused) return nullptr;
  environment_block_.clear();
  for (const auto& [name, value] : environment) environment_block_ += Utf16(name + "=" + value) + u'\0';
  environment_block_ += u'\0';
  return environment_block_.data();
}

bool FakeEnvironment::FreeEnvironmentStringsW(char16_t* block) {
  calls.push_back(block == environment_block_.data() ? "FreeEnvironmentStringsW" : "FreeEnvironmentStringsW other!");
  return true;
}

Handle FakeEnvironment::GetProcessHeap() {
  calls.push_back("GetProcessHeap");
  return kHeap;
}

void* FakeEnvironment::HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) {
  calls.push_back("HeapAlloc " + Hex(flags) + " " + std::to_string(bytes));
  if (heap != kHeap || heap_refused) return nullptr;
  std::vector<char> block(bytes == 0 ? 1 : bytes, '\x5A');  // not zeroed, as without HEAP_ZERO_MEMORY
  void* const at = block.data();
  heap_blocks[at] = std::move(block);
  return at;
}

bool FakeEnvironment::HeapFree(Handle heap, std::uint32_t flags, void* memory) {
  calls.push_back("HeapFree " + Hex(flags));
  if (heap != kHeap || heap_blocks.erase(memory) == 0) return Fail(win::ERROR_INVALID_PARAMETER, false);
  return true;
}

std::uint32_t FakeEnvironment::GetACP() {
  calls.push_back("GetACP");
  return ansi_code_page;
}

std::uint32_t FakeEnvironment::GetOEMCP() {
  calls.push_back("GetOEMCP");
  return oem_code_page;
}

std::uint32_t FakeEnvironment::PageOf(std::uint32_t code_page) const {
  if (code_page == win::CP_ACP) return ansi_code_page;
  if (code_page == win::CP_OEMCP) return oem_code_page;
  return code_page;
}

namespace {

constexpr std::uint32_t kUtf8 = 65001;
constexpr std::uint32_t kInvalidFlags = 1004;      // ERROR_INVALID_FLAGS
constexpr std::uint32_t kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS
constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 read as Windows reads it: a sequence that is not UTF-8 (a stray or
// missing continuation, an overlong form, a surrogate, past U+10FFFF) is
// refused with MB_ERR_INVALID_CHARS, else read as U+FFFD. False when
// refused.
bool DecodeUtf8(std::string_view bytes, bool refuse, std::u16string& out) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                        : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    char32_t point = extra <= 0 ? lead : lead & (0x3F >> extra);
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < bytes.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    valid = valid && !(extra == 2 && point < 0x800) && !(extra == 3 && (point < 0x10000 || point > 0x10FFFF)) &&
            !(point >= 0xD800 && point < 0xE000);
    if (!valid) {
      if (refuse) return false;
      out += kReplacement;
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (point >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return true;
}

// UTF-16 to UTF-8 as Windows writes it: a lone surrogate is refused with
// WC_ERR_INVALID_CHARS, else written as U+FFFD. False when refused.
bool EncodeUtf8(std::u16string_view units, bool refuse, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool paired = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
    if ((high && !paired) || (unit >= 0xDC00 && unit < 0xE000)) {
      if (refuse) return false;
      unit = kReplacement;
    }
    out += Utf8(paired ? units.substr(i++, 2) : std::u16string_view(&unit, 1));
  }
  return true;
}

}  // namespace

std::int32_t FakeEnvironment::MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags,
                                                  const char* multi_byte, std::int32_t multi_byte_length,
                                                  char16_t* wide, std::int32_t wide_length) {
  calls.push_back("MultiByteToWideChar " + std::to_string(code_page) + " " + Hex(flags));
  const std::uint32_t page = PageOf(code_page);
  if (page != 1252 && page != 437 && page != kUtf8) return Fail(win::ERROR_INVALID_PARAMETER, 0);
  // UTF-8 takes no flag but MB_ERR_INVALID_CHARS.
  if (page == kUtf8 && (flags & ~win::MB_ERR_INVALID_CHARS) != 0) return Fail(kInvalidFlags, 0);
  if (multi_byte_length < 0) multi_byte_length = static_cast<std::int32_t>(std::strlen(multi_byte) + 1);
  const std::string_view bytes(multi_byte, static_cast<std::size_t>(multi_byte_length));
  std::u16string units;
  if (page == kUtf8) {
    if (!DecodeUtf8(bytes, (flags & win::MB_ERR_INVALID_CHARS) != 0, units)) {
      return Fail(win::ERROR_NO_UNICODE_TRANSLATION, 0);
    }
  } else {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      char16_t unit = byte;
      if (page == 1252) {
        const auto mapped = ansi_units.find(byte);
        if (mapped != ansi_units.end()) unit = mapped->second;
      } else if (byte >= 0x80) {
        unit = kReplacement;
        for (const auto& [oem_unit, oem_byte] : oem_bytes) {
          if (oem_byte == byte) unit = oem_unit;
        }
      }
      units += unit;
    }
  }
  if (units.size() > static_cast<std::size_t>(wide_length)) return Fail(122u, 0);  // ERROR_INSUFFICIENT_BUFFER
  std::copy(units.begin(), units.end(), wide);
  return static_cast<std::int32_t>(units.size());
}

std::int32_t FakeEnvironment::WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags,
                                                  const char16_t* wide, std::int32_t wide_length, char* multi_byte,
                                                  std::int32_t multi_byte_length, const char* default_char,
                                                  bool* used_default_char) {
  calls.push_back("WideCharToMultiByte " + std::to_string(code_page) + " " + Hex(flags) +
                  (default_char ? " default!" : "") + (used_default_char ? " used?" : ""));
  const std::uint32_t page = PageOf(code_page);
  if (page != 1252 && page != 437 && page != kUtf8) return Fail(win::ERROR_INVALID_PARAMETER, 0);
  const std::u16string_view units(wide, static_cast<std::size_t>(wide_length));
  std::string bytes;
  if (page == kUtf8) {
    // UTF-8 takes no flag but WC_ERR_INVALID_CHARS, and neither a default
    // character nor the question whether one was used.
    if ((flags & ~kWcErrInvalidChars) != 0) return Fail(kInvalidFlags, 0);
    if (default_char != nullptr || used_default_char != nullptr) return Fail(win::ERROR_INVALID_PARAMETER, 0);
    if (!EncodeUtf8(units, (flags & kWcErrInvalidChars) != 0, bytes)) {
      return Fail(win::ERROR_NO_UNICODE_TRANSLATION, 0);
    }
  } else {
    if (used_default_char) *used_default_char = false;
    for (const char16_t unit : units) {
      char byte = '?';
      if (unit < 0x80) {
        byte = static_cast<char>(unit);
      } else if (page == 437 && oem_bytes.count(unit) != 0) {
        byte = static_cast<char>(oem_bytes.at(unit));
      } else if (auto ansi = AnsiByte(unit); page == 1252 && ansi) {
        byte = static_cast<char>(*ansi);
      } else if (auto fit = best_fit.find(unit);
                 page == 1252 && (flags & win::WC_NO_BEST_FIT_CHARS) == 0 && fit != best_fit.end()) {
        byte = fit->second;
      } else if (used_default_char) {
        *used_default_char = true;
      }
      bytes += byte;
    }
  }
  if (bytes.size() > static_cast<std::size_t>(multi_byte_length)) return Fail(122u, 0);  // ERROR_INSUFFICIENT_BUFFER
  std::memcpy(multi_byte, bytes.data(), bytes.size());
  return static_cast<std::int32_t>(bytes.size());
}

std::optional<unsigned char> FakeEnvironment::AnsiByte(char16_t unit) const {
  for (const auto& [byte, mapped] : ansi_units) {
    if (mapped == unit) return byte;
  }
  if (unit < 0x100 && ansi_units.count(static_cast<unsigned char>(unit)) == 0) return static_cast<unsigned char>(unit);
  return std::nullopt;
}

namespace {

// The system's upper case of a unit, as far as the tests need it.
char16_t UpperCase(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 0x20);
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return static_cast<char16_t>(unit - 0x20);  // à to þ, not ÷
  if (unit == 0xFF) return 0x178;                                                                // ÿ
  if (unit >= 0x100 && unit <= 0x17F && unit != 0x131 && unit != 0x138 && unit != 0x149 && unit != 0x17F) {
    // Latin Extended-A, in pairs: the capital first, where 0x139 to 0x148
    // and 0x179 to 0x17E begin on an odd unit.
    const bool odd_pairs = (unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E);
    const bool small = odd_pairs ? unit % 2 == 0 : unit % 2 == 1;
    return small ? static_cast<char16_t>(unit - 1) : unit;
  }
  if (unit >= 0x3B1 && unit <= 0x3C9 && unit != 0x3C2) return static_cast<char16_t>(unit - 0x20);  // α to ω
  if (unit >= 0x430 && unit <= 0x44F) return static_cast<char16_t>(unit - 0x20);                   // а to я
  if (unit >= 0x450 && unit <= 0x45F) return static_cast<char16_t>(unit - 0x50);                   // ѐ to џ
  return unit;
}

}  // namespace

std::int32_t FakeEnvironment::CompareStringOrdinal(const char16_t* string1, std::int32_t count1,
                                                   const char16_t* string2, std::int32_t count2, bool ignore_case) {
  calls.push_back(std::string("CompareStringOrdinal") + (ignore_case ? " ignore case" : ""));
  if (!has_compare_string_ordinal) return Fail(win::ERROR_PROC_NOT_FOUND, 0);
  if (string1 == nullptr || string2 == nullptr) return Fail(win::ERROR_INVALID_PARAMETER, 0);
  if (count1 < 0) count1 = static_cast<std::int32_t>(std::char_traits<char16_t>::length(string1));
  if (count2 < 0) count2 = static_cast<std::int32_t>(std::char_traits<char16_t>::length(string2));
  for (std::int32_t i = 0; i < count1 && i < count2; ++i) {
    const char16_t a = ignore_case ? UpperCase(string1[i]) : string1[i];
    const char16_t b = ignore_case ? UpperCase(string2[i]) : string2[i];
    if (a != b) return a < b ? 1 : 3;
  }
  return count1 == count2 ? 2 : count1 < count2 ? 1 : 3;
}

std::uint32_t FakeEnvironment::CharUpperBuffW(char16_t* text, std::uint32_t length) {
  calls.push_back("CharUpperBuffW " + std::to_string(length));
  for (std::uint32_t i = 0; i < length; ++i) text[i] = UpperCase(text[i]);
  return length;
}

bool FakeEnvironment::GetComputerNameA(char* buffer, std::uint32_t* size) {
  calls.push_back("GetComputerNameA " + std::to_string(*size));
  if (computer_name.size() + 1 > *size) {
    *size = static_cast<std::uint32_t>(computer_name.size() + 1);
    return Fail(111u, false);  // ERROR_BUFFER_OVERFLOW
  }
  std::memcpy(buffer, computer_name.c_str(), computer_name.size() + 1);
  *size = static_cast<std::uint32_t>(computer_name.size());
  return true;
}

}  // namespace zq
