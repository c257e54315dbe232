// A PE file read as the loader maps it, by portable code: the headers
// checked as the loader checks them before it maps anything, then every
// table read by its RVA through the image as mapped. A section's bytes past
// its raw data, up to its size in memory, read as zeros; an RVA outside the
// headers and every section is outside the image. What is read: what the
// image imports at load time, what it exports (forwards included), and
// whether it carries the manifest the loader reads for a DLL.
// The bytes are untrusted: every read is checked against the image, every
// name must end with its NUL within the part of the image it starts in and
// within kLongestName, every count must fit. An image that fails a check is
// damaged, and nothing more is read from it. The cost of a read stays
// linear in the file whatever its tables say: a section is found by halves
// among the sections (which the loader requires in order), and a name's NUL
// is found through a table of where the file's NULs lie.
#ifndef ZQRENEW_IMAGE_PE_IMAGE_H_
#define ZQRENEW_IMAGE_PE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq {

enum class ImageVerdict {
  kReadable,
  kNotX86,   // not a PE image for 32-bit x86: the loader's 193
  kDamaged,  // headers the loader refuses, or a table or name outside the image
};

// One function a DLL imports from another: by name (with the hint, the index
// in the exporter's name table where the linker saw it), or by ordinal.
struct ImportedFunction {
  bool by_ordinal = false;
  std::string_view name;  // by name: may be empty, a name no DLL exports
  std::uint16_t ordinal = 0;
  std::uint16_t hint = 0;
};

// What an image exports under a name or an ordinal.
struct ExportedFunction {
  bool found = false;
  // A forwarded export: the loader takes it from another DLL, as this text
  // says ("OTHER.Name" or "OTHER.#5"); empty for the image's own code.
  std::string_view forward;
};

class PeImage {
 public:
  // The longest name the reader takes (DLL, import, export, forward). The
  // loader has no limit, but no linker writes one this long (MSVC cuts
  // decorated names at 4,096 bytes): a longer one is damage.
  static constexpr std::size_t kLongestName = 4096;

  // Reads the `size` bytes at `bytes`, which must outlive the image.
  PeImage(const unsigned char* bytes, std::size_t size);
  ~PeImage();
  PeImage(const PeImage&) = delete;
  PeImage& operator=(const PeImage&) = delete;

  // An image without the DLL mark (an EXE) is readable: the loader loads
  // one as a DLL all the same.
  ImageVerdict verdict() const { return verdict_; }

  // The DLLs imported at load time (delay-loaded ones are not), in the
  // image's order, and the functions imported from each. All were checked
  // when the image was read; a readable image only.
  std::size_t ImportedDllCount() const { return dll_count_; }
  std::string_view ImportedDll(std::size_t dll) const;
  std::size_t ImportedFunctionCount(std::size_t dll) const;
  ImportedFunction ImportedFunctionAt(std::size_t dll, std::size_t function) const;

  // Exported by that exact name (the loader compares case and all), or by
  // that ordinal. A name is looked up as the loader looks it up: at its hint
  // first, then by halves in the table that the linker sorted.
  ExportedFunction FindExport(std::string_view name, std::uint16_t hint = 0) const;
  ExportedFunction FindOrdinal(std::uint16_t ordinal) const;
  // Found, forwarded or not.
  bool Exports(std::string_view name) const { return FindExport(name).found; }
  bool ExportsOrdinal(std::uint16_t ordinal) const { return FindOrdinal(ordinal).found; }

  // The manifest the loader reads for a DLL (resource type 24, id 2).
  bool HasManifest() const { return has_manifest_; }

  // Where the image asks to be mapped (ImageBase), how much it spans there
  // (SizeOfImage), and whether it can be mapped nowhere else: its
  // relocations stripped (IMAGE_FILE_RELOCS_STRIPPED in its file header).
  std::uint32_t image_base() const { return image_base_; }
  std::uint32_t image_size() const { return image_size_; }
  bool relocations_stripped() const { return relocations_stripped_; }

 private:
  // The part of the image an RVA lies in, from that RVA on: `held` bytes
  // from the file at `bytes`, then zeros to `span` bytes in all.
  struct Part {
    const unsigned char* bytes = nullptr;
    std::uint32_t held = 0;
    std::uint32_t span = 0;  // 0: outside the image
  };

  bool ReadHeaders();
  bool CheckSections(std::uint32_t section_alignment, std::uint32_t file_alignment, std::uint32_t image_size,
                     std::uint32_t headers_size);
  bool ReadImports(std::uint32_t rva);
  bool ReadExports(std::uint32_t rva, std::uint32_t size);
  void ReadManifest(std::uint32_t rva);
  Part PartAt(std::uint32_t rva) const;
  // The bytes of [rva, rva + length) as mapped into `out`; false when a byte
  // of it lies outside the image.
  bool Get(std::uint64_t rva, std::uint32_t length, unsigned char* out) const;
  std::uint32_t Get32(std::uint64_t rva, bool* ok) const;
  std::uint16_t Get16(std::uint64_t rva, bool* ok) const;
  // The NUL-ended text at `rva`: its NUL lies within kLongestName in the
  // same part of the image, in the file or in the zeros after it; `*ok`
  // false otherwise.
  std::string_view Text(std::uint32_t rva, bool* ok) const;
  // Where the file's first NUL in [from, end) lies; `end` when there is none.
  std::size_t NulIn(std::size_t from, std::size_t end) const;
  std::uint64_t NulBlocks(std::size_t chunk) const;
  // The import descriptor of `dll`'s RVA, and the RVA of the table of its
  // functions' names.
  std::uint64_t Descriptor(std::size_t dll) const;
  std::uint32_t Thunks(std::size_t dll) const;
  std::uint32_t Thunk(std::size_t dll, std::size_t function) const;
  std::string_view ExportName(std::uint32_t index) const;
  // The function at `index` of the functions' table; by ordinal, one whose
  // address is 0 is none.
  ExportedFunction Function(std::uint32_t index, bool by_ordinal) const;
  // Whether [rva, rva + length) lies in the image.
  bool Inside(std::uint64_t rva, std::uint64_t length) const;

  const unsigned char* bytes_;
  std::size_t size_;
  ImageVerdict verdict_ = ImageVerdict::kDamaged;
  std::uint32_t headers_held_ = 0;  // the headers' bytes from the file
  std::uint32_t headers_span_ = 0;  // and as mapped
  const unsigned char* sections_ = nullptr;  // the section headers, in the order of their RVAs
  std::uint16_t section_count_ = 0;
  std::uint32_t imports_ = 0;  // the descriptors' RVA
  std::size_t dll_count_ = 0;
  // Exports: the directory's place (a function inside it is a forward), the
  // functions' table, the names' and their ordinals'.
  std::uint32_t export_directory_ = 0;
  std::uint32_t export_directory_size_ = 0;
  std::uint32_t export_base_ = 0;
  std::uint32_t export_count_ = 0;
  std::uint32_t export_functions_ = 0;
  std::uint32_t export_name_count_ = 0;
  std::uint32_t export_names_ = 0;
  std::uint32_t export_ordinals_ = 0;
  bool has_manifest_ = false;
  std::uint32_t image_base_ = 0;
  std::uint32_t image_size_ = 0;
  bool relocations_stripped_ = false;
  // For each 4 KiB of the file, which of its 64-byte blocks hold a NUL,
  // filled in as names are looked at; `nul_known_` tells which are. Null
  // when the heap had no room: the NULs are then looked for byte by byte.
  mutable std::uint64_t* nul_blocks_ = nullptr;
  mutable unsigned char* nul_known_ = nullptr;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_PE_IMAGE_H_
