// Whether an open file is the plain file its path names: not a link to
// some other file. The elevated run writes into folders an unelevated user
// may also write (TEMP, a log's folder); a hard link or a symbolic link put
// there would otherwise have it overwrite whatever file the link points to.
#ifndef ZQRENEW_SYSTEM_PLAIN_FILE_H_
#define ZQRENEW_SYSTEM_PLAIN_FILE_H_

#include <string_view>

#include "system/environment.h"
#include "system/files.h"
#include "system/system_parts.h"

namespace zq {

// `file` was opened with FILE_FLAG_OPEN_REPARSE_POINT under `full_path` (no
// NUL). True when it is no reparse point, has exactly one name, and, where
// the system can tell a handle's final path, that path is the final path of
// its folder followed by its name, compared without regard to case. Both
// final paths are taken under the volume's device name (VOLUME_NAME_NT),
// or, where the file system gives none, under its DOS name. False for
// anything else, including a check that could not be made. The names are
// compared as the file system compares them (system/same_name.h).
bool IsPlainFileAt(SystemParts<Files, Environment> system, Handle file, std::string_view full_path);

// The same check, telling a link from a check that could not be made: 0
// for the plain file of its path; kLinkCode for a link to some other file
// (or a path that changed under the check: its folder no longer found);
// or the code of a query that failed for another cause, which is no sign
// of a link (a share where the account may not read one of the path's
// folders answers each final-path query with 5).
inline constexpr std::uint32_t kLinkCode = win::ERROR_CANT_ACCESS_FILE;
std::uint32_t PlainFileProblem(SystemParts<Files, Environment> system, Handle file, std::string_view full_path);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_PLAIN_FILE_H_
