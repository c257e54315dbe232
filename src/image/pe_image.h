// A PE file read as the loader maps it, by portable code: the headers
// checked as the loader checks them before it maps anything, then every
// table read by its RVA through the image as mapped. A section is mapped in
// whole units of its alignment: its bytes past its raw data, up to that
// end, read as zeros; an RVA outside the headers and every section is
// outside the image. A raw pointer is rounded down to a 512-byte sector, as
// the loader rounds it, where the file alignment is at least that. What is
// read: what the image imports at load time, what it exports (forwards
// included), whether it carries the manifest the loader reads for a DLL,
// and where the code that the loader or a caller runs lies.
// The bytes are untrusted: every read is checked against the image, every
// name must end with its NUL within the part of the image it starts in,
// every count must fit. An image whose headers or imports fail a check is
// damaged, and nothing more is read from it; the exports are read only as
// a lookup reads them, and a lookup that would read outside the image finds
// nothing. The cost of a read stays linear in the file whatever its tables
// say: a section is found by halves among the sections (which the loader
// requires in order), a name's NUL is found through a table of where the
// file's NULs lie, and a table of thunks that many descriptors share is
// checked once.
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
  std::uint32_t address = 0;  // the function's RVA, for the image's own code
};

// Where code that the loader or a caller runs lies: in a section mapped
// executable, outside the image, or in the image but not in its code.
enum class CodeAt {
  kCode,
  kOutsideTheImage,
  kNotCode,
};

// A lookup of an export by name, as the loader makes it: at the importer's
// hint first where it has one (an import), then by halves.
constexpr int kNoHint = -1;

class PeImage {
 public:
  // Reads the `size` bytes at `bytes`, which must outlive the image.
  PeImage(const unsigned char* bytes, std::size_t size);
  ~PeImage();
  PeImage(const PeImage&) = delete;
  PeImage& operator=(const PeImage&) = delete;

  // An image without the DLL mark (an EXE) is readable: the loader loads
  // one, but binds none of its imports and calls none of its code (dll()).
  ImageVerdict verdict() const { return verdict_; }

  // IMAGE_FILE_DLL in its file header.
  bool dll() const { return dll_; }
  // A .NET image of IL only (its COM descriptor, directory 14, says
  // COMIMAGE_FLAGS_ILONLY): the loader hands it to the runtime.
  bool il_only() const { return il_only_; }

  // The DLLs imported at load time (delay-loaded ones are not), in the
  // image's order, and the functions imported from each. All were checked
  // when the image was read; a readable image only.
  std::size_t ImportedDllCount() const { return dll_count_; }
  std::string_view ImportedDll(std::size_t dll) const;
  std::size_t ImportedFunctionCount(std::size_t dll) const;
  ImportedFunction ImportedFunctionAt(std::size_t dll, std::size_t function) const;
  // The RVA of the table of `dll`'s functions: descriptors that share one
  // import the same functions.
  std::uint32_t ImportedTable(std::size_t dll) const;

  // Exported by that exact name (the loader compares case and all), or by
  // that ordinal. A name is looked up as the loader looks it up: at its hint
  // first where there is one (an import's; GetProcAddress and a forward
  // have none), then by halves in the table that the linker sorted, with
  // the loader's bounds (from 0 to the last name, each time the middle
  // rounded down), so a name out of order is found where the loader finds
  // it or not at all. A function whose address is 0 is none.
  ExportedFunction FindExport(std::string_view name, int hint = kNoHint) const;
  ExportedFunction FindOrdinal(std::uint16_t ordinal) const;
  // Found, forwarded or not.
  bool Exports(std::string_view name) const { return FindExport(name).found; }
  bool ExportsOrdinal(std::uint16_t ordinal) const { return FindOrdinal(ordinal).found; }

