// What a path's attributes (GetFileAttributesA or W) say it names: a file, a
// folder, or nothing. The one place the attribute test is written.
#ifndef ZQRENEW_SYSTEM_FILE_KIND_H_
#define ZQRENEW_SYSTEM_FILE_KIND_H_

#include <cstdint>

#include "system/files.h"

namespace zq {

constexpr bool NamesAFile(std::uint32_t attributes) {
  return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

constexpr bool NamesAFolder(std::uint32_t attributes) {
  return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether `path` (with its NUL) names a file.
inline bool IsFile(Files& files, const char* path) { return NamesAFile(files.GetFileAttributesA(path)); }

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_FILE_KIND_H_
