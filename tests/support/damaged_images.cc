#include "support/damaged_images.h"

#include <functional>
#include <string>

#include "support/pe_builder.h"

namespace zq::testing_support {
namespace {

PeLayout Package() {
  PeLayout layout;
  layout.exports = {"DllRegisterServer", "DllUnregisterServer"};
  layout.imports = {{"ZqShared.dll", {"ZqSharedValue", "#5"}}, {"KERNEL32.dll", {"CreateFileA"}}};
  layout.manifest = true;
  return layout;
}

BuiltPe Built(const std::function<void(PeLayout&)>& change) {
  PeLayout layout = Package();
  change(layout);
  return BuildPe(layout);
}

BuiltPe Changed(const std::function<void(BuiltPe&)>& change) {
  BuiltPe pe = BuildPe(Package());
  change(pe);
  return pe;
}

constexpr std::uint32_t kOptional = 0x80 + 24;
constexpr std::uint32_t kSection = kOptional + 0xE0;  // the first section's header

// A second section where the loader would put it after the first, of
// `span` bytes in memory and none in the file.
void AddSection(BuiltPe& pe, std::uint32_t address, std::uint32_t span) {
  pe.Put16(0x80 + 6, 2);
  pe.Put32(kSection + 40 + 8, span);
  pe.Put32(kSection + 40 + 12, address);
  pe.Put32(kOptional + 56, address + ((span + 0xFFF) & ~0xFFFu));
}

// The section's raw data filled with `fill` up to the end of its page,
// where the loader's mapping of it ends: a text or a table that runs on
// past the file's last byte meets no zeros.
void FilledToItsMappedEnd(BuiltPe& pe, char fill) {
  pe.bytes.resize(0x200 + ((pe.bytes.size() - 0x200 + 0xFFF) & ~std::size_t{0xFFF}), fill);
  const auto raw = static_cast<std::uint32_t>(pe.bytes.size()) - 0x200;
  pe.Put32(kSection + 8, raw);
  pe.Put32(kSection + 16, raw);
  pe.Put32(kOptional + 56, 0x1000 + raw);
}

BuiltPe RunningToItsMappedEnd(const std::string& last_text) {
  BuiltPe pe = Built([&last_text](PeLayout& s) {
    s.last_text = last_text;
    s.last_text_without_nul = true;
  });
  FilledToItsMappedEnd(pe, 'A');
  return pe;
}

}  // namespace

std::vector<DamagedImage> DamagedImages() {
  return {
        DamagedImage{"NoImageAtAll", [] { return BuiltPe{"not an image\r\n", {}}; }, ImageVerdict::kNotX86},
        DamagedImage{"Empty", [] { return BuiltPe{}; }, ImageVerdict::kNotX86},
        DamagedImage{"OnlyTheDosHeader", [] { return Changed([](BuiltPe& pe) { pe.bytes.resize(0x40); }); },
                   ImageVerdict::kNotX86},
        DamagedImage{"HeadersOffsetPastTheEnd", [] { return Changed([](BuiltPe& pe) { pe.Put32(0x3C, 0xFFFFFFF0u); }); },
                   ImageVerdict::kNotX86},
        DamagedImage{"A64BitBuild", [] { return Built([](PeLayout& s) { s.machine = 0x8664; }); }, ImageVerdict::kNotX86},
        DamagedImage{"A64BitOptionalHeader", [] { return Built([](PeLayout& s) { s.pe32_plus = true; }); },
                   ImageVerdict::kNotX86},
        DamagedImage{"SectionTablePastTheEnd",
                   [] { return Changed([](BuiltPe& pe) { pe.Put16(0x80 + 6, 0xFFFF); }); }, ImageVerdict::kDamaged},
        DamagedImage{"TruncatedBeforeTheImportTable",
                   [] { return Changed([](BuiltPe& pe) { pe.bytes.resize(pe.at["imports"] + 8); }); },
                   ImageVerdict::kDamaged},
        // The loader maps each section's raw data from the file: a copy cut
        // short inside them is refused even where every table is whole.
        DamagedImage{"CutInsideTheSectionsRawData",
                   [] {
                     return Changed([](BuiltPe& pe) {
                       // The section's raw data claim 16 bytes more than the file holds.
                       const std::uint32_t raw_size = 0x80 + 24 + 0xE0 + 16;
                       pe.Put32(raw_size, static_cast<std::uint32_t>(pe.bytes.size()) - 0x200 + 16);
                     });
                   }, ImageVerdict::kDamaged},
        DamagedImage{"SizeOfImageSmallerThanTheSections",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(0x80 + 24 + 56, 0x1000); }); },
                   ImageVerdict::kDamaged},
        // The headers as the loader checks them before it maps anything.
        DamagedImage{"SectionAlignmentNotAPowerOfTwo",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 32, 0x3000); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"FileAlignmentAboveTheSections",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 36, 0x2000); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"FileAlignmentBelowASector",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 36, 0x100); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"InOnePieceASectionAwayFromItsRawData", [] {
                     return Changed([](BuiltPe& pe) {
                       pe.Put32(kOptional + 32, 0x200);
                       pe.Put32(kOptional + 36, 0x200);
                     });
                   }, ImageVerdict::kDamaged},
        // An image of nothing but headers that claim no size, its one empty
        // section where they end.
        DamagedImage{"NoSizeOfHeaders", [] {
                     BuiltPe pe = BuildPe(PeLayout());
                     pe.Put32(kOptional + 60, 0);
                     pe.Put32(kSection + 8, 0);
                     pe.Put32(kSection + 12, 0);
                     pe.Put32(kSection + 16, 0);
                     pe.Put32(kOptional + 56, 0);
                     return pe;
                   }, ImageVerdict::kDamaged},
        DamagedImage{"HeadersReachingPastTheFirstSection",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 60, 0x1200); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"AGapBetweenTwoSections", [] {
                     return Changed([](BuiltPe& pe) { AddSection(pe, 0x1000 + 0x1000 * 2, 0x1000); });
                   }, ImageVerdict::kDamaged},
        DamagedImage{"SectionsOutOfOrder", [] {
                     return Changed([](BuiltPe& pe) {
                       // The second section's header first.
                       AddSection(pe, 0x2000, 0x1000);
                       std::string first = pe.bytes.substr(kSection, 40);
                       pe.bytes.replace(kSection, 40, pe.bytes.substr(kSection + 40, 40));
                       pe.bytes.replace(kSection + 40, 40, first);
                     });
                   }, ImageVerdict::kDamaged},
        DamagedImage{"SizeOfImage4GiBLessAPage",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 56, 0xFFFFF000u); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"SizeOfImageAPageBeyondTheSections",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(kOptional + 56, 0x3000); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"ImageLargerThanTheLoaderMaps",
                   [] { return Changed([](BuiltPe& pe) { AddSection(pe, 0x2000, 0xFFFFF000u - 0x2000); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"TruncatedAfterTheHeaders", [] { return Changed([](BuiltPe& pe) { pe.bytes.resize(0x200); }); },
                   ImageVerdict::kDamaged},
        // A section is mapped in whole pages: a text or a table that the
        // file's bytes leave open is closed by the zeros up to the page's
        // end, and damaged only where it runs on to that end.
        DamagedImage{"DllNameRunsToTheEnd", [] {
                     return Built([](PeLayout& s) {
                       s.last_text = "KERNEL32.dll";
                       s.last_text_without_nul = true;
                     });
                   }, ImageVerdict::kReadable},
        DamagedImage{"DllNameRunsToTheMappedEnd", [] { return RunningToItsMappedEnd("KERNEL32.dll"); },
                   ImageVerdict::kDamaged},
        DamagedImage{"FunctionNameRunsToTheMappedEnd", [] { return RunningToItsMappedEnd("CreateFileA"); },
                   ImageVerdict::kDamaged},
        // An export is read only by a lookup: its name's end is no reason to
        // refuse the image.
        DamagedImage{"ExportNameRunsToTheMappedEnd", [] { return RunningToItsMappedEnd("DllUnregisterServer"); },
                   ImageVerdict::kReadable},
        DamagedImage{"ThunksRunToTheMappedEnd", [] {
                     return Changed([](BuiltPe& pe) {
                       // The page's last four bytes: an ordinal, and no end of the table after it.
                       FilledToItsMappedEnd(pe, '\0');
                       const auto last = static_cast<std::uint32_t>(pe.bytes.size() - 4);
                       pe.Put32(last, 0x80000001u);
                       pe.Put32(pe.at["imports"], pe.Rva(last));
                     });
                   }, ImageVerdict::kDamaged},
        DamagedImage{"DescriptorsRunToTheMappedEnd", [] {
                     return Changed([](BuiltPe& pe) {
                       FilledToItsMappedEnd(pe, '\x80');
                       pe.Put32(0x80 + 24 + 96 + 8, pe.Rva(static_cast<std::uint32_t>(pe.bytes.size() - 12)));
                     });
                   }, ImageVerdict::kDamaged},
        DamagedImage{"ImportTableFarAway",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(0x80 + 24 + 96 + 8, 0x7FFFFFF0u); }); },
                   ImageVerdict::kDamaged},
        DamagedImage{"ThunkPointsPastTheEnd", [] {
                     return Changed([](BuiltPe& pe) { pe.Put32(pe.at["thunks:ZqShared.dll"], 0x7FFFFFFEu); });
                   }, ImageVerdict::kDamaged},
        // Export tables that point outside the image: a lookup through them
        // finds nothing, and the image is read all the same.
        DamagedImage{"ExportCountBeyondTheFile",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(pe.at["exports"] + 20, 0xFFFFFFFFu); }); },
                   ImageVerdict::kReadable},
        DamagedImage{"ExportNamesBeyondTheFile",
                   [] { return Changed([](BuiltPe& pe) { pe.Put32(pe.at["exports"] + 24, 0x40000000u); }); },
                   ImageVerdict::kReadable},
        DamagedImage{"ExportNameTablePastTheEnd", [] {
                     return Changed([](BuiltPe& pe) { pe.Put32(pe.at["exports"] + 32, 0xFFFFFFF0u); });
                   }, ImageVerdict::kReadable},
        DamagedImage{"ExportNamePastTheEnd", [] {
                     return Changed([](BuiltPe& pe) { pe.Put32(pe.at["export_names"], 0x7FFFFFFFu); });
                   }, ImageVerdict::kReadable}
  };
}

}  // namespace zq::testing_support
