#include "image/image_file.h"

#include "system/same_name.h"

namespace zq {

ImageFile::ImageFile(Files& files, const char* path) : view_(files) {
  // The view alone holds what it needs: the file and the mapping are let go
  // of as soon as it exists.
  const FileHandle file(files, files.CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_DELETE,
                                                 win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL));
  std::uint64_t size = 0;
  if (!file || !files.GetFileSizeEx(file.get(), &size)) {
    code_ = files.GetLastError();
    return;
  }
  // No DLL reaches 4 GiB; a view of a larger file could not be read whole.
  if (size > 0xFFFFFFFFu) {
    code_ = win::ERROR_BAD_EXE_FORMAT;
    return;
  }
  const KernelHandle mapping(files, files.CreateFileMappingA(file.get(), win::PAGE_READONLY, 0, 0));
  if (mapping) view_.reset(files.MapViewOfFile(mapping.get(), win::FILE_MAP_READ, 0, 0, 0));
  if (!view_) {
    code_ = files.GetLastError();
    return;
  }
  image_.emplace(static_cast<const unsigned char*>(view_.get()), static_cast<std::size_t>(size));
  if (image_->verdict() != ImageVerdict::kReadable) code_ = win::ERROR_BAD_EXE_FORMAT;
}

ImageFiles::Entry* ImageFiles::Open(std::string_view path) {
  Environment& environment = system_.get<Environment>();
  if (Entry* known = files_.Find(
          [&environment, path](const Entry& entry) { return SameName(environment, entry.path.view(), path); })) {
    return known;
  }
  const ImagePath text({path, kNul});
  return files_.Add(system_.get<Files>(), path, text.view().data());
}

ImageFiles::Entry* ImageFiles::Walked(std::string_view name, unsigned walk) {
  Environment& environment = system_.get<Environment>();
  return files_.Find([&environment, name, walk](const Entry& entry) {
    if (entry.walked_in != walk) return false;
    const std::string_view path = entry.path.view();
    const std::size_t from = path.rfind('\\') + 1;  // 0 where there is no backslash
    return SameName(environment, std::string_view(path.data() + from, path.size() - from), name);
  });
}

}  // namespace zq
