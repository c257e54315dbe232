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

// A file deleted while a handle to it, which shares deleting, stays open
// (a virus scanner's): the deletion succeeds, and the name goes only with
// the last handle. Meanwhile Windows refuses a new file of the name with 5
// ("If a file cannot be deleted, its name cannot be reused"), and so does
// the fake; Wine says 80, and Windows 10 from 1903 on NTFS, which deletes
// with POSIX semantics, frees the name at once: on the real system each is
// taken. A folder opened as a file (no FILE_FLAG_BACKUP_SEMANTICS) is 5.
TEST_P(FilesContractTest, DeletedFileKeepsItsNameWhileAHandleIsOpen) {
  const std::string path = Made("pending.txt");
  {
    FileHandle held(system_, Open(path, win::GENERIC_READ, kShareAll, win::CREATE_NEW));
    ASSERT_TRUE(held) << system_.GetLastError();
    EXPECT_TRUE(system_.DeleteFileA(path.c_str())) << system_.GetLastError();
    FileHandle again(system_, Open(path, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_NEW));
    const std::uint32_t code = again ? 0 : system_.GetLastError();
    if (machine_->fake() != nullptr) {
      EXPECT_EQ(code, win::ERROR_ACCESS_DENIED);
      EXPECT_EQ(system_.GetFileAttributesA(path.c_str()), win::INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(system_.GetLastError(), win::ERROR_ACCESS_DENIED);
    } else {
      EXPECT_TRUE(code == win::ERROR_ACCESS_DENIED || code == win::ERROR_FILE_EXISTS || code == 0) << code;
    }
    if (again) system_.DeleteFileA(path.c_str());
  }
  EXPECT_EQ(system_.GetFileAttributesA(path.c_str()), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);

  std::string folder = machine_->folder();
  folder.pop_back();
  EXPECT_EQ(Open(folder, win::FILE_READ_ATTRIBUTES, kShareAll, win::OPEN_EXISTING), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_ACCESS_DENIED);
}

// A file deleted through a handle of its own, whatever its name names: a
// handle reopened from one that shares deleting, its disposition set, the
// name gone with the last handle. A first handle that shares no deleting
// keeps the reopening out (32); a handle without DELETE may not set it (5).
TEST_P(FilesContractTest, FileDeletedThroughItsOwnHandle) {
  const std::string path = Made("by-handle.txt");
  {
    FileHandle first(system_, Open(path, win::FILE_APPEND_DATA, kShareAll, win::OPEN_ALWAYS));
    ASSERT_TRUE(first) << system_.GetLastError();
    EXPECT_FALSE(system_.SetFileDispositionInfo(first.get(), true));
    EXPECT_EQ(system_.GetLastError(), win::ERROR_ACCESS_DENIED);
    FileHandle deleting(system_, system_.ReOpenFile(first.get(), win::DELETE, kShareAll, 0));
    ASSERT_TRUE(deleting) << system_.GetLastError();
    EXPECT_TRUE(system_.SetFileDispositionInfo(deleting.get(), true)) << system_.GetLastError();
  }
  EXPECT_EQ(system_.GetFileAttributesA(path.c_str()), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);

  const std::string kept = Made("kept.txt");
  FileHandle unshared(system_, Open(kept, win::FILE_APPEND_DATA, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                                    win::OPEN_ALWAYS));
  ASSERT_TRUE(unshared);
  EXPECT_EQ(system_.ReOpenFile(unshared.get(), win::DELETE, kShareAll, 0), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_SHARING_VIOLATION);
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

// The same attributes by a UTF-16 name, as the dependencies' search asks:
// a folder is one, a file is none, a missing file 2 and one in a missing
// folder 3.
TEST_P(FilesContractTest, AttributesByWideName) {
  const std::string path = machine_->folder() + "wide.dll";
  machine_->AddFile(path);
  const auto wide = [](const std::string& ansi) { return std::u16string(ansi.begin(), ansi.end()); };
  const std::uint32_t folder = system_.GetFileAttributesW(wide(machine_->folder()).c_str());
  ASSERT_NE(folder, win::INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(folder & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
  const std::uint32_t file = system_.GetFileAttributesW(wide(path).c_str());
  ASSERT_NE(file, win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(file & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(system_.GetFileAttributesW(wide(machine_->folder() + "missing.dll").c_str()), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(system_.GetFileAttributesW(wide(machine_->folder() + "no-such-folder\\x.dll").c_str()),
            win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

// A file's bytes mapped as data, as a DLL's image is read: the view holds
// them all and stays readable once the mapping's handle is closed; it is let
// go of once (a second time is refused: 487, ERROR_INVALID_ADDRESS).
TEST_P(FilesContractTest, FileMappedAsData) {
  const std::string path = Made("mapped.dll");
  const std::string bytes("MZ\x90\0\x03\0\0\0PE", 10);
  {
    FileHandle file(system_, Open(path, win::GENERIC_WRITE, 0, win::CREATE_NEW));
    ASSERT_TRUE(file);
    std::uint32_t written = 0;
    ASSERT_TRUE(system_.WriteFile(file.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written));
  }
  FileHandle file(system_, Open(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING));
  ASSERT_TRUE(file);
  std::uint64_t size = 0;
  ASSERT_TRUE(system_.GetFileSizeEx(file.get(), &size));
  EXPECT_EQ(size, bytes.size());
  KernelHandle mapping(system_, system_.CreateFileMappingA(file.get(), win::PAGE_READONLY, 0, 0));
  ASSERT_TRUE(mapping) << system_.GetLastError();
  const void* const view = system_.MapViewOfFile(mapping.get(), win::FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr) << system_.GetLastError();
  mapping.reset();
  EXPECT_EQ(std::string(static_cast<const char*>(view), bytes.size()), bytes);
  EXPECT_TRUE(system_.UnmapViewOfFile(view));
  EXPECT_FALSE(system_.UnmapViewOfFile(view));
  EXPECT_EQ(system_.GetLastError(), 487u);  // ERROR_INVALID_ADDRESS
}

// Whether the process may create a file in a folder, as the setup's check
// learns it: the folder's descriptor, refused for a buffer too small (122)
// with the size it needs; the process's token duplicated for impersonation,
// which a token not opened for it cannot be (5); the check, which only an
// impersonation token can take (1309), grants adding a file to the
// machine's own folder.
TEST_P(FilesContractTest, MayCreateInAFolder) {
  constexpr std::uint32_t kWhat =
      win::OWNER_SECURITY_INFORMATION | win::GROUP_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION;
  alignas(8) static unsigned char descriptor[8192];
  std::uint32_t needed = 0;
  EXPECT_FALSE(system_.GetFileSecurityA(machine_->folder().c_str(), kWhat, descriptor, 8, &needed));
  EXPECT_EQ(system_.GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  EXPECT_GT(needed, 8u);
  ASSERT_LE(needed, sizeof descriptor);
  ASSERT_TRUE(system_.GetFileSecurityA(machine_->folder().c_str(), kWhat, descriptor, needed, &needed))
      << system_.GetLastError();

  Handle query_only = nullptr;
  ASSERT_TRUE(system_.OpenProcessToken(system_.GetCurrentProcess(), win::TOKEN_QUERY, &query_only));
  const KernelHandle queried(system_, query_only);
  Handle refused = nullptr;
  EXPECT_FALSE(system_.DuplicateToken(queried.get(), win::SecurityImpersonation, &refused));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_ACCESS_DENIED);

  Handle opened = nullptr;
  ASSERT_TRUE(system_.OpenProcessToken(system_.GetCurrentProcess(), win::TOKEN_QUERY | win::TOKEN_DUPLICATE, &opened));
  const KernelHandle token(system_, opened);
  std::uint32_t granted = 0;
  bool allowed = false;
  EXPECT_FALSE(system_.AccessCheck(descriptor, token.get(), win::FILE_ADD_FILE, &granted, &allowed));
  EXPECT_EQ(system_.GetLastError(), 1309u);  // ERROR_NO_IMPERSONATION_TOKEN
  Handle made = nullptr;
  ASSERT_TRUE(system_.DuplicateToken(token.get(), win::SecurityImpersonation, &made)) << system_.GetLastError();
  const KernelHandle impersonation(system_, made);
  ASSERT_TRUE(system_.AccessCheck(descriptor, impersonation.get(), win::FILE_ADD_FILE, &granted, &allowed))
      << system_.GetLastError();
  EXPECT_TRUE(allowed);
  EXPECT_EQ(granted & win::FILE_ADD_FILE, win::FILE_ADD_FILE);
}

INSTANTIATE_TEST_SUITE_P(Systems, FilesContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
