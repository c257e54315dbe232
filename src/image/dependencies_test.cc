#include "image/dependencies.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/case_name.h"
#include "support/fake_system.h"
#include "support/pe_builder.h"

namespace zq {
namespace {

// Ends with a backslash, as DllSearch requires of a package folder, so a DLL's name is appended to
// it directly.
const std::string kFolder = "C:\\VS\\Quarv Vantrel\\ZqPackages\\";
const std::string kPackage = kFolder + "ZqCorvel.dll";
const std::string kSystem = "C:\\WINDOWS\\system32\\";

// A DLL in the fake: its file and the image it maps as.
FakeLoader::Module& Dll(FakeSystem& system, const std::string& path, std::vector<std::string> exports = {}) {
  // The subscript alone creates the file, without content. A sound DLL needs both entries: the
  // search asks whether the file exists, and the imports and exports come from the module.
  system.files[path];
  FakeLoader::Module& module = system.modules[path];
  for (const std::string& name : exports) module.exports[name] = 0;
  return module;
}

// Owns its text, since the MissingPieceLine it is copied from is gone when Look returns.
struct Outcome {
  std::uint32_t code;
  std::string line;
};

// Each call has its own ImageFiles, so nothing mapped or marked as walked in an earlier call
// carries over. The inner scope ends that object before the views are counted; inside it, the
// views it still owns would count as left behind.
Outcome Look(FakeSystem& system) {
  MissingPieceLine line;
  std::uint32_t code = 0;
  {
    ImageFiles files(system);
    code = FindMissingPiece(system, files, kPackage, line);
  }
  EXPECT_EQ(system.live_views(), 0) << "a view outlives its files";
  EXPECT_EQ(system.live_contexts(), 0);
  return Outcome{code, std::string(line.view())};
}

// `machine` changes a system that already holds the package; `code` and `line` are what must come
// out, with an empty line where nothing is missing.
struct LookCase {
  std::string name;
  std::function<void(FakeSystem&)> machine;
  std::uint32_t code;
  std::string line;
};
ZQ_PRINT_CASE_NAME(LookCase)

// The package imports ZqSharedValue with `hint` from a sibling whose names
// are not sorted, that function's fourth.
std::function<void(FakeSystem&)> HintedImport(std::uint16_t hint) {
  return [hint](FakeSystem& s) {
    s.modules.erase(kPackage);
    testing_support::PeLayout package;
    package.exports = {"DllRegisterServer"};
    package.imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
    package.hints = {{"ZqSharedValue", hint}};
    s.files[kPackage].content = testing_support::BuildPe(package).bytes;
    testing_support::PeLayout shared;
    shared.exports = {"Zz0", "Zz1", "Zz2", "ZqSharedValue"};
    shared.exports_unsorted = true;
    s.files[kFolder + "ZqShared.dll"].content = testing_support::BuildPe(shared).bytes;
  };
}

// The package imports F1 (and every other name forwarded) from AdvFwd.dll,
// beside it, which forwards them as given; `more` adds to the machine.
std::function<void(FakeSystem&)> Forwarding(std::map<std::string, std::string> forwards,
                                            std::function<void(FakeSystem&)> more = [](FakeSystem&) {}) {
  return [forwards, more](FakeSystem& s) {
    std::vector<std::string> names;
    for (const auto& [name, forward] : forwards) names.push_back(name);
    s.modules[kPackage].imports = {{"AdvFwd.dll", names}};
    Dll(s, kFolder + "AdvFwd.dll").forwards = forwards;
    more(s);
  };
}

// The module at `path` fixed at `base`: its relocations stripped.
std::function<void(FakeSystem&)> Fixed(const std::string& path, std::uint32_t base) {
  return [path, base](FakeSystem& s) {
    s.modules[path].image_base = base;
    s.modules[path].relocations_stripped = true;
  };
}

constexpr std::uint32_t kOptional = 0x80 + 24;
constexpr std::uint32_t kSection = kOptional + 0xE0;

// The package's file as `layout` builds it, changed by `damage`.
std::function<void(FakeSystem&)> Package(std::function<void(testing_support::PeLayout&)> layout,
                                         std::function<void(testing_support::BuiltPe&)> damage,
                                         const std::string& path = kPackage) {
  return [layout, damage, path](FakeSystem& s) {
    s.modules.erase(path);
    testing_support::PeLayout built;
    built.exports = {"DllRegisterServer", "DllUnregisterServer"};
    layout(built);
    testing_support::BuiltPe pe = testing_support::BuildPe(built);
    damage(pe);
    s.files[path].content = pe.bytes;
  };
}

// A second section after the first, of `span` bytes in memory and none in
// the file, with `characteristics`; the image's size follows.
void AddSection(testing_support::BuiltPe& pe, std::uint32_t span, std::uint32_t characteristics = 0xC0000040u) {
  std::uint32_t size = 0;
  std::memcpy(&size, &pe.bytes[kOptional + 56], 4);
  pe.Put16(0x80 + 6, 2);
  pe.Put32(kSection + 40 + 8, span);
  pe.Put32(kSection + 40 + 12, size);
  pe.Put32(kSection + 40 + 36, characteristics);
  pe.Put32(kOptional + 56, size + ((span + 0xFFF) & ~0xFFFu));
}

// A relocation directory of one block at the section's end: its page's
// RVA, its size as written, its entries.
void Relocations(testing_support::BuiltPe& pe, std::uint32_t page, std::uint32_t size,
                 std::vector<std::uint16_t> entries) {
  const std::uint32_t at = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(8 + 2 * entries.size(), '\0');
  pe.Put32(at, page);
  pe.Put32(at + 4, size);
  for (std::size_t i = 0; i < entries.size(); ++i) pe.Put16(at + 8 + 2 * static_cast<std::uint32_t>(i), entries[i]);
  const std::uint32_t raw = static_cast<std::uint32_t>(pe.bytes.size()) - pe.section_offset;
  pe.Put32(kSection + 8, raw);
  pe.Put32(kSection + 16, raw);
  pe.Put32(kOptional + 96 + 8 * 5, pe.Rva(at));
  pe.Put32(kOptional + 96 + 8 * 5 + 4, 8 + 2 * static_cast<std::uint32_t>(entries.size()));
}

// A TLS directory at the section's end whose callbacks' array lies at
// `callbacks` (an RVA; 0: none) and holds `callback` (an RVA) then 0.
void Tls(testing_support::BuiltPe& pe, std::uint32_t callbacks, std::uint32_t callback) {
  const std::uint32_t at = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(24 + 8, '\0');
  std::uint32_t base = 0;
  std::memcpy(&base, &pe.bytes[kOptional + 28], 4);
  const std::uint32_t array = callbacks == 1 ? pe.Rva(at + 24) : callbacks;
  if (array != 0) pe.Put32(at + 12, base + array);
  pe.Put32(at + 24, base + callback);
  const std::uint32_t raw = static_cast<std::uint32_t>(pe.bytes.size()) - pe.section_offset;
  pe.Put32(kSection + 8, raw);
  pe.Put32(kSection + 16, raw);
  pe.Put32(kOptional + 96 + 8 * 9, pe.Rva(at));
  pe.Put32(kOptional + 96 + 8 * 9 + 4, 24);
}
constexpr std::uint32_t kInTheArray = 1;  // Tls(): the array right after the directory

class DependenciesTest : public ::testing::TestWithParam<LookCase> {};

// Each machine: what the loader would make of the package's load, and the
// line that names the piece.
TEST_P(DependenciesTest, FindsWhatTheLoaderWouldMiss) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"});
  // Runs after the package is in place, because cases add imports to its module, and one erases
  // that module to supply raw bytes instead.
  GetParam().machine(system);
  const Outcome outcome = Look(system);
  EXPECT_EQ(outcome.code, GetParam().code);
  EXPECT_EQ(outcome.line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DependenciesTest,
    ::testing::Values(
        LookCase{"NothingImported", [](FakeSystem&) {}, 0, ""},
        // Beside the package first: a DLL of the same name in the system
        // folder is not the one the loader takes.
        LookCase{"ThePackagesFolderBeforeTheSystemFolder",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"ZqSharedOther"});
                   Dll(s, kSystem + "ZqShared.dll", {"ZqSharedValue"});
                 },
                 127, "ZqCorvel.dll needs ZqSharedValue of ZqShared.dll: ZqShared.dll does not export it"},
        LookCase{"TheSystemFoldersWhenNoneIsBeside",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                   Dll(s, kSystem + "ZqShared.dll", {"ZqSharedValue"});
                 },
                 0, ""},
        // A system DLL's own imports are the system's: not followed.
        LookCase{"NoWalkIntoTheSystemsDlls",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                   Dll(s, kSystem + "ZqShared.dll", {"ZqSharedValue"}).imports = {{"ZqGone.dll", {"F"}}};
                 },
                 0, ""},
        LookCase{"ANameWithoutItsExtensionGetsDll",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared", {"ZqSharedValue"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"ZqSharedValue"});
                 },
                 0, ""},
        LookCase{"AnOrdinalPastTheTable",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"#1", "#2"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"ZqSharedValue"});
                 },
                 182, "ZqCorvel.dll needs ordinal 2 of ZqShared.dll: ZqShared.dll does not export it"},
        // Known DLLs come from the system folder whatever lies beside the
        // package: Wine keeps no list, and every Windows since XP knows
        // kernel32 and ole32.
        LookCase{"KnownDllsBesideThePackageAreNotTaken",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"KERNEL32.dll", {"CreateFileA"}}, {"ole32.dll", {"CoInitialize"}}};
                   s.files[kFolder + "kernel32.dll"].content = "not an image\r\n";
                   Dll(s, kFolder + "ole32.dll", {"Stale"});
                   Dll(s, kSystem + "KERNEL32.dll", {"CreateFileA"});
                   Dll(s, kSystem + "ole32.dll", {"CoInitialize"});
                 },
                 0, ""},
        // Where the system lists its known DLLs, that list is the one.
        LookCase{"TheSystemsOwnListOfKnownDlls",
                 [](FakeSystem& s) {
                   s.known_dlls = {{"ZqKnown", "zqknown.dll"}, {"DllDirectory", "%SystemRoot%\\system32"}};
                   s.modules[kPackage].imports = {{"ZqKnown.dll", {"F"}}, {"ole32.dll", {"CoInitialize"}}};
                   Dll(s, kFolder + "ZqKnown.dll");
                   Dll(s, kSystem + "ZqKnown.dll", {"F"});
                   s.files[kFolder + "ole32.dll"].content = "not an image\r\n";
                 },
                 193, "ZqCorvel.dll needs ole32.dll: ole32.dll is not a 32-bit x86 DLL"},
        // A DLL the process has loaded is the one the loader takes.
        LookCase{"LoadedDllsAreTheProcesss",
                 [](FakeSystem& s) {
                   s.loaded_modules["msvcrt.dll"] = kSystem + "msvcrt.dll";
                   s.modules[kPackage].imports = {{"msvcrt.dll", {"malloc"}}};
                   Dll(s, kFolder + "msvcrt.dll", {"old_malloc"});
                   Dll(s, kSystem + "msvcrt.dll", {"malloc"});
                 },
                 0, ""},
        LookCase{"LoadedDllLacksTheFunction",
                 [](FakeSystem& s) {
                   s.loaded_modules["msvcrt.dll"] = kSystem + "msvcrt.dll";
                   s.modules[kPackage].imports = {{"msvcrt.dll", {"_new_in_2030"}}};
                   Dll(s, kSystem + "msvcrt.dll", {"malloc"});
                 },
                 127, "ZqCorvel.dll needs _new_in_2030 of msvcrt.dll: msvcrt.dll does not export it"},
        // API sets: what the system maps (Windows 10 on) ...
        LookCase{"AnApiSetTheSystemMaps",
                 [](FakeSystem& s) {
                   s.api_sets = std::set<std::string>{"api-ms-win-crt-runtime-l1-1-0"};
                   s.modules[kPackage].imports = {{"api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm"}}};
                 },
                 0, ""},
        LookCase{"AnApiSetTheSystemLacks",
                 [](FakeSystem& s) {
                   s.api_sets = std::set<std::string>{};
                   s.modules[kPackage].imports = {{"api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm"}}};
                   Dll(s, kSystem + "api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm"});
                 },
                 126, "ZqCorvel.dll needs api-ms-win-crt-runtime-l1-1-0.dll: not in ZqCorvel.dll's folder, the "
                      "system folder or the assemblies its manifest names"},
        // ... and before, the set's file in the system folder.
        LookCase{"ADownlevelApiSetsFile",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm"}}};
                   Dll(s, kSystem + "api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm"});
                 },
                 0, ""},
        LookCase{"AnExtensionApiSetTheSystemMaps",
                 [](FakeSystem& s) {
                   s.api_sets = std::set<std::string>{"ext-ms-win-zq-l1-1-0"};
                   s.modules[kPackage].imports = {{"ext-ms-win-zq-l1-1-0.dll", {"F"}}};
                 },
                 0, ""},
        // A name with an extension of its own keeps it.
        LookCase{"ANameWithAnotherExtensionKeepsIt",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.drv", {"F"}}, {"ZqCtl.ocx", {"G"}}};
                   Dll(s, kFolder + "ZqShared.drv", {"F"});
                   Dll(s, kFolder + "ZqCtl.ocx", {"G"});
                 },
                 0, ""},
        LookCase{"ADownlevelApiSetWithoutItsFile",
                 [](FakeSystem& s) { s.modules[kPackage].imports = {{"ext-ms-win-gdi-l1-1-0.dll", {"F"}}}; }, 126,
                 "ZqCorvel.dll needs ext-ms-win-gdi-l1-1-0.dll: not in ZqCorvel.dll's folder, the system folder or "
                 "the assemblies its manifest names"},
        // A sibling that cannot be read is what the loader's read of it
        // names.
        LookCase{"ASiblingOfNoBytes",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   s.files[kFolder + "ZqShared.dll"];
                 },
                 1006, "ZqCorvel.dll needs ZqShared.dll, which cannot be read"},
        LookCase{"ASiblingHeldOpen",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"F"});
                   s.files[kFolder + "ZqShared.dll"].held_for_writing = true;
                 },
                 32, "ZqCorvel.dll needs ZqShared.dll, which cannot be read"},
        LookCase{"ADamagedSibling",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   testing_support::PeLayout layout;
                   layout.exports = {"F"};
                   // A copy cut short inside its section's raw data.
                   std::string bytes = testing_support::BuildPe(layout).bytes;
                   bytes.pop_back();
                   s.files[kFolder + "ZqShared.dll"].content = bytes;
                 },
                 193, "ZqCorvel.dll needs ZqShared.dll, whose image is damaged"},
        // Looked up at its hint first, as the loader looks: a sibling whose
        // names are not sorted has the function where the hint says.
        LookCase{"AFunctionFoundAtItsHint", HintedImport(3), 0, ""},
        LookCase{"AFunctionNeitherAtItsHintNorByHalves", HintedImport(2), 127,
                 "ZqCorvel.dll needs ZqSharedValue of ZqShared.dll: ZqShared.dll does not export it"},
        // Forwards, followed as the loader follows them when it binds the
        // import (Wine's loader stubs a forward it cannot bind: only the
        // seam shows Windows' failure).
        LookCase{"AForwardToADllNotFound", Forwarding({{"F1", "NoSuchDll.F1"}}), 126,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to NoSuchDll.dll, which is not found"},
        LookCase{"AForwardToAFunctionItsTargetLacks",
                 Forwarding({{"F1", "ZqShared.F2"}}, [](FakeSystem& s) { Dll(s, kFolder + "ZqShared.dll", {"F1"}); }),
                 127,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to F2 of ZqShared.dll: ZqShared.dll does not export "
                 "it"},
        LookCase{"AForwardToAnOrdinalItsTargetLacks",
                 Forwarding({{"F1", "ZqShared.#3"}}, [](FakeSystem& s) { Dll(s, kFolder + "ZqShared.dll", {"F1"}); }),
                 182,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to ordinal 3 of ZqShared.dll: ZqShared.dll does not "
                 "export it"},
        LookCase{"ForwardsToWhatTheirTargetsExport",
                 // A forward's DLL ends at its first dot: the function's name
                 // may hold more.
                 Forwarding({{"F1", "ZqShared.F2"},
                             {"F3", "ZqShared.#1"},
                             {"F4", "api-ms-win-zq-l1-1-0.F4"},
                             {"F5", "ZqShared.F.5"}},
                            [](FakeSystem& s) {
                              s.api_sets = std::set<std::string>{"api-ms-win-zq-l1-1-0"};
                              Dll(s, kFolder + "ZqShared.dll", {"F.5", "F2"});
                            }),
                 0, ""},
        LookCase{"AChainOfForwards",
                 Forwarding({{"F1", "ZqHop.G"}},
                            [](FakeSystem& s) {
                              Dll(s, kFolder + "ZqHop.dll").forwards = {{"G", "ZqShared.H"}};
                              Dll(s, kFolder + "ZqShared.dll", {"F1"});
                            }),
                 127,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to G of ZqHop.dll, forwarded to H of ZqShared.dll: "
                 "ZqShared.dll does not export it"},
        LookCase{"AForwardToItselfEnds", Forwarding({{"F1", "AdvFwd.F1"}}), 127,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to F1 of AdvFwd.dll: the forwards run in a cycle"},
        // A system DLL's forwards are followed too.
        LookCase{"ASystemDllsForwardToAFunctionNtdllLacks",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"KERNEL32.dll", {"HeapAlloc"}}};
                   Dll(s, kSystem + "KERNEL32.dll").forwards = {{"HeapAlloc", "NTDLL.RtlAllocateHeap"}};
                   Dll(s, kSystem + "NTDLL.dll", {"RtlFreeHeap"});
                 },
                 127,
                 "ZqCorvel.dll needs HeapAlloc of KERNEL32.dll, forwarded to RtlAllocateHeap of NTDLL.dll: NTDLL.dll "
                 "does not export it"},
        // A fixed image (relocations stripped) goes at its base or
        // nowhere: the tool's own image lies at 0x400000, and any other
        // image of the process's where it lies.
        LookCase{"AFixedPackageOnTheToolsImage", Fixed(kPackage, 0x400000), 487,
                 "ZqCorvel.dll is fixed at 0x00400000, where zqrenew.exe lies"},
        LookCase{"AFixedPackageThatReachesIntoAModule",
                 [](FakeSystem& s) {
                   Fixed(kPackage, 0x10000000)(s);
                   s.process_images.push_back({0x10001000, 0x5000, kSystem + "ZqHook.dll"});
                 },
                 487, "ZqCorvel.dll is fixed at 0x10000000, where ZqHook.dll lies"},
        LookCase{"AFixedPackageThatEndsWhereAModuleBegins",
                 [](FakeSystem& s) {
                   Fixed(kPackage, 0x10000000)(s);
                   s.process_images.push_back({0x10002000, 0x5000, kSystem + "ZqHook.dll"});
                 },
                 0, ""},
        LookCase{"AFixedPackageWhereNoImageLies", Fixed(kPackage, 0x30000000), 0, ""},
        LookCase{"APackageThatCanBeMovedFromTheToolsImage",
                 [](FakeSystem& s) { s.modules[kPackage].image_base = 0x400000; }, 0, ""},
        LookCase{"AFixedSiblingOnTheToolsImage",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"F"});
                   Fixed(kFolder + "ZqShared.dll", 0x400000)(s);
                 },
                 487, "ZqCorvel.dll needs ZqShared.dll, which is fixed at 0x00400000, where zqrenew.exe lies"},
        LookCase{"TheDamagedPackageItself",
                 [](FakeSystem& s) {
                   s.modules.erase(kPackage);
                   testing_support::PeLayout layout;
                   layout.imports = {{"ZqShared.dll", {"F"}}};
                   std::string bytes = testing_support::BuildPe(layout).bytes;
                   bytes.pop_back();  // cut short inside its section's raw data
                   s.files[kPackage].content = bytes;
                 },
                 193, "ZqCorvel.dll's image is damaged"},
        // A manifest's assembly whose folder the system does not tell is
        // taken as holding the DLL: all that is known.
        LookCase{"AnAssemblysFolderNotTold",
                 [](FakeSystem& s) {
                   FakeLoader::Module& package = s.modules[kPackage];
                   package.imports = {{"ZqRuntime.dll", {"ZqRuntimeValue"}}};
                   package.manifest = true;
                   package.assembly_dlls = {"ZqRuntime.dll"};
                   package.assembly_folder_untold = true;
                 },
                 0, ""},
        // An import whose DLL's name is empty: the loader finds no DLL.
        LookCase{"AnImportOfADllWithNoName",
                 [](FakeSystem& s) { s.modules[kPackage].imports = {{"", {"F"}}}; }, 126,
                 "ZqCorvel.dll imports a DLL whose name is empty"},
        LookCase{"ASiblingsImportOfADllWithNoName",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"F"}).imports = {{"", {"G"}}};
                 },
                 126, "ZqCorvel.dll needs ZqShared.dll, which imports a DLL whose name is empty"},
        // Bases a fixed image cannot have in this process, which is not
        // large-address-aware: in its first 128 KiB, off a multiple of
        // 64 KiB, on the shared user-data page, above 2 GB (VirtualQuery
        // answers 87).
        LookCase{"AFixedPackageAtZero", Fixed(kPackage, 0), 487,
                 "ZqCorvel.dll is fixed at 0x00000000, where this process can have no image"},
        LookCase{"AFixedPackageOffTheGranularity", Fixed(kPackage, 0x10001000), 487,
                 "ZqCorvel.dll is fixed at 0x10001000, where this process can have no image"},
        LookCase{"AFixedPackageOnTheSharedUserDataPage", Fixed(kPackage, 0x7FFE0000), 487,
                 "ZqCorvel.dll is fixed at 0x7FFE0000, where this process can have no image"},
        LookCase{"AFixedPackageAbove2GB", Fixed(kPackage, 0x90000000), 487,
                 "ZqCorvel.dll is fixed at 0x90000000, where this process can have no image"},
        LookCase{"AFixedPackageInTheFirst64KiBTheProcessHas", Fixed(kPackage, 0x10000), 487,
                 "ZqCorvel.dll is fixed at 0x00010000, where this process can have no image"},
        LookCase{"AFixedPackageAtTheLowestBase", Fixed(kPackage, 0x20000), 0, ""},
        LookCase{"AFixedPackageThatEndsAtTheSharedUserDataPage", Fixed(kPackage, 0x7FFD0000), 0, ""},
        LookCase{"AFixedSiblingAbove2GB",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                   Dll(s, kFolder + "ZqShared.dll", {"F"});
                   Fixed(kFolder + "ZqShared.dll", 0x90000000)(s);
                 },
                 487, "ZqCorvel.dll needs ZqShared.dll, which is fixed at 0x90000000, where this process can have no "
                      "image"},
        // An image that must move (the tool's image lies at its base) with
        // relocations the loader refuses, and with ones it applies.
        LookCase{"MovedWithSoundRelocations",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x400000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 12, {0x3004, 0x0000}); }),
                 0, ""},
        LookCase{"MovedWithABlockOutsideTheImage",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x400000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x80000, 12, {0x3004, 0x0000}); }),
                 193, "ZqCorvel.dll must move from 0x00400000, and the loader refuses its relocations"},
        LookCase{"MovedWithABlockOfSizeZero",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x400000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 0, {0x3004, 0x0000}); }),
                 193, "ZqCorvel.dll must move from 0x00400000, and the loader refuses its relocations"},
        LookCase{"MovedWithABlockPastTheDirectory",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x400000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 14, {0x3004, 0x0000}); }),
                 193, "ZqCorvel.dll must move from 0x00400000, and the loader refuses its relocations"},
        LookCase{"MovedWithAnUnknownType",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x400000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 12, {0x6004, 0x0000}); }),
                 193, "ZqCorvel.dll must move from 0x00400000, and the loader refuses its relocations"},
        // The system moves an image marked for it (ASLR), and one based
        // where the process can have no image.
        LookCase{"MovedByTheSystemWithAnUnknownType",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) {
                           Relocations(pe, 0x1000, 12, {0x6004, 0x0000});
                           pe.Put16(kOptional + 70, 0x0040);  // IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE
                         }),
                 193, "ZqCorvel.dll must move from 0x10000000, and the loader refuses its relocations"},
        LookCase{"MovedFromAbove2GBWithAnUnknownType",
                 Package([](testing_support::PeLayout& l) { l.image_base = 0x90000000; },
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 12, {0x6004, 0x0000}); }),
                 193, "ZqCorvel.dll must move from 0x90000000, and the loader refuses its relocations"},
        LookCase{"MovedFromAbove2GB", Package([](testing_support::PeLayout& l) { l.image_base = 0x90000000; },
                                             [](testing_support::BuiltPe&) {}),
                 0, ""},
        // Left where it asks to be, its relocations are never read.
        LookCase{"NotMovedWithAnUnknownType",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { Relocations(pe, 0x1000, 12, {0x6004, 0x0000}); }),
                 0, ""},
        // Larger than any free range of the process: 1 GiB of zeros, where
        // images lie every 512 MiB.
        LookCase{"LargerThanAnyFreeRange",
                 [](FakeSystem& s) {
                   Package([](testing_support::PeLayout&) {},
                           [](testing_support::BuiltPe& pe) { AddSection(pe, 0x40000000); })(s);
                   for (std::uintptr_t at = 0x20000000; at < 0x80000000u; at += 0x20000000) {
                     s.process_images.push_back({at, 0x10000, kSystem + "ZqHook.dll"});
                   }
                 },
                 8, "ZqCorvel.dll spans 0x40002000 bytes, more than any free range of this process"},
        LookCase{"LargeWhereTheProcessHasRoom",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { AddSection(pe, 0x40000000); }),
                 0, ""},
        // The code the loader runs at the load: its entry point, its TLS
        // callbacks.
        LookCase{"AnEntryPointOutsideTheImage",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { pe.Put32(kOptional + 16, 0x00F00000); }),
                 1114, "ZqCorvel.dll's entry point lies outside its image"},
        LookCase{"AnEntryPointInTheHeaders",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { pe.Put32(kOptional + 16, 0x100); }),
                 1114, "ZqCorvel.dll's entry point lies outside its code"},
        LookCase{"AnEntryPointInItsCode",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { pe.Put32(kOptional + 16, pe.Rva(pe.at["code"])); }),
                 0, ""},
        LookCase{"ATlsDirectoryOutsideTheImage",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { pe.Put32(kOptional + 96 + 8 * 9, 0x00F00000); }),
                 1114, "ZqCorvel.dll's TLS callbacks lie outside its image"},
        LookCase{"ATlsCallbacksArrayOutsideTheImage",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { Tls(pe, 0x00F00000, 0); }),
                 1114, "ZqCorvel.dll's TLS callbacks lie outside its image"},
        LookCase{"ATlsCallbackInASectionOfData",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) {
                           Tls(pe, kInTheArray, 0x2000);
                           AddSection(pe, 0x1000);
                         }),
                 1114, "ZqCorvel.dll's TLS callbacks lie outside its code"},
        LookCase{"ATlsCallbackInItsCode",
                 Package([](testing_support::PeLayout&) {},
                         [](testing_support::BuiltPe& pe) { Tls(pe, kInTheArray, pe.Rva(pe.at["code"])); }),
                 0, ""},
        LookCase{"ASiblingsEntryPointOutsideItsCode",
                 [](FakeSystem& s) {
                   s.modules[kPackage].imports = {{"ZqShared.dll", {"DllRegisterServer"}}};
                   Package([](testing_support::PeLayout&) {},
                           [](testing_support::BuiltPe& pe) { pe.Put32(kOptional + 16, 0x100); },
                           kFolder + "ZqShared.dll")(s);
                 },
                 1114, "ZqCorvel.dll needs ZqShared.dll, whose entry point lies outside its code"},
        // Forwards followed however many there are, to their end.
        LookCase{"FortyForwardsToAFunction",
                 [](FakeSystem& s) {
                   std::map<std::string, std::string> forwards;
                   for (int i = 1; i <= 40; ++i) forwards["F" + std::to_string(i)] = "AdvFwd.F" + std::to_string(i + 1);
                   Forwarding({{"F1", "AdvFwd.F2"}})(s);
                   Dll(s, kFolder + "AdvFwd.dll", {"F41"}).forwards = forwards;
                 },
                 0, ""},
        // A cycle is found once the walk has gone round it: the line ends
        // at a link it named before.
        LookCase{"ACycleOfThreeForwards",
                 Forwarding({{"F1", "AdvFwd.F2"}, {"F2", "AdvFwd.F3"}, {"F3", "AdvFwd.F1"}}), 127,
                 "ZqCorvel.dll needs F1 of AdvFwd.dll, forwarded to F2 of AdvFwd.dll, forwarded to F3 of AdvFwd.dll, "
                 "forwarded to F1 of AdvFwd.dll, forwarded to F2 of AdvFwd.dll, forwarded to F3 of AdvFwd.dll, "
                 "forwarded to F1 of AdvFwd.dll: the forwards run in a cycle"}),
    CaseName());

