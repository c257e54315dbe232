// The pieces a package needs at load time, looked for where the loader
// looks when the tool loads the package (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32): its folder, the system folder (the known
// DLLs are there), and the API-set names the system maps (api-ms-win-*,
// ext-ms-win-*); recursively through the DLLs found in the package's
// folder. A DLL of the system folder is the system's: its presence and its
// exports are checked, not its own imports. Each function imported by name
// or ordinal must be exported (a forwarded export counts as present).
// Delay-loaded imports are not needed at load time and are not looked at.
// Every image is mapped as data: none of its code runs.
// A DLL with a manifest (resource type 24, id 2) also takes DLLs from the
// side-by-side assemblies it names: the activation context the system
// builds from it, active while its imports are looked for, tells which.
// (An assembly's DLL counts when its file is in the assembly's folder, and
// what is imported from it is looked for among its exports; its own imports
// are not followed.)
#ifndef ZQRENEW_IMAGE_DEPENDENCIES_H_
#define ZQRENEW_IMAGE_DEPENDENCIES_H_

#include <cstdint>

#include "common/text_field.h"
#include "image/mapped_image.h"
#include "system/system.h"

namespace zq {

using MissingPieceLine = JoinedText<640>;

// For the package at `package_path` (a full path, no NUL): 0 when every
// piece is found; else the code its load fails with (126: a DLL missing,
// 127: a function missing, 193: a DLL that is not a 32-bit x86 one, 14001:
// a manifest's assemblies not there), with `line` naming the piece and the
// chain of DLLs that needs it.
std::uint32_t FindMissingPiece(System& system, std::string_view package_path, MissingPieceLine& line);
// The same for the package mapped already.
std::uint32_t FindMissingPiece(System& system, std::string_view package_path, const MappedImage& package,
                               MissingPieceLine& line);

}  // namespace zq

#endif  // ZQRENEW_IMAGE_DEPENDENCIES_H_