  // Whether the code at `rva` lies in a section mapped executable (an image
  // aligned below a page is mapped executable whole).
  CodeAt Code(std::uint32_t rva) const;
  // The entry point the loader calls at a DLL's load (DllMain), where the
  // header gives one (AddressOfEntryPoint, 0: none), and the TLS callbacks
  // it calls before it: the TLS directory, its array of callbacks (which
  // ends with 0) and each callback. Their worst place.
  CodeAt EntryCode() const;
  CodeAt TlsCode() const;
  // Where the image must be mapped elsewhere than at its base, whether the
  // loader can apply its relocations: each block's page in the image, its
  // size at least its header's and within the directory, each entry of a
  // type the loader applies. An image without relocations has none to
  // refuse.
  bool RelocationsApply() const;
  // IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE: the loader maps it elsewhere
  // than at its base where the system moves images (ASLR).
  bool dynamic_base() const { return dynamic_base_; }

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
  void ReadExports(std::uint32_t rva, std::uint32_t size);
  // Whether the thunk table from `rva` on is whole, each name in it read;
  // an entry checked before ends the look, the rest of its table with it.
  bool CheckThunks(std::uint32_t rva);
  void ReadManifest(std::uint32_t rva);
  Part PartAt(std::uint32_t rva) const;
  // The section that holds `rva` (up to its mapped end), found by halves;
  // section_count_ where none does.
  std::uint32_t SectionOf(std::uint32_t rva) const;
  // A section's size in memory as it is mapped.
  std::uint32_t Mapped(std::uint32_t span) const;
  // The bytes of [rva, rva + length) as mapped into `out`; false when a byte
  // of it lies outside the image.
  bool Get(std::uint64_t rva, std::uint32_t length, unsigned char* out) const;
  std::uint32_t Get32(std::uint64_t rva, bool* ok) const;
  std::uint16_t Get16(std::uint64_t rva, bool* ok) const;
  // The NUL-ended text at `rva`: its NUL lies in the same part of the
  // image, in the file or in the zeros after it; `*ok` false otherwise.
  std::string_view Text(std::uint32_t rva, bool* ok) const;
  // Where the file's first NUL in [from, end) lies; `end` when there is none.
  std::size_t NulIn(std::size_t from, std::size_t end) const;
  std::uint64_t NulBlocks(std::size_t chunk) const;
  // The import descriptor of `dll`'s RVA, and the RVA of the table of its
  // functions' names.
  std::uint64_t Descriptor(std::size_t dll) const;
  std::uint32_t Thunks(std::size_t dll) const;
  std::uint32_t Thunk(std::size_t dll, std::size_t function) const;
  std::string_view ExportName(std::uint32_t index, bool* ok) const;
  // The function at `index` of the functions' table; one whose address is
  // 0, or past the table, is none.
  ExportedFunction Function(std::uint32_t index) const;
  // The function the name at `index` of the names' table stands for.
  ExportedFunction Named(std::uint32_t index) const;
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
  bool dll_ = false;
  bool il_only_ = false;
  bool dynamic_base_ = false;
  bool one_piece_ = false;  // aligned below a page: mapped as its file lies
  bool sector_pointers_ = false;  // raw pointers rounded down to 512
  std::uint32_t section_alignment_ = 0;
  std::uint32_t entry_point_ = 0;
  std::uint32_t tls_ = 0;  // the TLS directory's RVA
  std::uint32_t relocations_ = 0;  // the relocation directory's RVA and size
  std::uint32_t relocations_size_ = 0;
  // The file's bytes that hold a thunk checked already, one bit each; null
  // before the imports are read or when the heap had no room (each table
  // is then checked for each of its descriptors).
  unsigned char* thunks_checked_ = nullptr;
  // For each 4 KiB of the file, which of its 64-byte blocks hold a NUL,
  // filled in as names are looked at; `nul_known_` tells which are. Null
  // when the heap had no room: the NULs are then looked for byte by byte.
  mutable std::uint64_t* nul_blocks_ = nullptr;
  mutable unsigned char* nul_known_ = nullptr;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_PE_IMAGE_H_