struct EntryCase {
  std::string name;
  std::function<void(FakeSystem&)> machine;
  std::uint32_t code;
  bool callable;
  std::string line;
};
ZQ_PRINT_CASE_NAME(EntryCase)

class EntryPointTest : public ::testing::TestWithParam<EntryCase> {};

// DllRegisterServer of a package that loads, as GetProcAddress finds it
// after the load: what the renewal's lookup fails with, or whether the
// code found can be called.
TEST_P(EntryPointTest, FindsTheEntryPointAsGetProcAddressFindsIt) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"});
  Dll(system, kSystem + "KERNEL32.dll", {"CreateFileA"});
  GetParam().machine(system);
  MissingPieceLine line;
  bool callable = false;
  std::uint32_t code = 0;
  {
    ImageFiles files(system);
    ASSERT_EQ(FindMissingPiece(system, files, kPackage, line), 0u) << line.view();
    code = FindEntryPoint(system, files, kPackage, "DllRegisterServer", line, &callable);
  }
  EXPECT_EQ(system.live_views(), 0);
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(callable, GetParam().callable);
  EXPECT_EQ(std::string(line.view()), GetParam().line);
}

// The package's export names, in this order, its DllRegisterServer's
// function changed by `damage` (its functions' table at the directory's
// end).
std::function<void(FakeSystem&)> Exporting(std::vector<std::string> names,
                                           std::function<void(testing_support::BuiltPe&)> damage =
                                               [](testing_support::BuiltPe&) {}) {
  return Package(
      [names](testing_support::PeLayout& l) {
        l.exports = names;
        l.exports_unsorted = true;
      },
      damage);
}

