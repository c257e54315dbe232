// Where the loader takes a DLL that a package or one of its DLLs imports,
// as it does for the package's load (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32), after the side-by-side assemblies of the
// importer's manifest:
//   1. an API-set name (api-ms-win-*, ext-ms-win-*): the system's, when it
//      maps the set (IsApiSetImplemented; before Windows 10, the set's file
//      in the system folder);
//   2. a DLL the process has loaded already, by its name: that one (the
//      tool loads only the system's before it looks, so a name is asked for
//      among the loaded ones where the system folder holds it);
//   3. a known DLL (KnownDLLs, or the list every Windows since XP holds
//      where the system keeps none): the system folder's;
//   4. the package's folder, then the system folder.
// Whatever lies beside the package does not replace 2 and 3. A name
// without an extension gets ".dll", as the loader gives it.
#ifndef ZQRENEW_IMAGE_DLL_SEARCH_H_
#define ZQRENEW_IMAGE_DLL_SEARCH_H_

#include <string_view>

#include "common/heap_list.h"
#include "common/text_field.h"
#include "image/image_file.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/loader.h"
#include "system/registry.h"
#include "system/system_parts.h"

namespace zq {

struct FoundDll {
  enum class Where {
    kNowhere,
    kApiSet,   // the system maps it; no file to read
    kSystem,   // the system's: its exports are read from `path` when known
    kBeside,   // in the package's folder: read and followed
  };
  Where where = Where::kNowhere;
  ImagePath path;  // empty where no file is read
};

// An imported DLL's name as the loader looks for it.
using DllName = JoinedText<260>;

class DllSearch {
 public:
  // `package_folder` ends with a backslash, or is empty for the process's
  // own search (as a DLL loaded after the package's load is looked for,
  // step 4 without the package's folder); `system_folder` does not. The
  // known DLLs are read from the registry, the loaded ones asked of the
  // loader, files looked for by path, names compared as the file system
  // compares them.
  DllSearch(SystemParts<Registry, Loader, Files, Environment> system, std::string_view package_folder,
            std::string_view system_folder);

  // Each name is looked for once: the loader's answer does not change
  // within a walk, and asking the system costs more than keeping it. Null
  // when the heap has no room for one more.
  const FoundDll* Find(std::string_view name);

  // The name as the loader looks for it.
  static DllName WithExtension(std::string_view name);

 private:
  static constexpr int kKnownRoom = 64;  // Windows 11 lists about 35

  struct Answer {
    explicit Answer(const DllName& dll) : name(dll) {}
    DllName name;
    FoundDll found;
  };

  FoundDll Look(std::string_view name) const;
  bool IsKnown(std::string_view name) const;
  bool IsFile(const ImagePath& path) const;  // `path` with its NUL

  Loader& loader_;
  Files& files_;
  Environment& environment_;
  std::string_view package_folder_;
  std::string_view system_folder_;
  DllName known_[kKnownRoom];
  int known_count_ = 0;
  HeapList<Answer> answers_;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_DLL_SEARCH_H_
