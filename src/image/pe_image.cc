#include "image/pe_image.h"

#include <algorithm>
#include <cstdlib>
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
constexpr std::uint32_t kRelocationDirectory = 5;
constexpr std::uint32_t kTlsDirectory = 9;
constexpr std::uint32_t kComDescriptor = 14;
constexpr std::uint32_t kTlsDirectorySize = 24;  // IMAGE_TLS_DIRECTORY32
constexpr std::uint32_t kComIlOnly = 0x1;        // COMIMAGE_FLAGS_ILONLY
constexpr std::uint16_t kFileDll = 0x2000;       // IMAGE_FILE_DLL
constexpr std::uint16_t kDynamicBase = 0x0040;   // IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE
constexpr std::uint32_t kExecutable = 0x20000000u;  // IMAGE_SCN_MEM_EXECUTE
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kDescriptorSize = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr std::uint32_t kExportDirectorySize = 40;
constexpr std::uint32_t kByOrdinal = 0x80000000u;  // IMAGE_ORDINAL_FLAG32
constexpr std::uint32_t kManifestType = 24;        // RT_MANIFEST
constexpr std::uint32_t kDllManifest = 2;          // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint16_t kRelocationsStripped = 0x0001;  // IMAGE_FILE_RELOCS_STRIPPED
// The largest image the memory manager maps.
constexpr std::uint32_t kLargestImage = 0x77000000u;
// The table of NULs: one 64-bit word for each 4 KiB, one bit for each 64 bytes.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kBlock = 64;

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
  // Testing the offset first keeps the subtraction from wrapping: offset 90 and length 20 in 100
  // bytes fail, as 20 exceeds 10.
  return offset <= size && length <= size - offset;
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

bool PowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A section header's fields. Its size in memory is its raw data's where it
// gives none; its raw pointer is rounded down to a sector where the loader
// rounds it.
struct Section {
  Section(const unsigned char* header, bool sector_pointers)
      : address(Read32(header + 12)), raw_size(Read32(header + 16)),
        raw_offset(sector_pointers ? Read32(header + 20) & ~(kSector - 1) : Read32(header + 20)),
        span(Read32(header + 8) != 0 ? Read32(header + 8) : raw_size), characteristics(Read32(header + 36)) {}
  std::uint32_t address, raw_size, raw_offset, span, characteristics;
};

// The types of relocation the loader applies; it refuses an image that
// holds any other (6, 8 and 11 to 15).
bool KnownRelocation(unsigned type) { return type <= 5 || type == 7 || type == 9 || type == 10; }
constexpr unsigned kHighAdjust = 4;  // IMAGE_REL_BASED_HIGHADJ: its value takes the next entry

}  // namespace

