#include "system/plain_file.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/case_name.h"
#include "support/fake_system.h"
#include "system/owners.h"

namespace zq {
namespace {

const std::string kPath = "C:\\Temp\\HALSK.bat";

// The file at kPath on a machine the case arranges, opened as the tool
// opens a file it checks.
FileHandle OpenedOn(FakeSystem& system, const std::function<void(FakeSystem&)>& arrange) {
  system.files[kPath];
  arrange(system);
  return FileHandle(system, system.CreateFileA(kPath.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                               win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
}

struct PlainCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  bool plain;
};

class PlainFileTest : public testing::TestWithParam<PlainCase> {};
ZQ_PRINT_CASE_NAME(PlainCase)

TEST_P(PlainFileTest, TellsThePlainFileOfItsPathFromALink) {
  FakeSystem system;
  const FileHandle file = OpenedOn(system, GetParam().arrange);
  ASSERT_TRUE(file);
  EXPECT_EQ(IsPlainFileAt(system, file.get(), kPath), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainFileTest,
    testing::Values(
        PlainCase{"Plain", [](FakeSystem&) {}, true},
        PlainCase{"HardLink", [](FakeSystem& s) { s.files[kPath].links = 2; }, false},
        // Windows' symbolic links and junctions; Wine shows none.
        PlainCase{"ReparsePoint", [](FakeSystem& s) { s.files[kPath].reparse_point = true; }, false},
        // Wine's view of a Unix symbolic link: a plain file whose final path is elsewhere.
        PlainCase{"FinalPathElsewhere", [](FakeSystem& s) { s.final_paths[kPath] = "\\\\?\\C:\\WINDOWS\\win.ini"; },
                  false},
        PlainCase{"SameNameInAnotherFolder",
                  [](FakeSystem& s) { s.final_paths[kPath] = "\\\\?\\C:\\Temp\\x\\HALSK.bat"; }, false},
        PlainCase{"FolderCannotBeOpened", [](FakeSystem& s) { s.create_errors["C:\\Temp\\"] = 5; }, false},
        PlainCase{"FinalPathsDifferOnlyInCase", [](FakeSystem& s) { s.final_paths[kPath] = "\\\\?\\C:\\TEMP\\halsk.BAT"; },
                  true},
        // A volume that the mount manager does not name (a RAM disk): its
        // files have no DOS final path, and are plain all the same.
        PlainCase{"VolumeWithoutADosName", [](FakeSystem& s) { s.drives_unknown_to_mount_manager.insert('C'); },
                  true},
        PlainCase{"LinkOnAVolumeWithoutADosName",
                  [](FakeSystem& s) {
                    s.drives_unknown_to_mount_manager.insert('C');
                    s.final_paths[kPath] = "\\\\?\\C:\\WINDOWS\\win.ini";
                  },
                  false},
        // Windows Vista and Server 2008 count the NUL in the length the call
        // returns; Wine and later Windows do not.
        PlainCase{"LengthCountingTheNul", [](FakeSystem& s) { s.final_path_counts_nul = true; }, true},
        PlainCase{"LinkWhereTheLengthCountsTheNul",
                  [](FakeSystem& s) {
                    s.final_path_counts_nul = true;
                    s.final_paths[kPath] = "\\\\?\\C:\\Temp\\HALSK.bat.x";
                  },
                  false},
        // A file system that gives no name under the volume's device (Wine's
        // view of a Unix mount it was not told of): the DOS names are compared.
        PlainCase{"VolumeWithoutADeviceName", [](FakeSystem& s) { s.drives_without_nt_name.insert('C'); }, true},
        PlainCase{"LinkOnAVolumeWithoutADeviceName",
                  [](FakeSystem& s) {
                    s.drives_without_nt_name.insert('C');
                    s.final_paths[kPath] = "\\\\?\\C:\\WINDOWS\\win.ini";
                  },
                  false},
        PlainCase{"VolumeWithNeitherName",
                  [](FakeSystem& s) {
                    s.drives_without_nt_name.insert('C');
                    s.drives_unknown_to_mount_manager.insert('C');
                  },
                  false},
        // Windows XP has no GetFinalPathNameByHandleA: the attributes and the
        // number of names are all that can be checked.
        PlainCase{"WithoutTheFinalPathCall", [](FakeSystem& s) { s.has_final_path_call = false; }, true},
        PlainCase{"HardLinkWithoutTheFinalPathCall",
                  [](FakeSystem& s) {
                    s.has_final_path_call = false;
                    s.files[kPath].links = 2;
                  },
                  false}),
    CaseName());

// A link is told from a check that could not be made: a query that failed
// for another cause gives its own code, never the link's.
struct ProblemCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::uint32_t problem;
};

class PlainFileProblemTest : public testing::TestWithParam<ProblemCase> {};
ZQ_PRINT_CASE_NAME(ProblemCase)

TEST_P(PlainFileProblemTest, NamesALinkOrTheCodeOfTheFailedQuery) {
  FakeSystem system;
  const FileHandle file = OpenedOn(system, GetParam().arrange);
  ASSERT_TRUE(file);
  EXPECT_EQ(PlainFileProblem(system, file.get(), kPath), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainFileProblemTest,
    testing::Values(
        ProblemCase{"Plain", [](FakeSystem&) {}, 0},
        ProblemCase{"HardLink", [](FakeSystem& s) { s.files[kPath].links = 2; }, kLinkCode},
        ProblemCase{"FinalPathElsewhere", [](FakeSystem& s) { s.final_paths[kPath] = "\\\\?\\C:\\WINDOWS\\win.ini"; },
                    kLinkCode},
        // Over SMB, where the account may not read one of the path's
        // folders, both queries fail with 5: the file's, or its folder's.
        ProblemCase{"FileOnAShareDenied", [](FakeSystem& s) { s.final_path_errors[kPath] = 5; }, 5},
        ProblemCase{"FolderOnAShareDenied", [](FakeSystem& s) { s.final_path_errors["C:\\Temp\\"] = 5; }, 5},
        ProblemCase{"FolderCannotBeOpened", [](FakeSystem& s) { s.create_errors["C:\\Temp\\"] = 5; }, 5},
        // A folder gone from under the file has changed: a link's.
        ProblemCase{"FolderGone", [](FakeSystem& s) { s.create_errors["C:\\Temp\\"] = 3; }, kLinkCode},
        // A volume with neither name: the DOS query's code.
        ProblemCase{"VolumeWithNeitherName",
                    [](FakeSystem& s) {
                      s.drives_without_nt_name.insert('C');
                      s.drives_unknown_to_mount_manager.insert('C');
                    },
                    win::ERROR_PATH_NOT_FOUND},
        // A reparse point the system does not follow answers with the link's.
        ProblemCase{"QueryGivesTheLinksCode", [](FakeSystem& s) { s.final_path_errors[kPath] = kLinkCode; },
                    kLinkCode}),
    CaseName());

// The folder is opened for its final path and closed again.
TEST(PlainFileFolderTest, FolderIsOpenedWithBackupSemanticsAndClosed) {
  FakeSystem system;
  system.files[kPath];
  FileHandle file(system, system.CreateFileA(kPath.c_str(), win::GENERIC_READ, 0, win::OPEN_EXISTING, 0));
  EXPECT_TRUE(IsPlainFileAt(system, file.get(), kPath));
  EXPECT_TRUE(testing_support::Called(system, "CreateFileA C:\\Temp\\ 0x0 0x7 3 0x2000000"));
  EXPECT_TRUE(testing_support::Called(system, "CloseHandle C:\\Temp\\"));
  EXPECT_FALSE(system.IsOpen("C:\\Temp\\"));
  // Both final paths under the volume's device name: normalized (0), NT (2).
  EXPECT_EQ(testing_support::Count(system, "GetFinalPathNameByHandleA 32768 0x2"), 2);
}

// The file system keeps the name's case as the file was made (Été.log),
// the path given may differ in it (été.log): the same file, with
// CompareStringOrdinal and with Windows XP's upper-casing alike.
TEST(PlainFileFolderTest, NameThatDiffersInTheCaseOfALetterOutsideAsciiIsPlain) {
  const std::string given = "C:\\zl\\\xE9t\xE9.log";
  for (const bool xp : {false, true}) {
    SCOPED_TRACE(xp ? "Windows XP" : "Vista and later");
    FakeSystem system;
    system.has_compare_string_ordinal = !xp;
    system.files[given];
    system.final_paths[given] = "\\\\?\\C:\\zl\\\xC9t\xE9.log";
    FileHandle file(system, system.CreateFileA(given.c_str(), win::GENERIC_READ, 0, win::OPEN_EXISTING, 0));
    EXPECT_TRUE(IsPlainFileAt(system, file.get(), given));
    system.final_paths[given] = "\\\\?\\C:\\zl\\et\xE9.log";  // another name
    EXPECT_FALSE(IsPlainFileAt(system, file.get(), given));
  }
}

// A share: \\srv\share\ under the multiple UNC provider's device.
TEST(PlainFileFolderTest, FileOnAShareIsPlain) {
  FakeSystem system;
  const std::string path = "\\\\srv\\share\\HALSK.bat";
  system.files[path];
  system.drives_unknown_to_mount_manager.insert('C');
  FileHandle file(system, system.CreateFileA(path.c_str(), win::GENERIC_READ, 0, win::OPEN_EXISTING, 0));
  EXPECT_TRUE(IsPlainFileAt(system, file.get(), path));
}

}  // namespace
}  // namespace zq
