#include "support/fake_base.h"

#include <gtest/gtest.h>

namespace zq {

std::uint32_t FakeBase::GetLastError() {
  calls.push_back("GetLastError");
  return last_error;
}

bool FakeBase::CloseHandle(Handle object) {
  auto found = objects_.find(object);
  int& open = handed_out_[object];
  if (found == objects_.end() || open == 0) {
    const std::string call = found == objects_.end() ? "CloseHandle unknown" : "CloseHandle closed " + found->second.name;
    calls.push_back(call);
    if (bad_close_fails_the_test) ADD_FAILURE() << call << ": a handle closed that is not open";
    return Fail(win::ERROR_INVALID_HANDLE, false);
  }
  --open;
  calls.push_back("CloseHandle " + found->second.name);
  // The object may leave the table as it closes.
  const std::function<bool()> close = found->second.close;
  return close ? close() : true;
}

void FakeBase::ReportNotModelled(const std::string& call) {
  ADD_FAILURE() << call << ": the fake has no model of this call's arguments";
}

std::string Hex(std::uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + out;
}

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (point >= 0x10000) {
      point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (point >> 10));
      out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

std::string Utf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t point = utf16[i];
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < utf16.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

std::string Utf8(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) out += static_cast<char>(*text);  // the names the tool passes are ASCII
  return out;
}

}  // namespace zq