PeImage::PeImage(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {
  if (size_ < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
    verdict_ = ImageVerdict::kNotX86;
    return;
  }
  const std::size_t chunks = (size_ + kChunk - 1) / kChunk;
  nul_blocks_ = static_cast<std::uint64_t*>(std::malloc(chunks * sizeof(std::uint64_t)));
  nul_known_ = static_cast<unsigned char*>(std::calloc(chunks, 1));
  if (nul_blocks_ == nullptr || nul_known_ == nullptr) {
    std::free(nul_blocks_);
    std::free(nul_known_);
    nul_blocks_ = nullptr;
    nul_known_ = nullptr;
  }
  if (!ReadHeaders()) return;
  verdict_ = ImageVerdict::kReadable;
}

PeImage::~PeImage() {
  std::free(nul_blocks_);
  std::free(nul_known_);
  std::free(thunks_checked_);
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
  sections_ = bytes_ + sections;
  section_count_ = section_count;
  relocations_stripped_ = (Read16(file + 18) & kRelocationsStripped) != 0;
  dll_ = (Read16(file + 18) & kFileDll) != 0;
  entry_point_ = Read32(bytes_ + optional + 16);
  image_base_ = Read32(bytes_ + optional + 28);
  image_size_ = Read32(bytes_ + optional + 56);
  dynamic_base_ = (Read16(bytes_ + optional + 70) & kDynamicBase) != 0;
  if (!CheckSections(Read32(bytes_ + optional + 32), Read32(bytes_ + optional + 36), Read32(bytes_ + optional + 56),
                     Read32(bytes_ + optional + 60))) {
    return false;
  }
  // The directories the header holds room for and counts; the others are absent.
  const std::uint32_t listed = std::min<std::uint32_t>(Read32(bytes_ + optional + 92),
                                                      (optional_size - kOptionalHeaderFixed) / 8);
  auto directory = [&](std::uint32_t entry, std::uint32_t field) {
    return entry < listed ? Read32(bytes_ + optional + kOptionalHeaderFixed + 8 * entry + field) : 0;
  };
  if (!ReadImports(directory(kImportDirectory, 0))) return false;
  ReadExports(directory(kExportDirectory, 0), directory(kExportDirectory, 4));
  ReadManifest(directory(kResourceDirectory, 0));
  tls_ = directory(kTlsDirectory, 0);
  relocations_ = directory(kRelocationDirectory, 0);
  relocations_size_ = directory(kRelocationDirectory, 4);
  if (const std::uint32_t com = directory(kComDescriptor, 0); com != 0) {
    bool ok = false;
    il_only_ = (Get32(std::uint64_t{com} + 16, &ok) & kComIlOnly) != 0;
  }
  return true;
}

bool PeImage::CheckSections(std::uint32_t section_alignment, std::uint32_t file_alignment, std::uint32_t image_size,
                            std::uint32_t headers_size) {
  // The alignments the loader maps by: powers of two, the file's no larger
  // than the sections'; an image aligned below a page, or whose file
  // alignment is not a whole number of sectors, is mapped in one piece as
  // its file lies, and aligns its sections as its file.
  if (!PowerOfTwo(section_alignment) || !PowerOfTwo(file_alignment) || section_alignment < file_alignment) return false;
  const bool one_piece = section_alignment < kPage;
  if ((one_piece || (file_alignment & (kSector - 1)) != 0) && section_alignment != file_alignment) return false;
  one_piece_ = one_piece;
  sector_pointers_ = !one_piece && file_alignment >= kSector;
  section_alignment_ = section_alignment;
  if (image_size > kLargestImage || headers_size > image_size || (!one_piece && headers_size == 0)) return false;
  // The headers are mapped from the file's start; a section follows them.
  headers_held_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(headers_size, size_));
  std::uint64_t next = one_piece ? headers_size : AlignUp(headers_size, section_alignment);
  headers_span_ = static_cast<std::uint32_t>(next);
  for (std::uint16_t i = 0; i < section_count_; ++i) {
    const Section section(sections_ + i * kSectionHeaderSize, sector_pointers_);
    // The loader maps each section's raw data from the file and refuses an
    // image whose raw data run past its end: a copy cut short.
    if (section.raw_size != 0 && !Fits(section.raw_offset, section.raw_size, size_)) return false;
    if (one_piece) {
      // In one piece: each section where its raw data lie, whole in the
      // file, in order.
      if (section.span == 0) continue;
      if (section.raw_size < section.span || section.address != section.raw_offset || section.address < next ||
          !Fits(section.address, section.span, image_size)) {
        return false;
      }
      next = std::uint64_t{section.address} + section.span;
    } else {
      // Each section where the one before it ends, in memory's alignment,
      // with no gap and no overlap.
      if (section.address != next) return false;
      next += AlignUp(section.span, section_alignment);
    }
  }
  // The image's size agrees with its sections' to less than one alignment.
  if (!one_piece) {
    const std::uint64_t pages = AlignUp(image_size, kPage);
    if (pages < next || pages - next >= section_alignment) return false;
  }
  return true;
}

std::uint32_t PeImage::SectionOf(std::uint32_t rva) const {
  // The last section that starts at or before `rva`: the sections are in
  // the order of their addresses.
  std::uint32_t low = 0, high = section_count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (Read32(sections_ + middle * kSectionHeaderSize + 12) <= rva) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return section_count_;
  const Section section(sections_ + (low - 1) * kSectionHeaderSize, sector_pointers_);
  return rva - section.address < Mapped(section.span) ? low - 1 : section_count_;
}

