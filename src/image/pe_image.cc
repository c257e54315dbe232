#include "image/pe_image.h"

#include <algorithm>
#include <cstring>

namespace zq {
namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;        // IMAGE_FILE_MACHINE_I386
constexpr std::uint16_t kPe32Magic = 0x10B;          // IMAGE_NT_OPTIONAL_HDR32_MAGIC
constexpr std::uint32_t kNtSignature = 0x00004550;   // "PE\0\0"
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kOptionalHeaderFixed = 96;  // PE32's fields before its directories
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kDescriptorSize = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr std::uint32_t kExportDirectorySize = 40;
constexpr std::uint32_t kByOrdinal = 0x80000000u;  // IMAGE_ORDINAL_FLAG32
constexpr std::uint32_t kManifestType = 24;        // RT_MANIFEST
constexpr std::uint32_t kDllManifest = 2;          // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
constexpr std::uint32_t kSubdirectory = 0x80000000u;

std::uint16_t Read16(const unsigned char* at) {
  std::uint16_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::uint32_t Read32(const unsigned char* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Whether [offset, offset + length) lies within `size` bytes, without overflow.
bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

PeImage::PeImage(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {
  if (size_ < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
    verdict_ = ImageVerdict::kNotX86;
    return;
  }
  if (!ReadHeaders()) return;
  verdict_ = ImageVerdict::kReadable;
}

bool PeImage::ReadHeaders() {
  const std::uint32_t nt = Read32(bytes_ + 0x3C);
  if (!Fits(nt, 4 + kFileHeaderSize + 2, size_) || Read32(bytes_ + nt) != kNtSignature) {
    verdict_ = ImageVerdict::kNotX86;
    return false;
  }
  const unsigned char* file = bytes_ + nt + 4;
  const std::uint16_t section_count = Read16(file + 2);
  const std::uint16_t optional_size = Read16(file + 16);
  const std::size_t optional = nt + 4 + kFileHeaderSize;
  if (Read16(file) != kMachineI386 || optional_size < kOptionalHeaderFixed || Read16(bytes_ + optional) != kPe32Magic) {
    verdict_ = ImageVerdict::kNotX86;
    return false;
  }
  const std::size_t sections = optional + optional_size;
  if (!Fits(optional, kOptionalHeaderFixed, size_) ||
      !Fits(sections, std::uint64_t{section_count} * kSectionHeaderSize, size_)) {
    return false;
  }
  headers_size_ = Read32(bytes_ + optional + 60);
  sections_ = bytes_ + sections;
  section_count_ = section_count;
  // The loader maps each section's raw data from the file and refuses an
  // image whose raw data run past its end (a copy cut short) or whose
  // sections reach past the image's size.
  const std::uint32_t image_size = Read32(bytes_ + optional + 56);
  for (std::uint16_t i = 0; i < section_count_; ++i) {
    const unsigned char* header = sections_ + i * kSectionHeaderSize;
    const std::uint32_t span = Read32(header + 8), address = Read32(header + 12);
    const std::uint32_t raw_size = Read32(header + 16), raw_offset = Read32(header + 20);
    if (raw_size != 0 && !Fits(raw_offset, raw_size, size_)) return false;
    if (!Fits(address, span != 0 ? span : raw_size, image_size)) return false;
  }
  // The directories the header holds room for; the others are absent.
  const std::uint32_t listed = std::min<std::uint32_t>(Read32(bytes_ + optional + 92),
                                                      (optional_size - kOptionalHeaderFixed) / 8);
  auto directory = [&](std::uint32_t entry) {
    return entry < listed ? Read32(bytes_ + optional + kOptionalHeaderFixed + 8 * entry) : 0;
  };
  if (!ReadImports(directory(kImportDirectory)) || !ReadExports(directory(kExportDirectory))) return false;
  ReadManifest(directory(kResourceDirectory));
  return true;
}

const unsigned char* PeImage::Rest(std::uint32_t rva, std::size_t* length) const {
  // The headers lie at the file's start, as they are mapped.
  if (rva < headers_size_ && rva < size_) {
    *length = std::min<std::size_t>(headers_size_, size_) - rva;
    return bytes_ + rva;
  }
  for (std::uint16_t i = 0; i < section_count_; ++i) {
    const unsigned char* header = sections_ + i * kSectionHeaderSize;
    const std::uint32_t address = Read32(header + 12), raw_size = Read32(header + 16), raw_offset = Read32(header + 20);
    const std::uint32_t span = Read32(header + 8) != 0 ? Read32(header + 8) : raw_size;
    if (rva < address || rva - address >= span) continue;
    const std::uint32_t into = rva - address;
    if (raw_offset >= size_) return nullptr;
    // What the file holds of the section: a truncated file holds less.
    const std::size_t held = std::min<std::size_t>({raw_size, span, size_ - raw_offset});
    if (into >= held) return nullptr;
    *length = held - into;
    return bytes_ + raw_offset + into;
  }
  return nullptr;
}

const unsigned char* PeImage::At(std::uint64_t rva, std::uint32_t length) const {
  std::size_t available = 0;
  // An address past 4 GiB is none, however a sum of fields reached it.
  const unsigned char* at = rva <= 0xFFFFFFFFu ? Rest(static_cast<std::uint32_t>(rva), &available) : nullptr;
  return at != nullptr && length <= available ? at : nullptr;
}

std::string_view PeImage::Text(std::uint32_t rva, bool* ok) const {
  std::size_t available = 0;
  const unsigned char* at = Rest(rva, &available);
  const void* nul = at != nullptr ? std::memchr(at, '\0', available) : nullptr;
  *ok = nul != nullptr;
  if (nul == nullptr) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(at), static_cast<const unsigned char*>(nul) - at);
}

bool PeImage::ReadImports(std::uint32_t rva) {
  if (rva == 0) return true;
  imports_ = rva;
  // The descriptors end with one that names no DLL or no thunks, as the
  // loader reads them; the directory's size is not what ends them.
  for (std::uint64_t at = rva;; at += kDescriptorSize, ++dll_count_) {
    const unsigned char* descriptor = At(at, kDescriptorSize);
    if (descriptor == nullptr) return false;
    const std::uint32_t name_rva = Read32(descriptor + 12), first_thunk = Read32(descriptor + 16);
    if (name_rva == 0 || first_thunk == 0) return true;
    bool ok = false;
    Text(name_rva, &ok);
    if (!ok) return false;
    const std::uint32_t original = Read32(descriptor);
    for (std::uint64_t entry = original != 0 ? original : first_thunk;; entry += 4) {
      const unsigned char* slot = At(entry, 4);
      if (slot == nullptr) return false;
      const std::uint32_t thunk = Read32(slot);
      if (thunk == 0) break;
      if ((thunk & kByOrdinal) != 0) continue;
      // IMAGE_IMPORT_BY_NAME: its hint, then its name.
      ok = At(thunk, 2) != nullptr;
      if (ok) Text(thunk + 2, &ok);
      if (!ok) return false;
    }
  }
}

const unsigned char* PeImage::Descriptor(std::size_t dll) const {
  return At(std::uint64_t{imports_} + std::uint64_t{kDescriptorSize} * dll, kDescriptorSize);
}

std::string_view PeImage::ImportedDll(std::size_t dll) const {
  bool ok = false;
  return Text(Read32(Descriptor(dll) + 12), &ok);
}

std::uint32_t PeImage::Thunks(std::size_t dll) const {
  // The names' table; a bound import's first thunks hold addresses, and
  // only old linkers left the first thunks alone.
  const unsigned char* descriptor = Descriptor(dll);
  const std::uint32_t original = Read32(descriptor);
  return original != 0 ? original : Read32(descriptor + 16);
}

std::uint32_t PeImage::Thunk(std::size_t dll, std::size_t function) const {
  // Slot by slot, by address: a table may run on into a section whose
  // bytes lie elsewhere in the file.
  return Read32(At(std::uint64_t{Thunks(dll)} + 4 * std::uint64_t{function}, 4));
}

std::size_t PeImage::ImportedFunctionCount(std::size_t dll) const {
  std::size_t count = 0;
  while (Thunk(dll, count) != 0) ++count;
  return count;
}

ImportedFunction PeImage::ImportedFunctionAt(std::size_t dll, std::size_t function) const {
  const std::uint32_t thunk = Thunk(dll, function);
  if ((thunk & kByOrdinal) != 0) return ImportedFunction{std::string_view(), static_cast<std::uint16_t>(thunk)};
  bool ok = false;
  return ImportedFunction{Text(thunk + 2, &ok), 0};
}

bool PeImage::ReadExports(std::uint32_t rva) {
  if (rva == 0) return true;
  const unsigned char* directory = At(rva, kExportDirectorySize);
  if (directory == nullptr) return false;
  export_base_ = Read32(directory + 16);
  export_count_ = Read32(directory + 20);
  export_name_count_ = Read32(directory + 24);
  if (export_count_ > size_ / 4 || export_name_count_ > size_ / 4) return false;
  if (export_count_ != 0) {
    export_functions_ = At(Read32(directory + 28), 4 * export_count_);
    if (export_functions_ == nullptr) return false;
  }
  if (export_name_count_ == 0) return true;
  export_names_ = At(Read32(directory + 32), 4 * export_name_count_);
  export_ordinals_ = At(Read32(directory + 36), 2 * export_name_count_);
  if (export_names_ == nullptr || export_ordinals_ == nullptr) return false;
  for (std::uint32_t i = 0; i < export_name_count_; ++i) {
    bool ok = false;
    Text(Read32(export_names_ + 4 * i), &ok);
    if (!ok) return false;
  }
  return true;
}

std::string_view PeImage::ExportName(std::uint32_t index) const {
  bool ok = false;
  return Text(Read32(export_names_ + 4 * index), &ok);
}

void PeImage::ReadManifest(std::uint32_t rva) {
  // type, then name or id, then language: three levels of entries whose
  // offsets count from the resource directory's start.
  auto find = [this, rva](std::uint32_t offset, bool any, std::uint32_t id, std::uint32_t* found) {
    const std::uint64_t at = std::uint64_t{rva} + offset;
    const unsigned char* directory = At(at, 16);
    if (directory == nullptr) return false;
    const std::uint32_t count = std::uint32_t{Read16(directory + 12)} + Read16(directory + 14);
    const unsigned char* entries = At(at + 16, 8 * count);
    if (entries == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (any || Read32(entries + 8 * i) == id) {
        *found = Read32(entries + 8 * i + 4);
        return true;
      }
    }
    return false;
  };
  std::uint32_t type = 0, name = 0, language = 0;
  has_manifest_ = rva != 0 && find(0, false, kManifestType, &type) && (type & kSubdirectory) != 0 &&
                  find(type & ~kSubdirectory, false, kDllManifest, &name) && (name & kSubdirectory) != 0 &&
                  find(name & ~kSubdirectory, true, 0, &language) && (language & kSubdirectory) == 0 &&
                  At(std::uint64_t{rva} + language, 16) != nullptr;
}

bool PeImage::Exports(std::string_view name) const {
  std::uint32_t low = 0, high = export_name_count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const int order = ExportName(middle).compare(name);
    if (order == 0) {
      // A name whose function lies outside the table is one the loader
      // cannot resolve.
      return Read16(export_ordinals_ + 2 * middle) < export_count_;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

bool PeImage::ExportsOrdinal(std::uint16_t ordinal) const {
  if (ordinal < export_base_ || ordinal - export_base_ >= export_count_) return false;
  return Read32(export_functions_ + 4 * (ordinal - export_base_)) != 0;
}

}  // namespace zq
