// The seam's contract: what the logic reads of each call's answer (the sizes
// returned for a buffer too small and one large enough, the forms of final
// paths, the codes of a missing file, folder and drive, the lengths of
// system texts) is the same from the fake as from Win32System. The same
// cases run against both where the unit tests are built for Windows (under
// Wine off Windows), so that the fake cannot drift from the system. The
// seam's other parts have their cases beside this file, one file a part
// (files, registry, records, loader, processes, sync, console, environment).
//
// What no case can hold, call by call, and why:
// - ExitProcess ends the process that calls it, the test's own; so does
//   TerminateProcess of the tool's own process (GetCurrentProcess()), which
//   is held only for a child (processes_contract_test.cc).
// - ReadConsoleInputA's key events, and GetConsoleMode and SetConsoleMode on
//   a console, need a console, which the tests run by CTest under Wine have
//   none of: there the answers without one are held ("CONIN$" does not open,
//   6; a handle that is no console is refused, 6), the console's own on the
//   fake and where the tests have a console (Windows).
// - SetConsoleCtrlHandler's events: only the handler's adding and removal
//   are held. Nothing in the seam raises an event, and under Wine none but
//   Ctrl-C can be raised from outside (a signal to the process); the
//   log-off, shutdown, close and Ctrl-Break events are tested through the
//   seam.
// - ReportEventW's event itself: Wine keeps no event log to read back (it
//   writes the strings to its debug channel); the calls' answers are held.
// - LookupAccountSidA's wait on a domain controller that cannot be reached,
//   GetQueuedCompletionStatus's message lost, HeapAlloc's memory not had,
//   GetTimeZoneInformation's TIME_ZONE_ID_INVALID: no machine of the tests
//   can be brought to give them; they are the fake's scripts alone.
// - The activation contexts (CreateActCtxA, ActivateActCtx,
//   DeactivateActCtx, ReleaseActCtx, FindActCtxSectionStringA, QueryActCtxW)
//   need a DLL with a manifest (resource 24, 2) that names a private
//   assembly beside it, which the unit tests do not build: they are held
//   under Wine end to end, by /check against a renewal on such a package
//   (tests/e2e/test_check.py).
// - What older Windows answers (Windows XP: no GetFinalPathNameByHandleA
//   nor CompareStringOrdinal, ERROR_PROC_NOT_FOUND; Vista and Server 2008:
//   GetFinalPathNameByHandleA counting the NUL) is the fake's alone; Wine
//   and the Windows of the tests' CI answer as later Windows does.
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;
using testing_support::SameIgnoringCase;

// A relative name is made whole against the current folder; a buffer too
// small gives the size needed with the NUL, one large enough the length
// without it.
TEST_P(ContractTest, FullPathNameSizes) {
  const std::string expected = machine_->current_folder() + "x.txt";
  char small[4];
  EXPECT_EQ(system_.GetFullPathNameA("x.txt", sizeof small, small, nullptr), expected.size() + 1);
  char room[1024];
  ASSERT_EQ(system_.GetFullPathNameA("x.txt", sizeof room, room, nullptr), expected.size());
  EXPECT_TRUE(SameIgnoringCase(room, expected)) << room;
}

