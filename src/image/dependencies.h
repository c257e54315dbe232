// The pieces a package needs at load time, looked for where the loader
// looks when the tool loads the package (see dll_search.h), recursively
// through the DLLs found in the package's folder. A DLL of the system's is
// the system's: its presence and its exports are checked, not its own
// imports. Each function imported by name or ordinal must be exported (a
// forwarded export counts as present). Delay-loaded imports are not needed
// at load time and are not looked at. Every image is mapped as data, and
// read as untrusted bytes: none of its code runs.
// A DLL with a manifest (resource type 24, id 2) also takes DLLs from the
// side-by-side assemblies it names: the activation context the system
// builds from it, active while its imports are looked for, tells which.
// (An assembly's DLL counts when its file is in the assembly's folder, and
// what is imported from it is looked for among its exports; its own imports
// are not followed.)
// Each DLL is mapped once however many import it (ImageFiles), and walked
// once per package however the imports run, in cycles or chains of any
// length.
#ifndef ZQRENEW_IMAGE_DEPENDENCIES_H_
#define ZQRENEW_IMAGE_DEPENDENCIES_H_

#include <cstdint>
#include <string_view>

#include "common/text_field.h"
#include "image/image_file.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/loader.h"
#include "system/registry.h"
#include "system/system_parts.h"

namespace zq {

using MissingPieceLine = JoinedText<640>;

// For the package at `package_path` (a full path, no NUL): 0 when its image
// and every piece it needs are found; else the code its load fails with,
// with `line` naming the piece and the chain of DLLs that needs it where
// there is one to name:
//   the package's own file: the code of ImageFile (193 for a damaged image,
//     which the line names);
//   126: a DLL missing; 127: a function missing; 182: an ordinal missing;
//   193: a DLL that is not a 32-bit x86 one, or whose image is damaged;
//   14001: a manifest's assemblies not there;
//   487: an image fixed at its base (its relocations stripped) where an
//     image of the process's lies, the tool's own among them, or where the
//     process can have no image (not a multiple of 64 KiB, below 128 KiB,
//     reaching the shared user-data page at 0x7FFE0000 or beyond: the tool
//     is not large-address-aware);
//   193: an image that must move whose relocations the loader refuses;
//   8: an image larger than the process's free ranges;
//   126: a DLL imported by an empty name;
//   1114: a DLL's entry point or TLS callbacks outside its code;
//   a DLL beside it that cannot be read: the code of that read.
// The loader's search (image/dll_search.h) and the activation contexts of
// manifests are asked of the system; the images are read as files.
// An image that is no DLL is placed, and nothing more: the loader binds none
// of its imports and runs none of its code.
std::uint32_t FindMissingPiece(SystemParts<Registry, Loader, Files, Environment> system, ImageFiles& files,
                               std::string_view package_path, MissingPieceLine& line);

// After FindMissingPiece found the package loadable, with the same files:
// its export `entry` as GetProcAddress finds it after the load. 0 when
// found; else the code GetProcAddress fails with (127 not exported, or a
// forward's failure as FindMissingPiece names them: 126, 127, 182, 193),
// with `line` naming the forwards where there are any. A forward's DLL is
// found among the DLLs of the package's load by name, else by the process's
// own search (dll_search.h with no package folder). Found, the function
// must lie in its image's code; `*callable` false, with `line` saying
// where it lies, where it does not.
std::uint32_t FindEntryPoint(SystemParts<Registry, Loader, Files, Environment> system, ImageFiles& files,
                             std::string_view package_path, std::string_view entry, MissingPieceLine& line,
                             bool* callable);

}  // namespace zq

#endif  // ZQRENEW_IMAGE_DEPENDENCIES_H_