std::uint32_t PeImage::Mapped(std::uint32_t span) const {
  // In whole units of the alignment, but for an image mapped in one piece,
  // whose sections lie as its file does.
  return one_piece_ ? span : static_cast<std::uint32_t>(AlignUp(span, section_alignment_));
}

PeImage::Part PeImage::PartAt(std::uint32_t rva) const {
  Part part;
  if (rva < headers_span_) {
    part.span = headers_span_ - rva;
    if (rva < headers_held_) {
      part.bytes = bytes_ + rva;
      part.held = headers_held_ - rva;
    }
    return part;
  }
  const std::uint32_t index = SectionOf(rva);
  if (index == section_count_) return part;
  const Section section(sections_ + index * kSectionHeaderSize, sector_pointers_);
  const std::uint32_t into = rva - section.address;
  part.span = Mapped(section.span) - into;
  // What the file holds of it, up to its mapped end (past its size in
  // memory too, within the last page); zeros after that.
  const std::uint32_t held = std::min(section.raw_size, Mapped(section.span));
  if (into < held) {
    part.bytes = bytes_ + section.raw_offset + into;
    part.held = held - into;
  }
  return part;
}

bool PeImage::Inside(std::uint64_t rva, std::uint64_t length) const {
  while (length > 0) {
    if (rva > 0xFFFFFFFFu) return false;
    const Part part = PartAt(static_cast<std::uint32_t>(rva));
    if (part.span == 0) return false;
    const std::uint64_t take = std::min<std::uint64_t>(length, part.span);
    rva += take;
    length -= take;
  }
  return true;
}

bool PeImage::Get(std::uint64_t rva, std::uint32_t length, unsigned char* out) const {
  // Part by part: a table may run from one section on into the next.
  while (length > 0) {
    if (rva > 0xFFFFFFFFu) return false;
    const Part part = PartAt(static_cast<std::uint32_t>(rva));
    if (part.span == 0) return false;
    const std::uint32_t take = std::min(length, part.span);
    const std::uint32_t from_file = std::min(take, part.held);
    if (from_file != 0) std::memcpy(out, part.bytes, from_file);
    std::memset(out + from_file, 0, take - from_file);
    out += take;
    rva += take;
    length -= take;
  }
  return true;
}

std::uint32_t PeImage::Get32(std::uint64_t rva, bool* ok) const {
  unsigned char bytes[4];
  *ok = Get(rva, 4, bytes);
  return *ok ? Read32(bytes) : 0;
}

std::uint16_t PeImage::Get16(std::uint64_t rva, bool* ok) const {
  unsigned char bytes[2];
  *ok = Get(rva, 2, bytes);
  return *ok ? Read16(bytes) : 0;
}

std::uint64_t PeImage::NulBlocks(std::size_t chunk) const {
  if (nul_known_[chunk] != 0) return nul_blocks_[chunk];
  std::uint64_t blocks = 0;
  const std::size_t start = chunk * kChunk, end = std::min(size_, start + kChunk);
  for (std::size_t block = 0; start + block * kBlock < end; ++block) {
    const std::size_t from = start + block * kBlock;
    if (std::memchr(bytes_ + from, '\0', std::min(kBlock, end - from)) != nullptr) blocks |= std::uint64_t{1} << block;
  }
  nul_blocks_[chunk] = blocks;
  nul_known_[chunk] = 1;
  return blocks;
}

