// The environment part of the seam: the environment block, the process's
// heap, the ANSI and OEM code pages and the conversions between them and
// UTF-16, names compared as the file system compares them, the system's
// error texts, and the computer's name.
#ifndef ZQRENEW_SYSTEM_ENVIRONMENT_H_
#define ZQRENEW_SYSTEM_ENVIRONMENT_H_

#include <cstddef>
#include <cstdint>

#include "system/kernel.h"

namespace zq {

class Environment : public virtual Kernel {
 public:
  // Environment, in UTF-16, as the process holds it: the ANSI calls would
  // map what the code page lacks to look-alikes. The block holds NAME=VALUE
  // entries, each ended by a NUL, and one more NUL; it is handed back with
  // FreeEnvironmentStringsW.
  virtual std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) = 0;
  virtual char16_t* GetEnvironmentStringsW() = 0;
  virtual bool FreeEnvironmentStringsW(char16_t* block) = 0;

  // The process's heap, for what has no fixed size (the setup's
  // environment, as large as the tool's own). HeapAlloc gives null when the
  // memory cannot be had.
  virtual Handle GetProcessHeap() = 0;
  virtual void* HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) = 0;
  virtual bool HeapFree(Handle heap, std::uint32_t flags, void* memory) = 0;

  // Code pages. Wide characters are UTF-16 units. GetACP and GetOEMCP give
  // the numbers of the ANSI and OEM code pages that CP_ACP and CP_OEMCP
  // stand for.
  virtual std::uint32_t GetACP() = 0;
  virtual std::uint32_t GetOEMCP() = 0;
  virtual std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                           std::int32_t multi_byte_length, char16_t* wide,
                                           std::int32_t wide_length) = 0;
  virtual std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                           std::int32_t wide_length, char* multi_byte,
                                           std::int32_t multi_byte_length, const char* default_char,
                                           bool* used_default_char) = 0;
  // Names compared as the file system compares them: CSTR_LESS_THAN (1),
  // CSTR_EQUAL (2) or CSTR_GREATER_THAN (3), 0 on failure. Where kernel32
  // lacks it (Windows XP), 0 with ERROR_PROC_NOT_FOUND; there CharUpperBuffW
  // (user32, loaded from the system folder by its full path when first
  // needed) upper-cases a text in place and answers how many units it did.
  virtual std::int32_t CompareStringOrdinal(const char16_t* string1, std::int32_t count1, const char16_t* string2,
                                            std::int32_t count2, bool ignore_case) = 0;
  virtual std::uint32_t CharUpperBuffW(char16_t* text, std::uint32_t length) = 0;

  // Error codes' system texts (no insert arguments).
  virtual std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                       std::uint32_t language_id, char* buffer, std::uint32_t size) = 0;

  // The machine's name, for the run log's header.
  virtual bool GetComputerNameA(char* buffer, std::uint32_t* size) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_ENVIRONMENT_H_
