// The parts of the PE format that a package's image is read by, as the
// system's image helper points into them: fixed layouts of 16- and 32-bit
// fields, the same on every host.
#ifndef ZQRENEW_IMAGE_PE_FORMAT_H_
#define ZQRENEW_IMAGE_PE_FORMAT_H_

#include <cstdint>

namespace zq::pe {

constexpr std::uint16_t kMachineI386 = 0x14C;         // IMAGE_FILE_MACHINE_I386
constexpr std::uint16_t kDllCharacteristic = 0x2000;  // IMAGE_FILE_DLL
constexpr std::uint16_t kExportDirectory = 0;         // IMAGE_DIRECTORY_ENTRY_EXPORT

// IMAGE_FILE_HEADER.
struct FileHeader {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;
  std::uint32_t NumberOfSymbols;
  std::uint16_t SizeOfOptionalHeader;
  std::uint16_t Characteristics;
};

// The start of IMAGE_NT_HEADERS, the same for 32- and 64-bit images.
struct NtHeadersStart {
  std::uint32_t Signature;
  FileHeader File;
};

// IMAGE_EXPORT_DIRECTORY.
struct ExportDirectory {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t Name;
  std::uint32_t Base;
  std::uint32_t NumberOfFunctions;
  std::uint32_t NumberOfNames;
  std::uint32_t AddressOfFunctions;
  std::uint32_t AddressOfNames;
  std::uint32_t AddressOfNameOrdinals;
};

static_assert(sizeof(FileHeader) == 20 && sizeof(NtHeadersStart) == 24 && sizeof(ExportDirectory) == 40,
              "the PE format's own sizes");

}  // namespace zq::pe

#endif  // ZQRENEW_IMAGE_PE_FORMAT_H_
