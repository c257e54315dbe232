#include "support/pe_builder.h"

#include <algorithm>
#include <cstring>

namespace zq::testing_support {
namespace {

constexpr std::uint32_t kNt = 0x80;
constexpr std::uint32_t kOptionalSize = 0xE0;  // PE32's, with 16 directories
constexpr std::uint32_t kSectionOffset = 0x200;
constexpr std::uint32_t kSectionRva = 0x1000;

}  // namespace

// Writes in the host's byte order, which must be little-endian to suit PE, and never extends the
// bytes: offset + 4 must not pass their end.
void BuiltPe::Put32(std::uint32_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void BuiltPe::Put16(std::uint32_t offset, std::uint16_t value) { std::memcpy(&bytes[offset], &value, 2); }

BuiltPe BuildPe(const PeLayout& given) {
  // A linker sorts the export names, which the loader looks up by halves.
  PeLayout layout = given;
  if (!layout.exports_unsorted) std::sort(layout.exports.begin(), layout.exports.end());
  BuiltPe pe;
  pe.section_rva = kSectionRva;
  pe.section_offset = kSectionOffset;
  std::string& b = pe.bytes;
  b.assign(kSectionOffset, '\0');
  auto grow = [&](std::size_t end) {
    if (b.size() < end) b.resize(end, '\0');
  };
  auto put32 = [&](std::uint32_t at, std::uint32_t value) {
    grow(at + 4);
    pe.Put32(at, value);
  };
  auto put16 = [&](std::uint32_t at, std::uint16_t value) {
    grow(at + 2);
    pe.Put16(at, value);
  };
  auto rva = [&](std::uint32_t offset) { return pe.Rva(offset); };
  auto reserve = [&](std::uint32_t bytes) {
    const std::uint32_t at = static_cast<std::uint32_t>((b.size() + 3) & ~std::size_t{3});
    grow(at + bytes);
    return at;
  };
  // Texts are written after every table, in the order they are asked for,
  // with `last_text` put off to the end.
  std::vector<std::pair<std::uint32_t, std::string>> text_slots;  // (where its RVA goes, text)
  std::vector<std::pair<std::uint32_t, std::string>> hint_slots;  // IMAGE_IMPORT_BY_NAME
  b[0] = 'M';
  b[1] = 'Z';
  put32(0x3C, kNt);
  put32(kNt, 0x00004550);
  put16(kNt + 4, layout.machine);
  put16(kNt + 6, 1);  // one section
  put16(kNt + 20, kOptionalSize);
  put16(kNt + 22, static_cast<std::uint16_t>(0x0102 | (layout.dll ? 0x2000 : 0) |
                                             (layout.relocations_stripped ? 0x0001 : 0)));
  const std::uint32_t optional = kNt + 24;
  put16(optional, layout.pe32_plus ? 0x20B : 0x10B);
  if (!layout.pe32_plus) put32(optional + 28, layout.image_base);  // ImageBase
  put32(optional + 32, 0x1000);          // SectionAlignment
  put32(optional + 36, 0x200);           // FileAlignment
  put32(optional + 60, kSectionOffset);  // SizeOfHeaders
  put32(optional + 92, 16);
  const std::uint32_t section = optional + kOptionalSize;
  std::memcpy(&b[section], ".zq\0\0\0\0\0", 8);
  put32(section + 12, kSectionRva);
  put32(section + 20, kSectionOffset);
  put32(section + 36, 0x60000020u);  // code, executable, readable
  // The functions' code: 16 bytes of `ret`, where every export points.
  const std::uint32_t code = reserve(16);
  for (std::uint32_t i = 0; i < 16; ++i) b[code + i] = '\xC3';
  pe.at["code"] = code;

  // Imports: the descriptors and an empty one, then each DLL's tables.
  if (!layout.imports.empty()) {
    const std::uint32_t descriptors = reserve(20 * static_cast<std::uint32_t>(layout.imports.size() + 1));
    pe.at["imports"] = descriptors;
    put32(optional + 96 + 8, rva(descriptors));
    put32(optional + 96 + 12, 20 * static_cast<std::uint32_t>(layout.imports.size() + 1));
    for (std::size_t d = 0; d < layout.imports.size(); ++d) {
      const auto& [dll, functions] = layout.imports[d];
      const std::uint32_t count = static_cast<std::uint32_t>(functions.size()) + 1;
      const std::uint32_t names = reserve(4 * count);
      const std::uint32_t first = layout.without_original_thunks ? names : reserve(4 * count);
      pe.at["thunks:" + dll] = names;
      const std::uint32_t descriptor = descriptors + 20 * static_cast<std::uint32_t>(d);
      put32(descriptor, layout.without_original_thunks ? 0 : rva(names));
      put32(descriptor + 4, layout.bound ? 0xFFFFFFFFu : 0);
      text_slots.emplace_back(descriptor + 12, dll);
      put32(descriptor + 16, rva(first));
      for (std::size_t f = 0; f < functions.size(); ++f) {
        const std::uint32_t slot = names + 4 * static_cast<std::uint32_t>(f);
        if (functions[f][0] == '#') {
          put32(slot, 0x80000000u | static_cast<std::uint32_t>(std::stoul(functions[f].substr(1))));
        } else {
          hint_slots.emplace_back(slot, functions[f]);
        }
        // A bound import's first thunk holds the function's address.
        if (first != names) put32(first + 4 * static_cast<std::uint32_t>(f), layout.bound ? 0x7C801234u : 0);
      }
    }
  }
  // Exports: the directory, its three arrays.
  const std::uint32_t total = static_cast<std::uint32_t>(layout.exports.size()) + layout.ordinal_only;
  if (total != 0) {
    const std::uint32_t directory = reserve(40);
    pe.at["exports"] = directory;
    put32(optional + 96, rva(directory));
    put32(optional + 96 + 4, 40);
    const std::uint32_t named = static_cast<std::uint32_t>(layout.exports.size());
    const std::uint32_t functions = reserve(4 * total), names = reserve(4 * named), ordinals = reserve(2 * named);
    pe.at["export_names"] = names;
    put32(directory + 16, layout.ordinal_base);
    put32(directory + 20, total);
    put32(directory + 24, named);
    put32(directory + 28, rva(functions));
    put32(directory + 32, rva(names));
    put32(directory + 36, rva(ordinals));
    for (std::uint32_t i = 0; i < total; ++i) put32(functions + 4 * i, rva(code + i % 16));
    for (std::uint32_t i = 0; i < named; ++i) {
      text_slots.emplace_back(names + 4 * i, layout.exports[i]);
      put16(ordinals + 2 * i, static_cast<std::uint16_t>(i));
      const auto forward = layout.forwards.find(layout.exports[i]);
      if (forward == layout.forwards.end()) continue;
      const std::uint32_t text = static_cast<std::uint32_t>(b.size());
      b += forward->second;
      b += '\0';
      put32(functions + 4 * i, rva(text));
    }
    put32(optional + 96 + 4, static_cast<std::uint32_t>(b.size()) - directory);
  }
  // The manifest: type 24, id 2, one language, its data entry.
  if (layout.manifest) {
    const std::uint32_t root = reserve(16 + 8 + 16 + 8 + 16 + 8 + 16 + 4);
    put32(optional + 96 + 16, rva(root));
    put32(optional + 96 + 20, 16 + 8 + 16 + 8 + 16 + 8 + 16);
    put16(root + 14, 1);
    put32(root + 16, 24);
    put32(root + 20, 0x80000000u | 24);
    put16(root + 24 + 14, 1);
    put32(root + 24 + 16, 2);
    put32(root + 24 + 20, 0x80000000u | 48);
    put16(root + 48 + 14, 1);
    put32(root + 48 + 16, 0x409);
    put32(root + 48 + 20, 72);
    put32(root + 72, rva(root + 88));
    put32(root + 76, 4);
  }
  // The texts, `last_text` last.
  auto write_text = [&](const std::string& text) {
    const std::uint32_t at = static_cast<std::uint32_t>(b.size());
    b += text;
    b += '\0';
    pe.at["text:" + text] = at;
    return at;
  };
  std::vector<std::pair<std::uint32_t, std::string>> later;
  for (const auto& [slot, text] : hint_slots) {
    if (text == layout.last_text) {
      later.emplace_back(slot | 0x80000000u, text);
      continue;
    }
    b += std::string(2, '\0');  // the hint
    put32(slot, rva(write_text(text) - 2));
    if (const auto hint = layout.hints.find(text); hint != layout.hints.end()) {
      put16(pe.at["text:" + text] - 2, hint->second);
    }
  }
  for (const auto& [slot, text] : text_slots) {
    if (text == layout.last_text) {
      later.emplace_back(slot, text);
      continue;
    }
    put32(slot, rva(write_text(text)));
  }
  for (const auto& [slot, text] : later) {
    if ((slot & 0x80000000u) != 0) {
      b += std::string(2, '\0');
      put32(slot & ~0x80000000u, rva(write_text(text) - 2));
    } else {
      put32(slot, rva(write_text(text)));
    }
  }
  if (layout.last_text_without_nul) b.pop_back();
  const std::uint32_t raw = static_cast<std::uint32_t>(b.size()) - kSectionOffset;
  put32(section + 8, raw);   // VirtualSize
  put32(section + 16, raw);  // SizeOfRawData
  put32(optional + 56, kSectionRva + ((raw + 0xFFF) & ~0xFFFu));  // SizeOfImage
  return pe;
}

}  // namespace zq::testing_support
