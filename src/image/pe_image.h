// A PE file read from its bytes, as they lie in the file (not as the loader
// lays them out in memory), by portable code: the headers, the sections
// (each one's raw data inside the file and the section inside the image's
// size, as the loader requires), what the image imports at load time, what
// it exports, and whether it carries the manifest the loader reads for a
// DLL. The bytes are untrusted:
// every read is checked against their size, every name must end with its
// NUL inside them, every count must fit. An image that fails a check is
// damaged, and nothing more is read from it.
#ifndef ZQRENEW_IMAGE_PE_IMAGE_H_
#define ZQRENEW_IMAGE_PE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq {

enum class ImageVerdict {
  kReadable,
  kNotX86,   // not a PE image for 32-bit x86: the loader's 193
  kDamaged,  // a header, table or name that lies outside the file
};

// One function a DLL imports from another: by name, or by ordinal.
struct ImportedFunction {
  std::string_view name;  // empty: by ordinal
  std::uint16_t ordinal = 0;
};

class PeImage {
 public:
  // Reads the `size` bytes at `bytes`, which must outlive the image.
  PeImage(const unsigned char* bytes, std::size_t size);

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
  // that ordinal; a forwarded export counts as present. The names are
  // looked up as the loader looks them up: by halves, in the table that
  // the linker sorted.
  bool Exports(std::string_view name) const;
  bool ExportsOrdinal(std::uint16_t ordinal) const;

  // The manifest the loader reads for a DLL (resource type 24, id 2).
  bool HasManifest() const { return has_manifest_; }

 private:
  bool ReadHeaders();
  bool ReadImports(std::uint32_t rva);
  bool ReadExports(std::uint32_t rva);
  void ReadManifest(std::uint32_t rva);
  // The file's bytes of [rva, rva + length) when they lie in the file within
  // one section (or the headers); else null.
  const unsigned char* At(std::uint64_t rva, std::uint32_t length) const;
  // The NUL-ended text at `rva`, when its NUL lies in the file within the
  // same section; `*ok` false otherwise.
  std::string_view Text(std::uint32_t rva, bool* ok) const;
  // The bytes from `rva` to the end of what its section holds in the file.
  const unsigned char* Rest(std::uint32_t rva, std::size_t* length) const;
  // The import descriptor of `dll`, the RVA of the table of its functions'
  // names, and that table's entry for `function`.
  const unsigned char* Descriptor(std::size_t dll) const;
  std::uint32_t Thunks(std::size_t dll) const;
  std::uint32_t Thunk(std::size_t dll, std::size_t function) const;
  std::string_view ExportName(std::uint32_t index) const;

  const unsigned char* bytes_;
  std::size_t size_;
  ImageVerdict verdict_ = ImageVerdict::kDamaged;
  std::uint32_t headers_size_ = 0;
  const unsigned char* sections_ = nullptr;  // the section headers
  std::uint16_t section_count_ = 0;
  std::uint32_t imports_ = 0;  // the descriptors' RVA
  std::size_t dll_count_ = 0;
  // Exports: the functions' table, the names' and their ordinals'.
  std::uint32_t export_base_ = 0;
  std::uint32_t export_count_ = 0;
  const unsigned char* export_functions_ = nullptr;
  std::uint32_t export_name_count_ = 0;
  const unsigned char* export_names_ = nullptr;
  const unsigned char* export_ordinals_ = nullptr;
  bool has_manifest_ = false;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_PE_IMAGE_H_