void DllRegisterServerAt(testing_support::BuiltPe& pe, std::uint32_t rva) { pe.Put32(pe.at["exports"] + 40, rva); }

INSTANTIATE_TEST_SUITE_P(
    Packages, EntryPointTest,
    ::testing::Values(
        EntryCase{"Exported", [](FakeSystem&) {}, 0, true, ""},
        EntryCase{"NotExported", [](FakeSystem& s) { s.modules[kPackage].exports = {{"DllUnregisterServer", 0}}; },
                  127, true, ""},
        // The loader's search by halves: from 0 to the last name, the middle
        // rounded down. Out of order, the first probe (index 0) sends it
        // below, where no name is left.
        EntryCase{"NamesOutOfOrder", Exporting({"DllUnregisterServer", "DllRegisterServer"}), 127, true, ""},
        EntryCase{"NamesOutOfOrderWhereTheFirstProbeMeetsIt",
                  Exporting({"DllRegisterServer", "DllUnregisterServer"}), 0, true, ""},
        EntryCase{"AFunctionAddressOf0",
                  Exporting({"DllRegisterServer"}, [](testing_support::BuiltPe& pe) { DllRegisterServerAt(pe, 0); }),
                  127, true, ""},
        EntryCase{"AFunctionOutsideTheImage",
                  Exporting({"DllRegisterServer"},
                            [](testing_support::BuiltPe& pe) { DllRegisterServerAt(pe, 0x00F00000); }),
                  0, false, "ZqCorvel.dll's DllRegisterServer lies outside its image: a call to it faults"},
        EntryCase{"AFunctionInTheHeaders",
                  Exporting({"DllRegisterServer"}, [](testing_support::BuiltPe& pe) { DllRegisterServerAt(pe, 0x40); }),
                  0, false, "ZqCorvel.dll's DllRegisterServer lies outside its code: a call to it faults"},
        EntryCase{"AFunctionInASectionOfData",
                  Exporting({"DllRegisterServer"},
                            [](testing_support::BuiltPe& pe) {
                              pe.Put32(kSection + 36, 0x40000040u);  // initialized data, readable
                            }),
                  0, false, "ZqCorvel.dll's DllRegisterServer lies outside its code: a call to it faults"},
        // Forwards, followed with the process's own search: the system
        // folder and the DLLs loaded, not the package's folder.
        EntryCase{"ForwardedToADllThatIsNowhere",
                  [](FakeSystem& s) { s.modules[kPackage].forwards = {{"DllRegisterServer", "ZqNowhere.F"}}; }, 126,
                  true, "ZqCorvel.dll exports DllRegisterServer, forwarded to ZqNowhere.dll, which is not found"},
        EntryCase{"ForwardedToASiblingItsLoadDoesNotMap",
                  [](FakeSystem& s) {
                    s.modules[kPackage].forwards = {{"DllRegisterServer", "ZqShared.F"}};
                    Dll(s, kFolder + "ZqShared.dll", {"F"});
                  },
                  126, true, "ZqCorvel.dll exports DllRegisterServer, forwarded to ZqShared.dll, which is not found"},
        EntryCase{"ForwardedToASiblingItImports",
                  [](FakeSystem& s) {
                    s.modules[kPackage].forwards = {{"DllRegisterServer", "ZqShared.F"}};
                    s.modules[kPackage].imports = {{"ZqShared.dll", {"F"}}};
                    Dll(s, kFolder + "ZqShared.dll", {"F"});
                  },
                  0, true, ""},
        EntryCase{"ForwardedToAFunctionKernel32Lacks",
                  [](FakeSystem& s) { s.modules[kPackage].forwards = {{"DllRegisterServer", "KERNEL32.ZqNoSuch"}}; },
                  127, true,
                  "ZqCorvel.dll exports DllRegisterServer, forwarded to ZqNoSuch of KERNEL32.dll: KERNEL32.dll does "
                  "not export it"},
        EntryCase{"ForwardedToAnOrdinalKernel32Lacks",
                  [](FakeSystem& s) { s.modules[kPackage].forwards = {{"DllRegisterServer", "KERNEL32.#900"}}; },
                  182, true,
                  "ZqCorvel.dll exports DllRegisterServer, forwarded to ordinal 900 of KERNEL32.dll: KERNEL32.dll "
                  "does not export it"},
        EntryCase{"ForwardedToATextWithNoDot",
                  [](FakeSystem& s) { s.modules[kPackage].forwards = {{"DllRegisterServer", "ZqNoDot"}}; }, 126, true,
                  "ZqCorvel.dll exports DllRegisterServer, forwarded to ZqNoDot.dll, which is not found"},
        EntryCase{"ForwardedToAFunctionKernel32Has",
                  [](FakeSystem& s) { s.modules[kPackage].forwards = {{"DllRegisterServer", "KERNEL32.CreateFileA"}}; },
                  0, true, ""},
        EntryCase{"ForwardedInACycle",
                  [](FakeSystem& s) {
                    s.modules[kPackage].forwards = {{"DllRegisterServer", "ZqCorvel.DllRegisterServer"}};
                  },
                  127, true,
                  "ZqCorvel.dll exports DllRegisterServer, forwarded to DllRegisterServer of ZqCorvel.dll: the "
                  "forwards run in a cycle"}),
    CaseName());

