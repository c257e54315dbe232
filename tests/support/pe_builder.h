// PE files built in the tests, laid out as a linker lays out a DLL's file:
// the headers, then one executable section whose file offset differs from
// its RVA, which starts with the exported functions' code.
// Tests damage them afterwards through the offsets the build reports.
#ifndef ZQRENEW_TESTS_SUPPORT_PE_BUILDER_H_
#define ZQRENEW_TESTS_SUPPORT_PE_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zq::testing_support {

struct PeLayout {
  std::uint16_t machine = 0x14C;  // x86
  bool dll = true;
  bool pe32_plus = false;  // a 64-bit optional header
  // Where the image asks to be mapped, and whether its relocations are
  // stripped (IMAGE_FILE_RELOCS_STRIPPED): mapped there or nowhere.
  std::uint32_t image_base = 0x10000000;
  bool relocations_stripped = false;
  // Exported by name (each with its own function), in this order; and how
  // many functions the table holds beyond them (exported by ordinal only),
  // from `ordinal_base` on.
  std::vector<std::string> exports;
  std::uint32_t ordinal_only = 0;
  std::uint32_t ordinal_base = 1;
  // Exports forwarded: the name to the forward's text ("OTHER.Name",
  // "OTHER.#5"), which lies inside the export directory as a linker puts it.
  std::map<std::string, std::string> forwards;
  // The export names in the order given, not sorted as a linker sorts them:
  // the loader finds a name there only by its hint.
  bool exports_unsorted = false;
  // Each imported name's hint, where it is not 0.
  std::map<std::string, std::uint16_t> hints;
  // Imported at load time: DLL name to functions ("#5": by ordinal).
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;
  // Bound imports: the first thunks hold addresses, the names are in the
  // original thunks only. Without original thunks (old linkers): the
  // names are in the first thunks.
  bool bound = false;
  bool without_original_thunks = false;
  bool manifest = false;  // resource type 24, id 2
  // The file ends with the last text the image holds, less its NUL.
  bool last_text_without_nul = false;
  // Which text comes last: an import's DLL name, a function's name or an
  // export's name (the default: whatever is written last).
  std::string last_text;
};

struct BuiltPe {
  std::string bytes;
  // File offsets of the parts a test damages: "code" (16 bytes the exports
  // point into), "imports" (the descriptors),
  // "exports" (the directory), "export_names" (its name array),
  // "thunks:<dll>" (the names' table of that DLL), "text:<text>".
  std::map<std::string, std::uint32_t> at;
  std::uint32_t section_rva = 0;
  std::uint32_t section_offset = 0;
  std::uint32_t Rva(std::uint32_t offset) const { return offset - section_offset + section_rva; }
  void Put32(std::uint32_t offset, std::uint32_t value);
  void Put16(std::uint32_t offset, std::uint16_t value);
};

BuiltPe BuildPe(const PeLayout& layout);

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_PE_BUILDER_H_
