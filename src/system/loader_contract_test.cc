// The seam's contract for the loader: a DLL loaded by its full path, its
// entry points found and called, what does not load and why, the search
// the tool narrows, and the API sets the system maps (see
// system_contract_test.cc).
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class LoaderContractTest : public ContractTest {
 protected:
  // The system folder's kernel32.dll by its full path, as a package is
  // loaded; on the fake, a module of that name that exports what the cases
  // call.
  std::string Kernel32() {
    char folder[260];
    const std::uint32_t n = system_.GetSystemDirectoryA(folder, sizeof folder);
    const std::string path = std::string(folder, n) + "\\kernel32.dll";
    if (FakeSystem* fake = machine_->fake()) {
      fake->modules[path].exports["GetCurrentProcessId"] = static_cast<std::int32_t>(fake->process_id);
    }
    return path;
  }
};

// Loaded by its full path, an export is found by its name and called with
// no arguments as a package's entry point is (GetCurrentProcessId takes
// none, as DllRegisterServer does); a name it does not export is not found
// (127); the module is let go of once.
TEST_P(LoaderContractTest, EntryPointsByNameAndTheirCall) {
  const std::string path = Kernel32();
  const Handle module = system_.LoadLibraryExA(path.c_str(), nullptr, win::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << system_.GetLastError();
  const EntryPoint entry = system_.GetProcAddress(module, "GetCurrentProcessId");
  ASSERT_NE(entry, nullptr);
  const std::uint32_t id = system_.GetCurrentProcessId();
  EXPECT_EQ(static_cast<std::uint32_t>(system_.CallEntryPoint(entry)), id);
  EXPECT_EQ(system_.GetProcAddress(module, "ZqNoSuchExport"), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(system_.FreeLibrary(module));
}

// A missing file is 126 however it is asked for; a file that is no PE image
// (here one of no bytes) is refused as an image (193) or as a file (1006),
// never loaded.
TEST_P(LoaderContractTest, WhatDoesNotLoad) {
  const std::string missing = machine_->folder() + "missing.dll";
  for (const std::uint32_t flags : {win::LOAD_WITH_ALTERED_SEARCH_PATH,
                                    win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32}) {
    EXPECT_EQ(system_.LoadLibraryExA(missing.c_str(), nullptr, flags), nullptr) << flags;
    EXPECT_EQ(system_.GetLastError(), win::ERROR_MOD_NOT_FOUND) << flags;
  }
  const std::string empty = machine_->folder() + "empty.dll";
  machine_->AddFile(empty);
  EXPECT_EQ(system_.LoadLibraryExA(empty.c_str(), nullptr, win::LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  const std::uint32_t code = system_.GetLastError();
  EXPECT_TRUE(code == win::ERROR_BAD_EXE_FORMAT || code == win::ERROR_FILE_INVALID) << code;
}

// The search the tool narrows before it loads anything: the system folder
// alone for what is loaded by name (where kernel32 has the call; Windows
// XP lacks it), and an empty DLL directory, which XP takes instead. Both
// are put back for the rest of the test process.
TEST_P(LoaderContractTest, TheSearchIsNarrowed) {
  EXPECT_TRUE(system_.SetDefaultDllDirectories(win::LOAD_LIBRARY_SEARCH_SYSTEM32)) << system_.GetLastError();
  EXPECT_TRUE(system_.SetDllDirectoryA(""));
  EXPECT_TRUE(system_.SetDllDirectoryA(nullptr));
  constexpr std::uint32_t kDefaultDirs = 0x1000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
  EXPECT_TRUE(system_.SetDefaultDllDirectories(kDefaultDirs));
}

// An API set the system maps is implemented, one nobody defines is not;
// where kernelbase lacks the call (before Windows 10) it tells nothing.
TEST_P(LoaderContractTest, ApiSetsTheSystemMaps) {
  if (FakeSystem* fake = machine_->fake()) fake->api_sets = std::set<std::string>{"api-ms-win-core-synch-l1-1-0"};
  bool implemented = false;
  if (!system_.IsApiSetImplemented("api-ms-win-core-synch-l1-1-0", &implemented)) {
    GTEST_SKIP() << "no IsApiSetImplemented here";
  }
  EXPECT_TRUE(implemented);
  implemented = true;
  EXPECT_TRUE(system_.IsApiSetImplemented("api-ms-win-zq-nothing-l1-1-0", &implemented));
  EXPECT_FALSE(implemented);
}

// The process's address space as the check of a fixed image reads it: the
// program's own image at 0x400000 (where MinGW's linker puts a program, the
// tool and this test alike), its module handle the allocation's base, which
// names the program's file; the first 64 KiB free; nothing at or above
// 0x7FFF0000, where a program's addresses end (87).
TEST_P(LoaderContractTest, TheAddressSpaceShowsTheProgramsImage) {
  constexpr std::uintptr_t kProgram = 0x400000;
  MemoryRegion region;
  ASSERT_TRUE(system_.VirtualQuery(kProgram + 0x1234, &region)) << system_.GetLastError();
  EXPECT_EQ(region.type, win::MEM_IMAGE);
  EXPECT_EQ(region.state, win::MEM_COMMIT);
  EXPECT_EQ(region.allocation_base, kProgram);
  EXPECT_LE(region.base, kProgram + 0x1234);
  EXPECT_GT(region.base + region.size, kProgram + 0x1234);
  EXPECT_EQ(region.base % 0x1000, 0u);
  char file[260];
  const std::uint32_t length =
      system_.GetModuleFileNameA(reinterpret_cast<Handle>(region.allocation_base), file, sizeof file);
  ASSERT_GT(length, 4u) << system_.GetLastError();
  EXPECT_EQ(std::string(file + length - 4, 4), ".exe");
  ASSERT_TRUE(system_.VirtualQuery(0x100, &region));
  EXPECT_EQ(region.state, win::MEM_FREE);
  EXPECT_EQ(region.base, 0u);
  EXPECT_GE(region.size, 0x10000u);
  EXPECT_FALSE(system_.VirtualQuery(0x7FFF0000, &region));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Systems, LoaderContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
