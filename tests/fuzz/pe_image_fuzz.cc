// The PE reader on any bytes at all: libFuzzer's inputs, under
// AddressSanitizer and UndefinedBehaviorSanitizer. A read outside the input
// or any undefined behaviour ends the run with the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that one byte past it is caught.
  std::vector<unsigned char> bytes(data, data + size);
  const zq::PeImage image(bytes.data(), bytes.size());
  if (image.verdict() != zq::ImageVerdict::kReadable) return 0;
  // Everything a walk reads of a readable image, each name looked up among
  // its own exports as a sibling's imports would be.
  std::size_t total = 0;
  for (std::size_t dll = 0; dll < image.ImportedDllCount(); ++dll) {
    total += image.ImportedDll(dll).size();
    for (std::size_t i = 0; i < image.ImportedFunctionCount(dll); ++i) {
      const zq::ImportedFunction function = image.ImportedFunctionAt(dll, i);
      const zq::ExportedFunction exported = function.by_ordinal ? image.FindOrdinal(function.ordinal)
                                                                : image.FindExport(function.name, function.hint);
      total += exported.found + exported.forward.size();
    }
  }
  for (std::uint32_t ordinal = 0; ordinal < 70000; ordinal += 997) total += image.ExportsOrdinal(static_cast<std::uint16_t>(ordinal));
  total += image.Exports("DllRegisterServer") + image.HasManifest();
  // Where the loader's code lies, and whether it applies the relocations.
  const zq::ExportedFunction entry = image.FindExport("DllRegisterServer");
  total += static_cast<std::size_t>(image.Code(entry.address)) + static_cast<std::size_t>(image.EntryCode()) +
           static_cast<std::size_t>(image.TlsCode()) + image.RelocationsApply() + image.dll() + image.il_only();
  return total == static_cast<std::size_t>(-1);
}
