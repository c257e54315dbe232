/*
 * Runs ReportFatal against a FakeSystem and checks the exit status, the exact bytes on standard
 * error and, where order matters, the recorded system calls. ExitOf stands between the tests and
 * the end of the process: it runs the call and hands back the exit status, or nothing if the call
 * returned.
 */
#include "console/fatal_report.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "system/file_in_writing.h"

namespace zq {
namespace {

// Reports with a fixed unit and path, so the tests vary only the failure and the code. A report
// that returns is recorded as a test failure, and the 0 given back then differs from the numbers
// expected here.
std::uint32_t ExitCodeOf(FakeSystem& system, const FatalFailure& failure, std::optional<std::uint32_t> code) {
  const std::optional<std::uint32_t> status =
      ExitOf([&] { ReportFatal(system, failure, kBatchUnit, "C:\\T\\HALSK.bat", code); });
  if (!status) ADD_FAILURE() << "ReportFatal returned";
  return status.value_or(0);
}

TEST(FatalReportTest, MainLineOnly) {
  FakeSystem system;
  EXPECT_EQ(ExitCodeOf(system, kFileNotFound, std::nullopt), 29u);
  EXPECT_EQ(system.stderr_text, "zqrenew fatal error (29): file not found, unit 1, file C:\\T\\HALSK.bat\r\n");
  EXPECT_TRUE(system.stdout_lines.empty());
}

TEST(FatalReportTest, SystemTextComesFirst) {
  FakeSystem system;
  EXPECT_EQ(ExitCodeOf(system, kWriteError, 5), 38u);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: Access is denied.\r\n"
            "zqrenew fatal error (38): error during write, unit 1, file C:\\T\\HALSK.bat\r\n");
  EXPECT_EQ(system.calls.front(), "FormatMessageA 0x1200 5 0 1024");
}

// The fallback text has no line end of its own, so the main line follows on the same output line.
TEST(FatalReportTest, CodeWithoutTextRunsIntoTheMainLine) {
  FakeSystem system;
  ExitCodeOf(system, kCloseError, 9999);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: FormatMessage failed for sysmem message number 9999"
            "zqrenew fatal error (28): CLOSE error, unit 1, file C:\\T\\HALSK.bat\r\n");
}

// The report is joined from plain pieces and no format string is involved, so "%d" and "%s" must
// come out unchanged.
TEST(FatalReportTest, PercentInTheFileNameIsNotAPlaceholder) {
  FakeSystem system;
  ExitOf([&] { ReportFatal(system, kOpenFailure, kBatchUnit, "C:\\100%d\\%s.bat", std::nullopt); });
  EXPECT_EQ(system.stderr_text, "zqrenew fatal error (30): open failure, unit 1, file C:\\100%d\\%s.bat\r\n");
}

// However long the path, the line is written whole and ends with CR LF; so
// is the line for an argument the tool does not know.
TEST(FatalReportTest, LongPathIsNeverCut) {
  FakeSystem system;
  // The path has 30010 bytes, far above the 2048 that StandardErrorLine holds, so it takes the
  // direct write between two buffered parts; the comparison shows that their order is kept.
  const std::string path = "C:\\" + std::string(30000, 'p') + "\\zq.log";
  ExitOf([&] { ReportFatal(system, kLogNotOpened, kRunLogUnit, path, 3u); });
  EXPECT_EQ(system.stderr_text, "zqrenew: FormatMessage failed for sysmem message number 3"
                                "zqrenew fatal error (60): log file cannot be opened, unit 2, file " + path + "\r\n");
}

TEST(FatalReportTest, ClosesTheOpenFileBeforeTheEnd) {
  FakeSystem system;
  system.folders.insert("C:\\T\\");
  // The file stays open in `file` while the report runs, so closing it is left to the end of the
  // process.
  FileInWriting file(system, system.CreateFileA("C:\\T\\HALSK.bat", win::GENERIC_WRITE, 0, win::OPEN_ALWAYS, 0));
  ExitCodeOf(system, kWriteError, std::nullopt);
  // The index size() - 2 below needs at least two calls; an assertion stops the test before it
  // could wrap around.
  ASSERT_GE(system.calls.size(), 2u);
  EXPECT_EQ(system.calls[system.calls.size() - 2], "CloseHandle C:\\T\\HALSK.bat");
  EXPECT_EQ(system.calls.back(), "ExitProcess 38");
  // Emptied so that the last check sees only what reset() itself calls.
  system.calls.clear();
  EXPECT_TRUE(file.reset());  // already closed: not closed twice
  EXPECT_TRUE(system.calls.empty());
}

}  // namespace
}  // namespace zq