// A file's final path is "\\?\" and its whole path; a folder's has no final
// backslash; a buffer too small gives at least its own size (Windows counts
// the NUL, Wine does not: the logic reads only "at least the room").
TEST_P(ContractTest, FinalPathForms) {
  const std::string path = machine_->folder() + "final.txt";
  machine_->AddFile(path);
  FileHandle file(system_, system_.CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                               win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
  ASSERT_TRUE(file) << system_.GetLastError();
  char small[4];
  const std::uint32_t needed = system_.GetFinalPathNameByHandleA(file.get(), small, sizeof small, 0);
  char room[1024];
  const std::uint32_t n = system_.GetFinalPathNameByHandleA(file.get(), room, sizeof room, 0);
  ASSERT_GT(n, 0u);
  EXPECT_GE(needed, sizeof small);
  EXPECT_GE(needed, n);
  EXPECT_EQ(std::strlen(room), n);
  EXPECT_TRUE(SameIgnoringCase(room, "\\\\?\\" + path)) << room;

  FileHandle folder(system_, system_.CreateFileA(machine_->folder().c_str(), 0,
                                                 win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                                 win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS));
  ASSERT_TRUE(folder);
  const std::uint32_t m = system_.GetFinalPathNameByHandleA(folder.get(), room, sizeof room, 0);
  const std::string without_backslash = machine_->folder().substr(0, machine_->folder().size() - 1);
  EXPECT_TRUE(SameIgnoringCase(std::string(room, m), "\\\\?\\" + without_backslash)) << room;
}

// Under the volume's device name (VOLUME_NAME_NT) a file's final path is
// that of its folder, a backslash and its name, and names no drive: the
// plain-file check compares those two.
TEST_P(ContractTest, FinalPathUnderTheVolumeDevice) {
  const std::string path = machine_->folder() + "device.txt";
  machine_->AddFile(path);
  FileHandle file(system_, system_.CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                               win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
  ASSERT_TRUE(file) << system_.GetLastError();
  FileHandle folder(system_, system_.CreateFileA(machine_->folder().c_str(), 0,
                                                 win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                                 win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS));
  ASSERT_TRUE(folder);
  char file_room[1024];
  char folder_room[1024];
  const std::uint32_t n = system_.GetFinalPathNameByHandleA(file.get(), file_room, sizeof file_room,
                                                            win::FILE_NAME_NORMALIZED | win::VOLUME_NAME_NT);
  const std::uint32_t m = system_.GetFinalPathNameByHandleA(folder.get(), folder_room, sizeof folder_room,
                                                            win::FILE_NAME_NORMALIZED | win::VOLUME_NAME_NT);
  ASSERT_GT(n, 0u);
  ASSERT_GT(m, 0u);
  const std::string file_path(file_room, n);
  const std::string folder_path(folder_room, m);
  EXPECT_TRUE(SameIgnoringCase(file_path, folder_path + "\\device.txt")) << file_path << " " << folder_path;
  EXPECT_EQ(file_path.rfind("\\Device\\", 0), 0u) << file_path;
  // The folder's path after its drive, as it was opened.
  const std::string after_drive = path.substr(2);
  ASSERT_GE(file_path.size(), after_drive.size());
  EXPECT_TRUE(SameIgnoringCase(file_path.substr(file_path.size() - after_drive.size()), after_drive)) << file_path;
}

// What the batch's creation and the IDE folder's check report: 2 for a file
// missing from a folder that exists, 3 for a folder or drive that does not.
TEST_P(ContractTest, CodesOfWhatIsMissing) {
  const std::string missing_file = machine_->folder() + "missing.txt";
  const std::string in_missing_folder = machine_->folder() + "no-such-folder\\x.txt";
  const struct {
    std::string path;
    std::uint32_t disposition;
    std::uint32_t code;
  } cases[] = {{missing_file, win::OPEN_EXISTING, win::ERROR_FILE_NOT_FOUND},
               {in_missing_folder, win::OPEN_ALWAYS, win::ERROR_PATH_NOT_FOUND},
               {"Q:\\zq-no-such-drive\\x.txt", win::OPEN_ALWAYS, win::ERROR_PATH_NOT_FOUND}};
  for (const auto& c : cases) {
    EXPECT_EQ(system_.CreateFileA(c.path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, c.disposition, 0),
              win::INVALID_HANDLE_VALUE)
        << c.path;
    EXPECT_EQ(system_.GetLastError(), c.code) << c.path;
    EXPECT_EQ(system_.GetFileAttributesA(c.path.c_str()), win::INVALID_FILE_ATTRIBUTES) << c.path;
    EXPECT_EQ(system_.GetLastError(), c.code) << c.path;
  }
  const std::uint32_t attributes = system_.GetFileAttributesA(machine_->folder().c_str());
  ASSERT_NE(attributes, win::INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A system text comes back with its length, without the NUL, and ends with
// CR LF; a buffer too small gives 0 and 122; a code without a text 317.
TEST_P(ContractTest, SystemTextLengths) {
  constexpr std::uint32_t kFlags = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;
  char text[1024];
  const std::uint32_t n = system_.FormatMessageA(kFlags, nullptr, win::ERROR_FILE_NOT_FOUND, 0, text, sizeof text);
  ASSERT_GT(n, 2u);
  EXPECT_EQ(std::strlen(text), n);
  EXPECT_EQ(std::string(text + n - 2), "\r\n");
  char small[4];
  EXPECT_EQ(system_.FormatMessageA(kFlags, nullptr, win::ERROR_FILE_NOT_FOUND, 0, small, sizeof small), 0u);
  EXPECT_EQ(system_.GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  EXPECT_EQ(system_.FormatMessageA(kFlags, nullptr, 0x2000FFFFu, 0, text, sizeof text), 0u);
  EXPECT_EQ(system_.GetLastError(), 317u);  // ERROR_MR_MID_NOT_FOUND
}

// An event: a wait for one that is not set ends after its time; one set
// stays set for every wait with manual reset, and only until the first wait
// returns without (the watchdog's start and its end rely on both).
TEST_P(ContractTest, EventStates) {
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "reset by the wait");
    const KernelHandle event(system_, system_.CreateEventA(manual, false));
    ASSERT_TRUE(event);
    EXPECT_EQ(system_.WaitForSingleObject(event.get(), 0), win::WAIT_TIMEOUT);
    EXPECT_TRUE(system_.SetEvent(event.get()));
    EXPECT_EQ(system_.WaitForSingleObject(event.get(), 0), win::WAIT_OBJECT_0);
    EXPECT_EQ(system_.WaitForSingleObject(event.get(), 0), manual ? win::WAIT_OBJECT_0 : win::WAIT_TIMEOUT);
  }
}

// An environment variable: its length in units when it fits, the size
// needed with the NUL when it does not, 0 and 203 when it is not set.
TEST_P(ContractTest, EnvironmentVariableSizes) {
  machine_->SetVariable(u"ZQ_CONTRACT", u"caf\u00E9 \u65E5\u672C");
  char16_t small[4];
  EXPECT_EQ(system_.GetEnvironmentVariableW(u"ZQ_CONTRACT", small, 4), 8u);
  char16_t room[64];
  ASSERT_EQ(system_.GetEnvironmentVariableW(u"ZQ_CONTRACT", room, 64), 7u);
  EXPECT_EQ(std::u16string(room), u"caf\u00E9 \u65E5\u672C");
  EXPECT_EQ(system_.GetEnvironmentVariableW(u"ZQ_CONTRACT_UNSET", room, 64), 0u);
  EXPECT_EQ(system_.GetLastError(), 203u);  // ERROR_ENVVAR_NOT_FOUND
}

// The code pages: ANSI 1252 maps every byte, even one it leaves undefined
// (to the control of its value); a character that a code page lacks comes
// out as the default character, never a look-alike, and OEM says so; an
// output too small gives 0 and 122.
TEST_P(ContractTest, CodePageConversions) {
  char16_t wide[8];
  ASSERT_EQ(system_.MultiByteToWideChar(win::CP_ACP, win::MB_ERR_INVALID_CHARS, "\x80\x81\xE9", 3, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"\u20AC\u0081\u00E9");
  EXPECT_EQ(system_.MultiByteToWideChar(win::CP_ACP, win::MB_ERR_INVALID_CHARS, "abc", 3, wide, 2), 0);
  EXPECT_EQ(system_.GetLastError(), 122u);

  const char16_t euro[] = u"\u20AC\u00E9";
  char oem[8];
  bool used_default = false;
  ASSERT_EQ(system_.WideCharToMultiByte(win::CP_OEMCP, win::WC_NO_BEST_FIT_CHARS, euro, 2, oem, 8, nullptr,
                                        &used_default),
            2);
  EXPECT_TRUE(used_default);
  EXPECT_EQ(oem[0], '?');
  EXPECT_EQ(static_cast<unsigned char>(oem[1]), 0x82);  // é in OEM 437
  const char16_t fullwidth[] = u"\uFF54";
  char ansi[8];
  ASSERT_EQ(system_.WideCharToMultiByte(win::CP_ACP, win::WC_NO_BEST_FIT_CHARS, fullwidth, 1, ansi, 8, nullptr,
                                        nullptr),
            1);
  EXPECT_EQ(ansi[0], '?');
}

// The code pages' numbers, and UTF-8 (65001) as Windows converts it: é in
// two bytes, a byte that is no UTF-8 refused (1113). Windows also refuses
// WC_NO_BEST_FIT_CHARS with 65001 (1004) and a question whether a default
// character was used (87), both of which Wine accepts (measured): those
// rules are the fake's alone, and the unit tests of a UTF-8 machine rest on
// them.
TEST_P(ContractTest, CodePagesAndUtf8) {
  EXPECT_EQ(system_.GetACP(), 1252u);
  EXPECT_EQ(system_.GetOEMCP(), 437u);
  const char16_t e_acute[] = u"\u00E9";
  char bytes[8] = {};
  ASSERT_EQ(system_.WideCharToMultiByte(65001, 0, e_acute, 1, bytes, 8, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(bytes, 2), "\xC3\xA9");
  char16_t wide[8];
  EXPECT_EQ(system_.MultiByteToWideChar(65001, win::MB_ERR_INVALID_CHARS, "a\xC3", 2, wide, 8), 0);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_NO_UNICODE_TRANSLATION);
  ASSERT_EQ(system_.MultiByteToWideChar(65001, win::MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, wide, 8), 1);
  EXPECT_EQ(wide[0], u'\u00E9');
}

// Names as the file system compares them: without regard to case, ASCII
// or not, and ordinal (é is not e); Windows XP's upper-casing gives the
// same capitals.
TEST_P(ContractTest, NamesCompareAsTheFileSystemDoes) {
  const std::u16string ete = u"\u00C9t\u00E9.log";
  const std::u16string lower = u"\u00E9t\u00E9.log";
  const std::u16string plain = u"et\u00E9.log";
  EXPECT_EQ(system_.CompareStringOrdinal(ete.data(), static_cast<std::int32_t>(ete.size()), lower.data(),
                                         static_cast<std::int32_t>(lower.size()), true),
            2);
  EXPECT_NE(system_.CompareStringOrdinal(ete.data(), static_cast<std::int32_t>(ete.size()), lower.data(),
                                         static_cast<std::int32_t>(lower.size()), false),
            2);
  EXPECT_NE(system_.CompareStringOrdinal(plain.data(), static_cast<std::int32_t>(plain.size()), lower.data(),
                                         static_cast<std::int32_t>(lower.size()), true),
            2);
  std::u16string upper = u"m\u00FCller \u0436";
  EXPECT_EQ(system_.CharUpperBuffW(&upper[0], static_cast<std::uint32_t>(upper.size())), upper.size());
  EXPECT_EQ(upper, u"M\u00DCLLER \u0416");
}

// The process's heap gives memory and takes it back; the error mode set is
// the one the next call answers it replaced.
TEST_P(ContractTest, HeapAndErrorMode) {
  const Handle heap = system_.GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  void* const block = system_.HeapAlloc(heap, 0, 70000);
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[69999] = 'z';
  EXPECT_TRUE(system_.HeapFree(heap, 0, block));
  const std::uint32_t before = system_.SetErrorMode(win::SEM_FAILCRITICALERRORS | win::SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(system_.SetErrorMode(before), win::SEM_FAILCRITICALERRORS | win::SEM_NOOPENFILEERRORBOX);
}

// The system folder and the computer's name: a buffer too small gives the
// size needed with the NUL (the name's call fails with 111 and says it).
TEST_P(ContractTest, SystemFolderAndComputerNameSizes) {
  char small[4];
  const std::uint32_t needed = system_.GetSystemDirectoryA(small, sizeof small);
  char room[512];
  const std::uint32_t n = system_.GetSystemDirectoryA(room, sizeof room);
  ASSERT_GT(n, 3u);
  EXPECT_EQ(needed, n + 1);
  EXPECT_EQ(std::strlen(room), n);

  std::uint32_t size = 2;
  EXPECT_FALSE(system_.GetComputerNameA(small, &size));
  EXPECT_EQ(system_.GetLastError(), 111u);  // ERROR_BUFFER_OVERFLOW
  std::uint32_t full = sizeof room;
  ASSERT_TRUE(system_.GetComputerNameA(room, &full));
  EXPECT_EQ(size, full + 1);
  EXPECT_EQ(std::strlen(room), full);
}

// A named object lives exactly while a handle to it is open: made anew (0),
// found while one is open (183), made anew again once every handle is
// closed; made as the tool makes its own, its owner is Administrators. A
// fresh job has no process in it; a mutex can be released only once owned.
// (Wine agrees for a job only while no process is in it: it keeps a job's
// name while one lives.)
TEST_P(ContractTest, NamedObjectsLiveWhileAHandleIsOpen) {
  void* descriptor = nullptr;
  ASSERT_TRUE(system_.ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)",
                                                                           win::SDDL_REVISION_1, &descriptor));
  const SecurityAttributes security{descriptor, false};
  std::string folder = machine_->folder();
  folder.pop_back();
  const std::string base = "Global\\" + folder.substr(folder.rfind('\\') + 1);
  for (const bool job : {false, true}) {
    const std::string name = base + (job ? ".job" : ".mutex");
    const auto make = [&] {
      return job ? system_.CreateJobObjectA(&security, name.c_str())
                 : system_.CreateMutexA(&security, false, name.c_str());
    };
    KernelHandle first(system_, make());
    ASSERT_TRUE(first) << name;
    EXPECT_EQ(system_.GetLastError(), 0u) << name;
    {
      const KernelHandle second(system_, make());
      ASSERT_TRUE(second) << name;
      EXPECT_EQ(system_.GetLastError(), win::ERROR_ALREADY_EXISTS) << name;
      void* owner = nullptr;
      void* held = nullptr;
      ASSERT_EQ(system_.GetSecurityInfo(second.get(), win::SE_KERNEL_OBJECT, win::OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &held),
                0u);
      ASSERT_NE(owner, nullptr);
      EXPECT_TRUE(system_.IsWellKnownSid(owner, win::WinBuiltinAdministratorsSid)) << name;
      EXPECT_FALSE(system_.IsWellKnownSid(owner, win::WinLocalSystemSid)) << name;
      system_.LocalFree(held);
    }
    if (job) {
      JobObjectBasicAccountingInformation accounting;
      ASSERT_TRUE(system_.QueryInformationJobObject(first.get(), win::JobObjectBasicAccountingInformation,
                                                    &accounting));
      EXPECT_EQ(accounting.ActiveProcesses, 0u);
    } else {
      EXPECT_FALSE(system_.ReleaseMutex(first.get()));
      ASSERT_EQ(system_.WaitForSingleObject(first.get(), 0), win::WAIT_OBJECT_0);
      EXPECT_TRUE(system_.ReleaseMutex(first.get()));
    }
    first.reset();
    const KernelHandle again(system_, make());
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(system_.GetLastError(), 0u) << name;
  }
  system_.LocalFree(descriptor);
}

// The run's own user, as its token tells it, is a SID equal to itself and
// neither Administrators nor SYSTEM.
TEST_P(ContractTest, TokenUser) {
  Handle opened = nullptr;
  ASSERT_TRUE(system_.OpenProcessToken(system_.GetCurrentProcess(), win::TOKEN_QUERY, &opened));
  const KernelHandle token(system_, opened);
  alignas(8) unsigned char user[128];
  std::uint32_t length = 0;
  ASSERT_TRUE(system_.GetTokenInformation(token.get(), win::TokenUser, user, sizeof user, &length));
  EXPECT_LE(length, sizeof user);
  void* sid = nullptr;
  std::memcpy(&sid, user, sizeof sid);
  ASSERT_NE(sid, nullptr);
  EXPECT_TRUE(system_.EqualSid(sid, sid));
  EXPECT_FALSE(system_.IsWellKnownSid(sid, win::WinBuiltinAdministratorsSid));
  EXPECT_FALSE(system_.IsWellKnownSid(sid, win::WinLocalSystemSid));
}

// A file of no bytes opens and tells its size, but cannot be mapped
// (ERROR_FILE_INVALID): the loader cannot map such a DLL either.
TEST_P(ContractTest, AFileOfNoBytesCannotBeMapped) {
  const std::string path = machine_->folder() + "empty.dll";
  machine_->AddFile(path);
  FileHandle file(system_, system_.CreateFileA(path.c_str(), win::GENERIC_READ,
                                               win::FILE_SHARE_READ | win::FILE_SHARE_DELETE, win::OPEN_EXISTING,
                                               win::FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(file) << system_.GetLastError();
  std::uint64_t size = 1;
  ASSERT_TRUE(system_.GetFileSizeEx(file.get(), &size));
  EXPECT_EQ(size, 0u);
  KernelHandle mapping(system_, system_.CreateFileMappingA(file.get(), win::PAGE_READONLY, 0, 0));
  EXPECT_FALSE(mapping);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_INVALID);
}

// A DLL the process has loaded is found by its name, with its file's whole
// path; a name nothing loaded has is not (126).
TEST_P(ContractTest, LoadedModulesByName) {
  const Handle kernel = system_.GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  char file[520];
  const std::uint32_t length = system_.GetModuleFileNameA(kernel, file, sizeof file);
  ASSERT_GT(length, 13u);
  ASSERT_LT(length, sizeof file);
  EXPECT_TRUE(SameIgnoringCase(std::string(file + length - 13, 13), "\\kernel32.dll")) << file;
  EXPECT_EQ(system_.GetModuleHandleA("zq-nothing-loaded.dll"), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

// The worker's pipe: what is written is read in order, as much as is
// asked; a peek tells what waits without taking it; once its write end has
// closed, a read of what is left gives it, and the next read or peek fails
// with 109 (ERROR_BROKEN_PIPE), which is how the tool tells a worker that
// ended. Both ends are pipes; an inheritable end is made not.
TEST_P(ContractTest, PipeCarriesBytesInOrderAndTellsItsEnd) {
  const SecurityAttributes inheritable{nullptr, true};
  Handle ends[2] = {};
  ASSERT_TRUE(system_.CreatePipe(&ends[0], &ends[1], &inheritable)) << system_.GetLastError();
  KernelHandle read(system_, ends[0]);
  KernelHandle write(system_, ends[1]);
  EXPECT_EQ(system_.GetFileType(read.get()), win::FILE_TYPE_PIPE);
  EXPECT_EQ(system_.GetFileType(write.get()), win::FILE_TYPE_PIPE);
  EXPECT_TRUE(system_.SetHandleInformation(write.get(), win::HANDLE_FLAG_INHERIT, 0));
  std::uint32_t done = 0;
  ASSERT_TRUE(system_.WriteFile(write.get(), "hello", 5, &done));
  EXPECT_EQ(done, 5u);
  std::uint32_t waiting = 0;
  ASSERT_TRUE(system_.PeekNamedPipe(read.get(), &waiting));
  EXPECT_EQ(waiting, 5u);
  char bytes[16] = {};
  ASSERT_TRUE(system_.ReadFile(read.get(), bytes, 3, &done));
  EXPECT_EQ(std::string(bytes, done), "hel");
  // Its writer gone, what is left is still read; then the pipe is broken,
  // to a peek as to a read.
  write.reset();
  ASSERT_TRUE(system_.PeekNamedPipe(read.get(), &waiting));
  EXPECT_EQ(waiting, 2u);
  ASSERT_TRUE(system_.ReadFile(read.get(), bytes, sizeof bytes, &done));
  EXPECT_EQ(std::string(bytes, done), "lo");
  EXPECT_FALSE(system_.PeekNamedPipe(read.get(), &waiting));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_BROKEN_PIPE);
  EXPECT_FALSE(system_.ReadFile(read.get(), bytes, sizeof bytes, &done));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_BROKEN_PIPE);
}

// The process's own image, by its path in UTF-16: an executable's.
TEST_P(ContractTest, OwnImagePathInUtf16) {
  char16_t path[1024] = {};
  const std::uint32_t length = system_.GetModuleFileNameW(nullptr, path, 1024);
  ASSERT_GT(length, 4u);
  ASSERT_LT(length, 1024u);
  EXPECT_EQ(std::u16string(path + length - 4, 4), u".exe");
}

INSTANTIATE_TEST_SUITE_P(Systems, ContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