std::size_t PeImage::NulIn(std::size_t from, std::size_t end) const {
  auto search = [this](std::size_t start, std::size_t stop) -> std::size_t {
    const void* nul = start < stop ? std::memchr(bytes_ + start, '\0', stop - start) : nullptr;
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes_) : stop;
  };
  if (nul_blocks_ == nullptr) return search(from, end);
  // Only the blocks that hold a NUL are searched: each 4 KiB is looked at
  // once however many names run through it.
  for (std::size_t at = from; at < end;) {
    const std::size_t chunk = at / kChunk;
    std::uint64_t blocks = NulBlocks(chunk) & (~std::uint64_t{0} << ((at % kChunk) / kBlock));
    while (blocks != 0) {
      const std::size_t block = chunk * kChunk + static_cast<std::size_t>(__builtin_ctzll(blocks)) * kBlock;
      const std::size_t start = std::max(at, block), stop = std::min(end, block + kBlock);
      if (start >= end) return end;
      if (const std::size_t nul = search(start, stop); nul < stop) return nul;
      blocks &= blocks - 1;
    }
    at = (chunk + 1) * kChunk;
  }
  return end;
}

std::string_view PeImage::Text(std::uint32_t rva, bool* ok) const {
  *ok = false;
  const Part part = PartAt(rva);
  if (part.span == 0) return std::string_view();
  const char* text = reinterpret_cast<const char*>(part.bytes);
  if (part.held != 0) {
    const std::size_t start = static_cast<std::size_t>(part.bytes - bytes_);
    if (const std::size_t nul = NulIn(start, start + part.held); nul < start + part.held) {
      *ok = true;
      return std::string_view(text, nul - start);
    }
  }
  // The file's bytes end with no NUL: the zeros after them end the text.
  if (part.span > part.held) {
    *ok = true;
    return part.held != 0 ? std::string_view(text, part.held) : std::string_view();
  }
  return std::string_view();
}

bool PeImage::ReadImports(std::uint32_t rva) {
  if (rva == 0) return true;
  imports_ = rva;
  thunks_checked_ = static_cast<unsigned char*>(std::calloc(size_ / 8 + 1, 1));
  // The descriptors end with one that names no DLL or no thunks, as the
  // loader reads them; the directory's size is not what ends them.
  for (std::uint64_t at = rva;; at += kDescriptorSize, ++dll_count_) {
    unsigned char descriptor[kDescriptorSize];
    if (!Get(at, kDescriptorSize, descriptor)) return false;
    const std::uint32_t name_rva = Read32(descriptor + 12), first_thunk = Read32(descriptor + 16);
    if (name_rva == 0 || first_thunk == 0) return true;
    bool ok = false;
    Text(name_rva, &ok);
    if (!ok) return false;
    const std::uint32_t original = Read32(descriptor);
    if (!CheckThunks(original != 0 ? original : first_thunk)) return false;
  }
}

bool PeImage::CheckThunks(std::uint32_t rva) {
  for (std::uint64_t entry = rva;; entry += 4) {
    // Where the entry lies in the file, if it does: a bit there tells that
    // it and the rest of its table were checked.
    std::size_t offset = size_;
    if (thunks_checked_ != nullptr && entry <= 0xFFFFFFFFu) {
      const Part part = PartAt(static_cast<std::uint32_t>(entry));
      if (part.held >= 4) offset = static_cast<std::size_t>(part.bytes - bytes_);
    }
    if (offset != size_ && (thunks_checked_[offset / 8] & (1u << (offset % 8))) != 0) return true;
    bool ok = false;
    const std::uint32_t thunk = Get32(entry, &ok);
    if (!ok) return false;
    if (offset != size_) thunks_checked_[offset / 8] |= static_cast<unsigned char>(1u << (offset % 8));
    if (thunk == 0) return true;
    if ((thunk & kByOrdinal) != 0) continue;
    // IMAGE_IMPORT_BY_NAME: its hint, then its name.
    Get16(thunk, &ok);
    if (ok) Text(thunk + 2, &ok);
    if (!ok) return false;
  }
}

std::uint64_t PeImage::Descriptor(std::size_t dll) const {
  return std::uint64_t{imports_} + std::uint64_t{kDescriptorSize} * dll;
}

std::string_view PeImage::ImportedDll(std::size_t dll) const {
  bool ok = false;
  return Text(Get32(Descriptor(dll) + 12, &ok), &ok);
}

std::uint32_t PeImage::ImportedTable(std::size_t dll) const { return Thunks(dll); }