// Chains of any length, cycles of any size: each DLL mapped once, each
// walked once, and a missing piece named at the end of its chain.
TEST(DependenciesWalkTest, FortySiblingsThatAllImportEachOtherAreEachMappedOnce) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"});
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("ZqSib" + std::to_string(i) + ".dll");
  for (const std::string& name : names) {
    FakeLoader::Module& sibling = Dll(system, kFolder + name, {"Value"});
    // Each sibling imports the 39 others, which makes 1560 imports among them and 40 more from the
    // package, yet 40 mappings must do.
    for (const std::string& other : names) {
      if (other != name) sibling.imports[other] = {"Value"};
    }
    system.modules[kPackage].imports[name] = {"Value"};
  }
  EXPECT_EQ(Look(system).code, 0u);
  // Counted before the second Look, which starts with a new ImageFiles and maps the files again.
  for (const std::string& name : names) {
    EXPECT_EQ(testing_support::Count(system, "MapViewOfFile " + kFolder + name + " "), 1) << name;
  }
  // One missing behind them all: found, and named with the chain to it.
  system.modules[kFolder + names[39]].imports["ZqGone.dll"] = {"F"};
  const Outcome outcome = Look(system);
  EXPECT_EQ(outcome.code, 126u);
  // The chain runs from ZqSib0 into ZqSib1, so the walk goes down before it goes on to the
  // package's next import. Only the start is compared: a line has room for 640 characters, and
  // forty links of about 25 each would need some 1000.
  EXPECT_EQ(outcome.line.find("ZqCorvel.dll needs ZqSib0.dll, which needs ZqSib1.dll, which needs "), 0u)
      << outcome.line;
}

