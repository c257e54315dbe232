// The fake's environment and texts: the environment block, the process's
// heap, the ANSI and OEM code pages, the system's error texts and the
// computer's name.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_base.h"
#include "system/environment.h"

namespace zq {

class FakeEnvironment : public virtual FakeBase, public virtual Environment {
 public:
  FakeEnvironment();

  // Environment, in UTF-8 here and UTF-16 to the tool:
  // GetEnvironmentStringsW gives its entries in this order.
  std::map<std::string, std::string> environment;

  // Code pages: the ANSI and OEM code pages' numbers, 1252 and 437 unless
  // set; CP_ACP and CP_OEMCP stand for them, and each is also taken by its
  // number. 1252 whole, 437 as far as the tests need it, and UTF-8 (65001,
  // a machine set to "Use Unicode UTF-8 for worldwide language support"),
  // each with Windows' rules for the flags (see the conversions). Bytes
  // below 0x80 are the same in all. 1252 maps every byte: those from 0x80
  // to 0x9F as listed here (the five it leaves undefined to the control of
  // their value, as Windows does), the rest to the unit of their value. 437
  // has the units of oem_bytes.
  std::uint32_t ansi_code_page = 1252;
  std::uint32_t oem_code_page = 437;
  std::map<unsigned char, char16_t> ansi_units{
      {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
      {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
      {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
      {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
      {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}};
  std::map<char16_t, unsigned char> oem_bytes{{0x00E9, 0x82}};
  // What WideCharToMultiByte to ANSI maps to a look-alike unless told not
  // to (WC_NO_BEST_FIT_CHARS): fullwidth letters and digits, as Windows does.
  std::map<char16_t, char> best_fit{{u'\uFF54', 't'}, {u'\uFF11', '1'}, {u'\uFF0F', '/'}};

  // Names compared as the file system compares them: ordinal, each UTF-16
  // unit upper-cased by the system's table where case is ignored (here the
  // Latin, Greek and Cyrillic letters the tests use). Without
  // CompareStringOrdinal (Windows XP) it fails with 127, and CharUpperBuffW,
  // by the same table, is what is left.
  bool has_compare_string_ordinal = true;

  // System texts by code; a code without one gives FormatMessageA 0 and last
  // error 317.
  std::map<std::uint32_t, std::string> system_texts;

  // The process's heap: what is allocated and not yet freed, by address;
  // with heap_refused, HeapAlloc gives null.
  static inline const Handle kHeap = reinterpret_cast<Handle>(0x600);
  std::map<void*, std::vector<char>> heap_blocks;
  bool heap_refused = false;
  // GetEnvironmentStringsW gives null, without a code of its own (its
  // documentation tells of none; it fails for want of memory).
  bool environment_copy_refused = false;

  std::string computer_name = "WS0042";

  std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                               std::uint32_t language_id, char* buffer, std::uint32_t size) override;
  std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) override;
  char16_t* GetEnvironmentStringsW() override;
  bool FreeEnvironmentStringsW(char16_t* block) override;
  Handle GetProcessHeap() override;
  void* HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) override;
  bool HeapFree(Handle heap, std::uint32_t flags, void* memory) override;
  std::uint32_t GetACP() override;
  std::uint32_t GetOEMCP() override;
  std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                   std::int32_t multi_byte_length, char16_t* wide,
                                   std::int32_t wide_length) override;
  std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                   std::int32_t wide_length, char* multi_byte, std::int32_t multi_byte_length,
                                   const char* default_char, bool* used_default_char) override;
  std::int32_t CompareStringOrdinal(const char16_t* string1, std::int32_t count1, const char16_t* string2,
                                    std::int32_t count2, bool ignore_case) override;
  std::uint32_t CharUpperBuffW(char16_t* text, std::uint32_t length) override;
  bool GetComputerNameA(char* buffer, std::uint32_t* size) override;

 private:
  std::optional<unsigned char> AnsiByte(char16_t unit) const;
  // The number of the code page a conversion names.
  std::uint32_t PageOf(std::uint32_t code_page) const;

  std::u16string environment_block_;
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_ENVIRONMENT_H_