std::uint32_t PeImage::Thunks(std::size_t dll) const {
  // The names' table; a bound import's first thunks hold addresses, and
  // only old linkers left the first thunks alone.
  bool ok = false;
  const std::uint32_t original = Get32(Descriptor(dll), &ok);
  return original != 0 ? original : Get32(Descriptor(dll) + 16, &ok);
}

std::uint32_t PeImage::Thunk(std::size_t dll, std::size_t function) const {
  bool ok = false;
  return Get32(std::uint64_t{Thunks(dll)} + 4 * std::uint64_t{function}, &ok);
}

// Counts afresh on each call up to the zero slot that ReadImports reached; a loop with this as its
// bound walks the table again at each step.
std::size_t PeImage::ImportedFunctionCount(std::size_t dll) const {
  std::size_t count = 0;
  while (Thunk(dll, count) != 0) ++count;
  return count;
}

ImportedFunction PeImage::ImportedFunctionAt(std::size_t dll, std::size_t function) const {
  const std::uint32_t thunk = Thunk(dll, function);
  ImportedFunction imported;
  if ((thunk & kByOrdinal) != 0) {
    imported.by_ordinal = true;
    imported.ordinal = static_cast<std::uint16_t>(thunk);
    return imported;
  }
  bool ok = false;
  imported.hint = Get16(thunk, &ok);
  imported.name = Text(thunk + 2, &ok);
  return imported;
}

void PeImage::ReadExports(std::uint32_t rva, std::uint32_t size) {
  // Only the directory is read here: its tables are read as a lookup reads
  // them, and one that would read outside the image finds nothing.
  unsigned char directory[kExportDirectorySize];
  if (rva == 0 || !Get(rva, kExportDirectorySize, directory)) return;
  export_directory_ = rva;
  export_directory_size_ = size;
  export_base_ = Read32(directory + 16);
  export_count_ = Read32(directory + 20);
  export_name_count_ = Read32(directory + 24);
  export_functions_ = Read32(directory + 28);
  export_names_ = Read32(directory + 32);
  export_ordinals_ = Read32(directory + 36);
}

std::string_view PeImage::ExportName(std::uint32_t index, bool* ok) const {
  const std::uint32_t name = Get32(std::uint64_t{export_names_} + 4 * std::uint64_t{index}, ok);
  return *ok ? Text(name, ok) : std::string_view();
}

ExportedFunction PeImage::Function(std::uint32_t index) const {
  ExportedFunction function;
  if (index >= export_count_) return function;
  bool ok = false;
  const std::uint32_t address = Get32(std::uint64_t{export_functions_} + 4 * std::uint64_t{index}, &ok);
  if (!ok || address == 0) return function;
  // An address inside the export directory is a forward: the text there
  // names the DLL and the function the loader takes instead.
  if (address >= export_directory_ && address - export_directory_ < export_directory_size_) {
    function.forward = Text(address, &ok);
    if (!ok || function.forward.empty()) return function;
  } else {
    function.address = address;
  }
  function.found = true;
  return function;
}

ExportedFunction PeImage::Named(std::uint32_t index) const {
  bool ok = false;
  const std::uint16_t function = Get16(std::uint64_t{export_ordinals_} + 2 * std::uint64_t{index}, &ok);
  return ok ? Function(function) : ExportedFunction();
}

ExportedFunction PeImage::FindExport(std::string_view name, int hint) const {
  bool ok = false;
  if (hint >= 0 && static_cast<std::uint32_t>(hint) < export_name_count_ &&
      ExportName(static_cast<std::uint32_t>(hint), &ok) == name && ok) {
    return Named(static_cast<std::uint32_t>(hint));
  }
  // The loader's bounds: the first name and the last, the middle rounded
  // down, each probe's name compared as strcmp compares it.
  std::int64_t low = 0, high = std::int64_t{export_name_count_} - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const std::string_view probe = ExportName(static_cast<std::uint32_t>(middle), &ok);
    if (!ok) return ExportedFunction();
    const int order = name.compare(probe);
    if (order == 0) return Named(static_cast<std::uint32_t>(middle));
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return ExportedFunction();
}