TEST(DependenciesWalkTest, AChainLongerThanAnyLimitIsFollowedToItsEnd) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"}).imports = {{"ZqD0.dll", {"F"}}};
  for (int i = 0; i < 12; ++i) {
    // The last round, i = 11, makes ZqD11.dll import ZqD12.dll, which is never created. The folder
    // in the expected line is therefore that of ZqD11.dll, the direct importer, not the package's.
    Dll(system, kFolder + "ZqD" + std::to_string(i) + ".dll", {"F"}).imports = {
        {"ZqD" + std::to_string(i + 1) + ".dll", {"F"}}};
  }
  const Outcome outcome = Look(system);
  EXPECT_EQ(outcome.code, 126u);
  EXPECT_EQ(outcome.line,
            "ZqCorvel.dll needs ZqD0.dll, which needs ZqD1.dll, which needs ZqD2.dll, which needs ZqD3.dll, which "
            "needs ZqD4.dll, which needs ZqD5.dll, which needs ZqD6.dll, which needs ZqD7.dll, which needs ZqD8.dll, "
            "which needs ZqD9.dll, which needs ZqD10.dll, which needs ZqD11.dll, which needs ZqD12.dll: not in "
            "ZqD11.dll's folder, the system folder or the assemblies its manifest names");
}

