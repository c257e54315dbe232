// The console output channel: the screen when standard output is gone,
// nothing when neither is there, and a refused write that ends the run.
#include "console/console_output.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/console_line.h"
#include "support/fake_system.h"

namespace zq {
namespace {

std::string Xs(std::size_t n) { return std::string(n, 'x'); }

TEST(ConsoleOutputTest, FallsBackToTheConsoleScreen) {
  for (Handle std_output : {win::INVALID_HANDLE_VALUE, static_cast<Handle>(nullptr)}) {
    FakeSystem system;
    system.std_output = std_output;
    ConsoleOutput output(system);
    WriteMessage(output, "one");
    WriteMessage(output, "two");
    EXPECT_EQ(system.Stdout(), " one\r\n two\r\n");
    // The screen is opened once, at the first message, and used from then on.
    int opened = 0, written = 0;
    for (const std::string& call : system.calls) {
      opened += call.rfind("CreateFileA CONOUT$ 0xC0000000 0x3 3", 0) == 0;
      written += call == "WriteFile CONOUT$";
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(written, 2);
  }
}

TEST(ConsoleOutputTest, WithoutAnyOutputMessagesAreDropped) {
  FakeSystem system;
  system.std_output = win::INVALID_HANDLE_VALUE;
  system.conout_available = false;
  ConsoleOutput output(system);
  WriteMessage(output, "lost");
  WriteMessage(output, "lost too");
  EXPECT_TRUE(system.stdout_lines.empty());
  EXPECT_TRUE(system.stderr_text.empty());
}

TEST(ConsoleOutputTest, RefusedWriteEndsTheRunWithFatal38) {
  FakeSystem system;
  system.stdout_writes_before_failure = 1;
  system.system_texts[112] = "There is not enough space on the disk.\r\n";
  ConsoleOutput output(system);
  WriteMessage(output, "first");
  EXPECT_EQ(ExitOf([&] { ConsoleLine(output).AddText(Xs(100)).FinishLine(); }), std::optional<std::uint32_t>(38u));
  EXPECT_EQ(system.Stdout(), " first\r\n");
  EXPECT_EQ(system.stderr_text,
            "zqrenew: There is not enough space on the disk.\r\n"
            "zqrenew fatal error (38): error during write, unit -1, file CONOUT$\r\n");
}

}  // namespace
}  // namespace zq
