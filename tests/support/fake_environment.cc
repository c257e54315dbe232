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

std::int32_t FakeEnvironment::MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags,
                                                  const char* multi_byte, std::int32_t multi_byte_length,
                                                  char16_t* wide, std::int32_t wide_length) {
  calls.push_back("MultiByteToWideChar " + std::to_string(code_page) + " " + Hex(flags));
  if (code_page != win::CP_ACP) return Fail(win::ERROR_INVALID_PARAMETER, 0);
  if (multi_byte_length < 0) multi_byte_length = static_cast<std::int32_t>(std::strlen(multi_byte) + 1);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < multi_byte_length; ++i) {
    const auto byte = static_cast<unsigned char>(multi_byte[i]);
    const auto mapped = ansi_units.find(byte);
    const char16_t unit = mapped != ansi_units.end() ? mapped->second : byte;
    if (n >= wide_length) return Fail(122u, 0);  // ERROR_INSUFFICIENT_BUFFER
    wide[n++] = unit;
  }
  return n;
}

std::int32_t FakeEnvironment::WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags,
                                                  const char16_t* wide, std::int32_t wide_length, char* multi_byte,
                                                  std::int32_t multi_byte_length, const char* default_char,
                                                  bool* used_default_char) {
  calls.push_back("WideCharToMultiByte " + std::to_string(code_page) + " " + Hex(flags) +
                  (default_char ? " default!" : ""));
  if (code_page != win::CP_OEMCP && code_page != win::CP_ACP) return Fail(win::ERROR_INVALID_PARAMETER, 0);
  if (used_default_char) *used_default_char = false;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < wide_length; ++i) {
    char byte = '?';
    if (wide[i] < 0x80) {
      byte = static_cast<char>(wide[i]);
    } else if (code_page == win::CP_OEMCP && oem_bytes.count(wide[i]) != 0) {
      byte = static_cast<char>(oem_bytes.at(wide[i]));
    } else if (auto ansi = AnsiByte(wide[i]); code_page == win::CP_ACP && ansi) {
      byte = static_cast<char>(*ansi);
    } else if (auto fit = best_fit.find(wide[i]);
               code_page == win::CP_ACP && (flags & win::WC_NO_BEST_FIT_CHARS) == 0 && fit != best_fit.end()) {
      byte = fit->second;
    } else if (used_default_char) {
      *used_default_char = true;
    }
    if (n >= multi_byte_length) return Fail(122u, 0);  // ERROR_INSUFFICIENT_BUFFER
    multi_byte[n++] = byte;
  }
  return n;
}

std::optional<unsigned char> FakeEnvironment::AnsiByte(char16_t unit) const {
  for (const auto& [byte, mapped] : ansi_units) {
    if (mapped == unit) return byte;
  }
  if (unit < 0x100 && ansi_units.count(static_cast<unsigned char>(unit)) == 0) return static_cast<unsigned char>(unit);
  return std::nullopt;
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

void FakeEnvironment::GetLocalTime(SystemTime* time) {
  calls.push_back("GetLocalTime");
  *time = local_time;
}

}  // namespace zq