// Each package's walk looks through the DLLs it needs, whichever an earlier
// package's walk looked through.
TEST(DependenciesWalkTest, ADllWalkedForOnePackageIsWalkedForTheNext) {
  FakeSystem system;
  const std::string other = kFolder + "ZqBaldor.dll";
  Dll(system, kPackage).imports = {{"ZqShared.dll", {"F"}}};
  Dll(system, other).imports = {{"ZqShared.dll", {"F"}}};
  Dll(system, kFolder + "ZqShared.dll", {"F"}).imports = {{"ZqGone.dll", {"G"}}};
  ImageFiles files(system);
  MissingPieceLine line;
  EXPECT_EQ(FindMissingPiece(system, files, kPackage, line), 126u);
  EXPECT_EQ(FindMissingPiece(system, files, other, line), 126u);
  EXPECT_EQ(std::string(line.view()), "ZqBaldor.dll needs ZqShared.dll, which needs ZqGone.dll: not in ZqShared.dll's "
                                      "folder, the system folder or the assemblies its manifest names");
}

// Files that several packages share are mapped once for all of them.
TEST(DependenciesWalkTest, FilesAreMappedOnceAcrossPackages) {
  FakeSystem system;
  const std::string other = kFolder + "ZqBaldor.dll";
  Dll(system, kPackage).imports = {{"ZqShared.dll", {"F"}}};
  Dll(system, other).imports = {{"ZqShared.dll", {"F"}}};
  Dll(system, kFolder + "ZqShared.dll", {"F"});
  // Shared by both calls on purpose: the second call gets the entry that ImageFiles::Open kept
  // from the first, where a new object would map ZqShared.dll again.
  ImageFiles files(system);
  MissingPieceLine line;
  EXPECT_EQ(FindMissingPiece(system, files, kPackage, line), 0u);
  EXPECT_EQ(FindMissingPiece(system, files, other, line), 0u);
  EXPECT_EQ(testing_support::Count(system, "MapViewOfFile " + kFolder + "ZqShared.dll "), 1);
}

}  // namespace
}  // namespace zq
