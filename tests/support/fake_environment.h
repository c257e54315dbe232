// The fake's environment and texts: the environment block, the ANSI and
// OEM code pages, the system's error texts, the computer's name and the
// local time.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>

#include "support/fake_base.h"

namespace zq {

class FakeEnvironment : public virtual FakeBase {
 public:
  FakeEnvironment();

  // Environment, in UTF-8 here and UTF-16 to the tool:
  // GetEnvironmentStringsW gives its entries in this order.
  std::map<std::string, std::string> environment;

  // Code pages: ANSI 1252 and OEM 437 as far as the tests need them. Bytes
  // below 0x80 are the same in both; an ANSI byte listed here stands for that
  // UTF-16 unit, and OEM has the units of oem_bytes.
  std::map<unsigned char, char16_t> ansi_units{{0xE9, 0x00E9}, {0x80, 0x20AC}, {0x8A, 0x0160}};
  std::map<char16_t, unsigned char> oem_bytes{{0x00E9, 0x82}};
  // What WideCharToMultiByte to ANSI maps to a look-alike unless told not
  // to (WC_NO_BEST_FIT_CHARS): fullwidth letters and digits, as Windows does.
  std::map<char16_t, char> best_fit{{u'\uFF54', 't'}, {u'\uFF11', '1'}, {u'\uFF0F', '/'}};

  // System texts by code; a code without one gives FormatMessageA 0 and last
  // error 317.
  std::map<std::uint32_t, std::string> system_texts;

  std::string computer_name = "WS0042";
  SystemTime local_time{2026, 12, 3, 18, 9, 5, 7, 0};

  std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                               std::uint32_t language_id, char* buffer, std::uint32_t size) override;
  std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) override;
  char16_t* GetEnvironmentStringsW() override;
  bool FreeEnvironmentStringsW(char16_t* block) override;
  std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                   std::int32_t multi_byte_length, char16_t* wide,
                                   std::int32_t wide_length) override;
  std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                   std::int32_t wide_length, char* multi_byte, std::int32_t multi_byte_length,
                                   const char* default_char, bool* used_default_char) override;
  bool GetComputerNameA(char* buffer, std::uint32_t* size) override;
  void GetLocalTime(SystemTime* time) override;

 private:
  std::optional<unsigned char> AnsiByte(char16_t unit) const;

  std::u16string environment_block_;
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_
