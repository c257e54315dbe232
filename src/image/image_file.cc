#include "image/image_file.h"

#include "system/same_name.h"

namespace zq {

ImageFile::ImageFile(System& system, const char* path) : view_(system) {
  // The view alone holds what it needs: the file and the mapping are let go
  // of as soon as it exists.
  const FileHandle file(system, system.CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_DELETE,
                                                   win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL));
  std::uint64_t size = 0;
  if (!file || !system.GetFileSizeEx(file.get(), &size)) {
    code_ = system.GetLastError();
    return;
  }
  // No DLL reaches 4 GiB; a view of a larger file could not be read whole.
  if (size > 0xFFFFFFFFu) {
    code_ = win::ERROR_BAD_EXE_FORMAT;
    return;
  }
  const KernelHandle mapping(system, system.CreateFileMappingA(file.get(), win::PAGE_READONLY, 0, 0));
  if (mapping) view_.reset(system.MapViewOfFile(mapping.get(), win::FILE_MAP_READ, 0, 0, 0));
  if (!view_) {
    code_ = system.GetLastError();
    return;
  }
  image_.emplace(static_cast<const unsigned char*>(view_.get()), static_cast<std::size_t>(size));
  if (image_->verdict() != ImageVerdict::kReadable) code_ = win::ERROR_BAD_EXE_FORMAT;
}

ImageFiles::Entry* ImageFiles::Open(std::string_view path) {
  if (Entry* known =
          files_.Find([this, path](const Entry& entry) { return SameName(system_, entry.path.view(), path); })) {
    return known;
  }
  const ImagePath text({path, kNul});
  return files_.Add(system_, path, text.view().data());
}

}  // namespace zq
