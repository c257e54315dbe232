// File and module names compared as the system compares them: without
// regard to case, as NTFS and the loader compare, unit by unit after
// upper-casing each UTF-16 unit, not in ASCII only (Été.log and été.log
// are one file). Names in ASCII alone need no call: their capitals are
// ASCII's. Others: where kernel32 has CompareStringOrdinal (Windows Vista
// and later), it compares them; on Windows XP each is upper-cased with
// CharUpperBuffW and the units compared.
#ifndef ZQRENEW_SYSTEM_SAME_NAME_H_
#define ZQRENEW_SYSTEM_SAME_NAME_H_

#include <string_view>

#include "system/environment.h"

namespace zq {

// Whether two names in the ANSI code page, as the file calls take them, name
// the same file. Names of up to 32,767 units each; false for longer ones,
// and where the comparison cannot be made.
bool SameName(Environment& environment, std::string_view a, std::string_view b);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_SAME_NAME_H_
