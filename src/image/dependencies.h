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
//     image of the process's lies, the tool's own among them;
//   a DLL beside it that cannot be read: the code of that read.
// The loader's search (image/dll_search.h) and the activation contexts of
// manifests are asked of the system; the images are read as files.
std::uint32_t FindMissingPiece(SystemParts<Registry, Loader, Files, Environment> system, ImageFiles& files,
                               std::string_view package_path, MissingPieceLine& line);

}  // namespace zq

#endif  // ZQRENEW_IMAGE_DEPENDENCIES_H_
