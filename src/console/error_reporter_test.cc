#include "console/error_reporter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace zq {
namespace {

struct ErrorReporterTest : testing::Test {
  FakeSystem system;
  ConsoleOutput output{system};
  ErrorReporter reporter{output};
};

TEST_F(ErrorReporterTest, FirstFormShowsTheSystemTextWithItsLineEnd) {
  system.system_texts[13] = "The data is invalid.\r\n";
  reporter.ReportError("opening VS2005 registry key", 13);
  EXPECT_EQ(system.Stdout(), " Error while opening VS2005 registry key: The data is invalid.\r\n\r\n");
  // The lookup: system text as it stands, language 0, the 200-character buffer.
  EXPECT_EQ(system.calls.front(), "FormatMessageA 0x1200 13 0 200");
}

TEST_F(ErrorReporterTest, WithoutStatusTheLastErrorIsReadBeforeAnythingElse) {
  system.last_error = 126;
  system.system_texts[126] = "Module not found.\r\n";
  reporter.ReportError("loading C:\\VS\\Quarv Vantrel\\ZqPackages\\ZqBaldor.dll");
  ASSERT_GE(system.calls.size(), 2u);
  EXPECT_EQ(system.calls[0], "GetLastError");
  EXPECT_EQ(system.calls[1], "FormatMessageA 0x1200 126 0 200");
  EXPECT_EQ(system.Stdout(),
            " Error while loading C:\\VS\\Quarv Vantrel\\ZqPackages\\ZqBaldor.dll: \r\n"
            " Module not found.\r\n\r\n");
}

TEST_F(ErrorReporterTest, StatusZeroIsLookedUpLikeAnyOther) {
  system.system_texts[0] = "The operation completed successfully.\r\n";
  reporter.ReportError("", 0);
  EXPECT_EQ(system.Stdout(), " Error while : The operation completed successfully.\r\n\r\n");
}

TEST_F(ErrorReporterTest, SecondFormShowsBothCodesAsNumbers) {
  // A package's failure HRESULT, with its highest bit set and no text.
  reporter.ReportError("registering ZqBaldor.dll", static_cast<std::int32_t>(0x80040201u));
  EXPECT_EQ(system.Stdout(),
            " Format message failed for status  -2147220991  while registering ZqBaldor.dll\r\n"
            " : eror status =          317\r\n");
  EXPECT_EQ(system.calls.front(), "FormatMessageA 0x1200 2147746305 0 200");
}

TEST_F(ErrorReporterTest, SecondFormReadsTheLastErrorAfterTheEarlierItemsAreWritten) {
  // The first output line goes out before the last-error code is read.
  reporter.ReportError("opening VS2005 registry key", 1013);
  std::vector<std::string> tail(system.calls.end() - 3, system.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"WriteFile stdout", "GetLastError", "WriteFile stdout"}));
}

TEST_F(ErrorReporterTest, TextThatDoesNotFitTheBufferGivesTheSecondForm) {
  system.system_texts[50] = std::string(199, 'm') + "\n";  // 200 with its NUL: one too many
  reporter.ReportError("x", 50);
  EXPECT_EQ(system.Stdout(),
            " Format message failed for status           50  while x: eror status = \r\n"
            "         122\r\n");
}

TEST_F(ErrorReporterTest, TextWithAnInsertionMarkerComesOutAsItStands) {
  // A package file that is not a 32-bit DLL, as Windows words it.
  system.last_error = 193;
  system.system_texts[193] = "%1 is not a valid Win32 application.\r\n";
  reporter.ReportError("loading C:\\VS\\x.dll");
  EXPECT_EQ(system.Stdout(), " Error while loading C:\\VS\\x.dll: %1 is not a valid Win32 application.\r\n\r\n");
}

TEST_F(ErrorReporterTest, OnlyTheCharactersTheSystemWroteAreShown) {
  system.system_texts[7] = "Short.\r\n";
  reporter.ReportError("a", 7);
  system.stdout_lines.clear();
  system.system_texts[8] = "No.";
  reporter.ReportError("b", 8);  // the buffer still holds the longer text after "No."
  EXPECT_EQ(system.Stdout(), " Error while b: No.\r\n");
}

}  // namespace
}  // namespace zq
