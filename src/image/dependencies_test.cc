#include "image/dependencies.h"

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

const std::string kFolder = "C:\\VS\\Quarv Vantrel\\ZqPackages\\";
const std::string kPackage = kFolder + "ZqCorvel.dll";
const std::string kSystem = "C:\\WINDOWS\\system32\\";

// A DLL in the fake: its file and the image it maps as.
FakeLoader::Module& Dll(FakeSystem& system, const std::string& path, std::vector<std::string> exports = {}) {
  system.files[path];
  FakeLoader::Module& module = system.modules[path];
  for (const std::string& name : exports) module.exports[name] = 0;
  return module;
}

struct Outcome {
  std::uint32_t code;
  std::string line;
};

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

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

class DependenciesTest : public ::testing::TestWithParam<LookCase> {};

// Each machine: what the loader would make of the package's load, and the
// line that names the piece.
TEST_P(DependenciesTest, FindsWhatTheLoaderWouldMiss) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"});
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
                 "ZqCorvel.dll needs F1 of AdvFwd.dll" + Repeated(", forwarded to F1 of AdvFwd.dll", 16) +
                     ", forwarded on more than 16 times"},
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
        LookCase{"AFixedPackageThatEndsWhereTheToolsImageBegins", Fixed(kPackage, 0x3FE000), 0, ""},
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
                 0, ""}),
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
    for (const std::string& other : names) {
      if (other != name) sibling.imports[other] = {"Value"};
    }
    system.modules[kPackage].imports[name] = {"Value"};
  }
  EXPECT_EQ(Look(system).code, 0u);
  for (const std::string& name : names) {
    EXPECT_EQ(testing_support::Count(system, "MapViewOfFile " + kFolder + name + " "), 1) << name;
  }
  // One missing behind them all: found, and named with the chain to it.
  system.modules[kFolder + names[39]].imports["ZqGone.dll"] = {"F"};
  const Outcome outcome = Look(system);
  EXPECT_EQ(outcome.code, 126u);
  EXPECT_EQ(outcome.line.find("ZqCorvel.dll needs ZqSib0.dll, which needs ZqSib1.dll, which needs "), 0u)
      << outcome.line;
}

TEST(DependenciesWalkTest, AChainLongerThanAnyLimitIsFollowedToItsEnd) {
  FakeSystem system;
  Dll(system, kPackage, {"DllRegisterServer"}).imports = {{"ZqD0.dll", {"F"}}};
  for (int i = 0; i < 12; ++i) {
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
  ImageFiles files(system);
  MissingPieceLine line;
  EXPECT_EQ(FindMissingPiece(system, files, kPackage, line), 0u);
  EXPECT_EQ(FindMissingPiece(system, files, other, line), 0u);
  EXPECT_EQ(testing_support::Count(system, "MapViewOfFile " + kFolder + "ZqShared.dll "), 1);
}

}  // namespace
}  // namespace zq
