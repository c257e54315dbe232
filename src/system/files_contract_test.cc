// The seam's contract for files, their security and their handles: what the
// batch's and the log's creation read of each answer is the same from the
// fake as from Win32System (see system_contract_test.cc). Where Wine is
// kinder than Windows, the case says so and holds Windows' rule on the fake
// alone.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/owners.h"
#include "system/run_user.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

constexpr std::uint32_t kShareAll = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE;

class FilesContractTest : public ContractTest {
 protected:
  Handle Open(const std::string& path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition) {
    return system_.CreateFileA(path.c_str(), access, share, disposition, win::FILE_ATTRIBUTE_NORMAL);
  }
  // A file the case makes through the seam, deleted again at its end.
  std::string Made(const std::string& name) {
    const std::string path = machine_->folder() + name;
    made_.push_back(path);
    return path;
  }
  ~FilesContractTest() override {
    for (const std::string& path : made_) system_.DeleteFileA(path.c_str());
  }

 private:
  std::vector<std::string> made_;
};

// A handle closes once: a second close is refused with 6, as the value may
// name another object by then.
TEST_P(FilesContractTest, AHandleClosesOnce) {
  if (FakeSystem* fake = machine_->fake()) fake->bad_close_fails_the_test = false;  // closed on purpose
  const std::string path = machine_->folder() + "once.txt";
  machine_->AddFile(path);
  const Handle file = Open(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
  ASSERT_NE(file, win::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(system_.CloseHandle(file));
  EXPECT_FALSE(system_.CloseHandle(file));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);
}

// OPEN_ALWAYS tells a file that was there (183) from one it made (0);
// CREATE_NEW makes a file only where none is (80).
TEST_P(FilesContractTest, CreationTellsWhatWasThere) {
  const std::string path = Made("disposition.txt");
  {
    FileHandle made(system_, Open(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::OPEN_ALWAYS));
    ASSERT_TRUE(made);
    EXPECT_EQ(system_.GetLastError(), 0u);
  }
  {
    FileHandle again(system_, Open(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::OPEN_ALWAYS));
    ASSERT_TRUE(again);
    EXPECT_EQ(system_.GetLastError(), win::ERROR_ALREADY_EXISTS);
  }
  EXPECT_EQ(Open(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_NEW), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_EXISTS);
  const std::string fresh = Made("fresh.txt");
  FileHandle made(system_, Open(fresh, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_NEW));
  EXPECT_TRUE(made) << system_.GetLastError();
}

// A handle that shares reading only keeps every writer out (32) and lets
// readers in; a file held so cannot be deleted (32); a missing file or
// folder cannot be deleted (2, 3); a deleted file is gone.
TEST_P(FilesContractTest, SharingAndDeleting) {
  const std::string path = Made("shared.txt");
  {
    FileHandle lock(system_, Open(path, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_NEW));
    ASSERT_TRUE(lock);
    EXPECT_EQ(Open(path, win::FILE_APPEND_DATA, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(system_.GetLastError(), win::ERROR_SHARING_VIOLATION);
    FileHandle reader(system_, Open(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                                    win::OPEN_EXISTING));
    EXPECT_TRUE(reader) << system_.GetLastError();
    EXPECT_FALSE(system_.DeleteFileA(path.c_str()));
    EXPECT_EQ(system_.GetLastError(), win::ERROR_SHARING_VIOLATION);
  }
  EXPECT_TRUE(system_.DeleteFileA(path.c_str())) << system_.GetLastError();
  EXPECT_EQ(system_.GetFileAttributesA(path.c_str()), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(system_.DeleteFileA(path.c_str()));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(system_.DeleteFileA((machine_->folder() + "no-such-folder\\x.txt").c_str()));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

// What is written is read back, to its end (0 bytes then); a plain file has
// one name and is no folder or reparse point.
TEST_P(FilesContractTest, WrittenBytesReadBack) {
  const std::string path = Made("bytes.txt");
  {
    FileHandle file(system_, Open(path, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_NEW));
    ASSERT_TRUE(file);
    std::uint32_t written = 0;
    ASSERT_TRUE(system_.WriteFile(file.get(), "abc\r\n", 5, &written));
    EXPECT_EQ(written, 5u);
  }
  FileHandle file(system_, Open(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING));
  ASSERT_TRUE(file);
  char room[16];
  std::uint32_t got = 0;
  ASSERT_TRUE(system_.ReadFile(file.get(), room, sizeof room, &got));
  EXPECT_EQ(std::string(room, got), "abc\r\n");
  ASSERT_TRUE(system_.ReadFile(file.get(), room, sizeof room, &got));
  EXPECT_EQ(got, 0u);
  FileInformation information;
  ASSERT_TRUE(system_.GetFileInformationByHandle(file.get(), &information));
  EXPECT_EQ(information.nNumberOfLinks, 1u);
  EXPECT_EQ(information.dwFileAttributes & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT), 0u);
  const std::uint32_t attributes = system_.GetFileAttributesA(path.c_str());
  ASSERT_NE(attributes, win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(system_.GetFileAttributesA(machine_->folder().c_str()) & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The run's user's SID in its string form, and a file made with a
// descriptor that makes that user its owner with full access for it,
// Administrators and SYSTEM: the batch's. Windows refuses an owner that is
// neither the token's user nor a group of it that may own objects (1307);
// Wine does not check, so that rule is held on the fake alone, for a
// filtered administrator's token, which may not give Administrators.
TEST_P(FilesContractTest, FileMadeForTheRunsUser) {
  RunUserSid user;
  ASSERT_TRUE(LearnRunUserSid(system_, user));
  EXPECT_EQ(user.view().rfind("S-1-", 0), 0u) << user.view();
  const std::string sddl = "O:" + std::string(user.view()) + "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;" +
                           std::string(user.view()) + ")";
  const std::wstring wide(sddl.begin(), sddl.end());
  void* descriptor = nullptr;
  ASSERT_TRUE(
      system_.ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), win::SDDL_REVISION_1, &descriptor));
  LocalMemory held(system_, descriptor);
  const SecurityAttributes security{descriptor, false};
  const std::string path = Made("secured.txt");
  FileHandle file(system_, system_.CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                                               win::FILE_SHARE_READ, &security, win::CREATE_NEW,
                                               win::FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(file) << system_.GetLastError();

  if (FakeSystem* fake = machine_->fake()) {
    fake->owner_groups.clear();
    void* administrators = nullptr;
    ASSERT_TRUE(system_.ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;FA;;;BA)",
                                                                             win::SDDL_REVISION_1, &administrators));
    LocalMemory held_too(system_, administrators);
    const SecurityAttributes refused{administrators, false};
    const std::string other = Made("refused.txt");
    EXPECT_EQ(system_.CreateFileA(other.c_str(), win::GENERIC_WRITE, 0, &refused, win::CREATE_NEW,
                                  win::FILE_ATTRIBUTE_NORMAL),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(system_.GetLastError(), 1307u);  // ERROR_INVALID_OWNER
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, FilesContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
