// A DLL's file mapped read-only as data (none of its code runs) and read as
// a PE image, and the files of one look, each mapped once.
#ifndef ZQRENEW_IMAGE_IMAGE_FILE_H_
#define ZQRENEW_IMAGE_IMAGE_FILE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/heap_list.h"
#include "common/text_field.h"
#include "image/pe_image.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/owners.h"
#include "system/system_parts.h"

namespace zq {

// A DLL's full path as the walk composes it: a package path (at most 511
// characters) and a name, or a path the system gives.
using ImagePath = JoinedText<1024>;

class ImageFile {
 public:
  // Maps the file at `path` (which ends with a NUL), opened as the loader
  // opens a DLL: for reading, shared with readers and deleters only.
  ImageFile(Files& files, const char* path);

  // 0 for a readable 32-bit x86 image; else the code the loader fails
  // with: the open's or the mapping's own (32: another process holds it,
  // 1006: 0 bytes), or 193 for a file that is no 32-bit x86 image or whose
  // image is damaged.
  std::uint32_t code() const { return code_; }
  bool damaged() const { return image_ && image_->verdict() == ImageVerdict::kDamaged; }
  // Valid when code() is 0.
  const PeImage& image() const { return *image_; }

 private:
  MappedView view_;
  std::optional<PeImage> image_;
  std::uint32_t code_ = 0;
};

class ImageFiles {
 public:
  // One file, and the last walk that looked through it.
  struct Entry {
    Entry(Files& files, std::string_view shown, const char* with_nul) : path({shown}), file(files, with_nul) {}
    ImagePath path;
    ImageFile file;
    unsigned walked_in = 0;
  };

  explicit ImageFiles(SystemParts<Files, Environment> system) : system_(system) {}

  // The file at `path` (no NUL), mapped the first time it is asked for;
  // paths compare without regard to ASCII case. Null when the heap has no
  // room for one more.
  Entry* Open(std::string_view path);
  // A number for each walk, for its entries' `walked_in`.
  unsigned NewWalk() { return ++walks_; }
  unsigned LastWalk() const { return walks_; }
  // The file that walk `walk` looked through whose name (its path's last
  // part) is `name`, as the loader finds a DLL it has loaded; null if none.
  Entry* Walked(std::string_view name, unsigned walk);

 private:
  SystemParts<Files, Environment> system_;
  HeapList<Entry> files_;
  unsigned walks_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_IMAGE_FILE_H_