ExportedFunction PeImage::FindOrdinal(std::uint16_t ordinal) const {
  if (ordinal < export_base_) return ExportedFunction();
  return Function(ordinal - export_base_);
}

CodeAt PeImage::Code(std::uint32_t rva) const {
  if (rva >= image_size_) return CodeAt::kOutsideTheImage;
  if (one_piece_) return CodeAt::kCode;  // mapped whole, executable
  if (rva < headers_span_) return CodeAt::kNotCode;
  const std::uint32_t index = SectionOf(rva);
  if (index == section_count_) return CodeAt::kOutsideTheImage;
  const Section section(sections_ + index * kSectionHeaderSize, sector_pointers_);
  return (section.characteristics & kExecutable) != 0 ? CodeAt::kCode : CodeAt::kNotCode;
}

CodeAt PeImage::EntryCode() const { return entry_point_ == 0 ? CodeAt::kCode : Code(entry_point_); }

CodeAt PeImage::TlsCode() const {
  if (tls_ == 0) return CodeAt::kCode;
  unsigned char directory[kTlsDirectorySize];
  if (!Get(tls_, kTlsDirectorySize, directory)) return CodeAt::kOutsideTheImage;
  // Addresses, not RVAs: the image's base as its header gives it.
  const std::uint32_t callbacks = Read32(directory + 12);
  if (callbacks == 0) return CodeAt::kCode;
  for (std::uint64_t entry = std::uint32_t{callbacks - image_base_};; entry += 4) {
    bool ok = false;
    const std::uint32_t callback = Get32(entry, &ok);
    if (!ok) return CodeAt::kOutsideTheImage;
    if (callback == 0) return CodeAt::kCode;
    if (const CodeAt at = Code(callback - image_base_); at != CodeAt::kCode) return at;
  }
}

bool PeImage::RelocationsApply() const {
  if (relocations_ == 0) return true;
  std::uint64_t at = relocations_;
  for (std::uint32_t left = relocations_size_; left > 0;) {
    // A block: its page's RVA and its size, header included, then entries
    // of 16 bits, the type in the top 4.
    unsigned char block[8];
    if (left < sizeof block || !Get(at, sizeof block, block)) return false;
    const std::uint32_t page = Read32(block), size = Read32(block + 4);
    if (size < sizeof block || size > left || page >= image_size_) return false;
    for (std::uint32_t entry = sizeof block; entry + 2 <= size; entry += 2) {
      bool ok = false;
      const unsigned type = Get16(at + entry, &ok) >> 12;
      if (!ok || !KnownRelocation(type)) return false;
      if (type == kHighAdjust) entry += 2;
    }
    at += size;
    left -= size;
  }
  return true;
}

void PeImage::ReadManifest(std::uint32_t rva) {
  // type, then name or id, then language: three levels of entries whose
  // offsets count from the resource directory's start.
  auto find = [this, rva](std::uint32_t offset, bool any, std::uint32_t id, std::uint32_t* found) {
    const std::uint64_t at = std::uint64_t{rva} + offset;
    unsigned char directory[16];
    if (!Get(at, sizeof directory, directory)) return false;
    const std::uint32_t count = std::uint32_t{Read16(directory + 12)} + Read16(directory + 14);
    if (!Inside(at + 16, 8 * std::uint64_t{count})) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      unsigned char entry[8];
      if (!Get(at + 16 + 8 * std::uint64_t{i}, sizeof entry, entry)) return false;
      if (any || Read32(entry) == id) {
        *found = Read32(entry + 4);
        return true;
      }
    }
    return false;
  };
  std::uint32_t type = 0, name = 0, language = 0;
  has_manifest_ = rva != 0 && find(0, false, kManifestType, &type) && (type & kSubdirectory) != 0 &&
                  find(type & ~kSubdirectory, false, kDllManifest, &name) && (name & kSubdirectory) != 0 &&
                  find(name & ~kSubdirectory, true, 0, &language) && (language & kSubdirectory) == 0 &&
                  Inside(std::uint64_t{rva} + language, 16);
}

}  // namespace zq
