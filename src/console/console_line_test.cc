/*
 * Checks the layout rules of ConsoleLine by sending messages through a FakeSystem and reading back
 * the lines it captured. Layout is the common path: it feeds a list of text and integer items into
 * one ConsoleLine, finishes it and returns the raw lines, CR LF included. A table of worked cases
 * compares them byte for byte, while a random test checks only what must hold for any mix of
 * items. One test drives ConsoleLine directly, because the moment at which a line is written
 * cannot be seen in the finished result.
 */
#include "console/console_line.h"

#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/fake_system.h"

namespace zq {
namespace {

using Item = std::variant<std::string, std::int32_t>;

// The output lines (each with its CR LF) that one message of `items` gives.
std::vector<std::string> Layout(const std::vector<Item>& items) {
  // Everything is built anew for each call, so the captured lines belong to this message alone.
  // The order matters: the line keeps a reference to the output, which in turn works on the fake
  // system.
  FakeSystem system;
  ConsoleOutput output(system);
  ConsoleLine line(output);
  for (const Item& item : items) {
    // get_if gives null when the item holds the integer, so the std::get in the other branch
    // cannot throw.
    if (auto text = std::get_if<std::string>(&item)) {
      line.AddText(*text);
    } else {
      line.AddInteger(std::get<std::int32_t>(item));
    }
  }
  // The last line stays in the buffer until this call; without it a short message would give no
  // lines at all.
  line.FinishLine();
  return system.stdout_lines;
}

// The parentheses pick the count-and-character constructor; with braces the two arguments would be
// taken as a list of two characters.
std::string Blanks(std::size_t n) { return std::string(n, ' '); }
std::string Xs(std::size_t n, char c = 'x') { return std::string(n, c); }

// One row of the table. A CR LF that belongs to an item's own text stays in `lines`; only the one
// that ends the output line is left out, so a system text at the end of a message gives two in the
// output.
struct LayoutCase {
  const char* name;
  std::vector<Item> items;
  std::vector<std::string> lines;  // without CR LF
};

// These 32 bytes and the leading blank take 33 columns and leave room for 47. A root of 46 bytes
// and a backslash just fits, and one byte more moves the whole root to the next line.
const std::string kLabel = "Visual Studio 2005 installed at ";
// The CR LF counts as two ordinary bytes in the layout, so this text needs room for 44 columns,
// not 42.
const std::string kSystemText = Xs(42, 't') + "\r\n";  // 44 bytes, CR LF last

class LayoutTest : public testing::TestWithParam<LayoutCase> {};
ZQ_PRINT_CASE_NAME(LayoutCase)

TEST_P(LayoutTest, GivesExactlyTheseLines) {
  std::vector<std::string> expected;
  // Layout returns the lines as they were written, so the line end is added here rather than in
  // each row of the table.
  for (const std::string& line : GetParam().lines) expected.push_back(line + "\r\n");
  EXPECT_EQ(Layout(GetParam().items), expected);
}

// The status cases turn on a few columns: the leading blank and label take 34, the field 12, the
// separator 1 and " while " 7, which makes 54 and leaves 26. The phrase of 24 bytes stays, the one
// of 27 moves on. After an integer the room is measured before the separator is placed: with 53
// columns used, 27 bytes stay although the separator leaves space for only 26, and the last byte
// is cut off to a new line. At 80 columns there is no place for a separator.
INSTANTIATE_TEST_SUITE_P(
    WorkedLayouts, LayoutTest,
    testing::Values(
        LayoutCase{"Prompt", {std::string("Press any key to exit program")}, {" Press any key to exit program"}},
        LayoutCase{"SuccessLine",
                   {std::string("Successfully registered ZqBaldor.dll")},
                   {" Successfully registered ZqBaldor.dll"}},
        LayoutCase{"RootOf47SharesTheLine", {kLabel, Xs(46) + "\\"}, {" " + kLabel + Xs(46) + "\\"}},
        LayoutCase{"RootOf48MovesOn", {kLabel, Xs(47) + "\\"}, {" " + kLabel, " " + Xs(47) + "\\"}},
        LayoutCase{"RootOf100IsCutAt79", {kLabel, Xs(100)}, {" " + kLabel, " " + Xs(79), " " + Xs(21)}},
        LayoutCase{"SystemTextKeepsItsLineEnd",
                   {std::string("Error while "), std::string("opening VS2005 registry key"), std::string(": "),
                    kSystemText},
                   {" Error while opening VS2005 registry key: ", " " + kSystemText}},
        LayoutCase{"LongPhraseMovesAsAWhole",
                   {std::string("Error while "), "loading " + Xs(60), std::string(": "), kSystemText},
                   {" Error while ", " loading " + Xs(60) + ": ", " " + kSystemText}},
        LayoutCase{"SecondFormWidestStatus",
                   {std::string("Format message failed for status "), std::int32_t{-2147483648LL},
                    std::string(" while "), std::string("registering ZqBaldor.dll"),
                    std::string(": eror status = "), std::int32_t{317}},
                   {" Format message failed for status " + Blanks(1) + "-2147483648" + " " +
                        " while registering ZqBaldor.dll",
                    " : eror status = " + Blanks(9) + "317"}},
        LayoutCase{"SecondFormShortStatus",
                   {std::string("Format message failed for status "), std::int32_t{13}, std::string(" while "),
                    std::string("opening VS2005 registry key"), std::string(": eror status = "),
                    std::int32_t{317}},
                   {" Format message failed for status " + Blanks(10) + "13" + " " + " while ",
                    " opening VS2005 registry key: eror status = " + Blanks(9) + "317"}},
        // Edge cases of the rules.
        LayoutCase{"TextOf79FillsOneLine", {Xs(79)}, {" " + Xs(79)}},
        LayoutCase{"TextOf80TakesTwo", {Xs(80)}, {" " + Xs(79), " x"}},
        LayoutCase{"TextFillingTheRoomIsAppended", {Xs(40), Xs(39), std::string("y")}, {" " + Xs(79), " y"}},
        LayoutCase{"TextOfTheRoomAfterAnIntegerDoesNotMove",
                   // 1 + 40 + 12 = 53 columns, room 27; separator makes 54.
                   {Xs(40), std::int32_t{5}, Xs(27, 'y')},
                   {" " + Xs(40) + Blanks(11) + "5 " + Xs(26, 'y'), " y"}},
        LayoutCase{"LongerTextAfterAnIntegerLeavesTheSeparator",
                   {Xs(40), std::int32_t{5}, Xs(28, 'y')},
                   {" " + Xs(40) + Blanks(11) + "5 ", " " + Xs(28, 'y')}},
        LayoutCase{"IntegerEndingAtColumn80GetsNoSeparator",
                   {Xs(67), std::int32_t{5}, std::string("y")},
                   {" " + Xs(67) + Blanks(11) + "5", " y"}},
        LayoutCase{"IntegerWithoutRoomStartsTheLine",
                   {Xs(69), std::int32_t{-7}},
                   {" " + Xs(69), Blanks(10) + "-7"}},
        LayoutCase{"ZeroIsOneDigit", {std::int32_t{0}}, {Blanks(11) + "0"}},
        LayoutCase{"EmptyTextAlone", {std::string()}, {" "}},
        LayoutCase{"EmptyTextAfterIntegerStillPlacesSeparator",
                   {std::int32_t{1}, std::string(), std::string("z")},
                   {Blanks(11) + "1 z"}},
        LayoutCase{"NoItems", {}, {" "}},
        LayoutCase{"IntegersInARow",
                   {std::int32_t{1}, std::int32_t{2}},
                   {Blanks(11) + "1" + Blanks(11) + "2"}}),
    CaseName());

TEST(ConsoleLineTest, EachLineIsWrittenTheMomentItIsComplete) {
  FakeSystem system;
  ConsoleOutput output(system);
  ConsoleLine line(output);
  line.AddText(Xs(10));
  // Eleven columns are in use, which does not complete the line, so nothing may have reached the
  // system yet.
  EXPECT_TRUE(system.stdout_lines.empty());
  // The room left is 80 - 11 = 69, less than the 75 bytes of this text.
  line.AddText(Xs(75));  // moves on: the first line is complete
  ASSERT_EQ(system.stdout_lines.size(), 1u);
  EXPECT_EQ(system.stdout_lines[0], " " + Xs(10) + "\r\n");
  line.FinishLine();
  EXPECT_EQ(system.stdout_lines.size(), 2u);
}

// Any mix of items: every line fits 80 columns and begins with a blank, and
// the texts and integer fields come out whole and in order.
TEST(ConsoleLineTest, RandomMessagesKeepTheLayoutRules) {
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may give other values with another one.
  std::mt19937 random(20261218);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Item> items;
    std::string expected_stream;  // every byte placed, less blanks
    int count = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < count; ++i) {
      if (random() % 3 == 0) {
        // The cast spreads the values over the whole 32-bit range, so about half of them are
        // negative.
        auto value = static_cast<std::int32_t>(random());
        items.push_back(value);
        expected_stream += std::to_string(value);
      } else {
        std::string text;
        // The range takes in the empty text and texts of three pieces: 170 bytes are cut into 79,
        // 79 and 12.
        int length = std::uniform_int_distribution<int>(0, 170)(random);
        // Only letters are used, so each blank found in the output comes from the layout and can
        // be dropped before comparing.
        for (int k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 26);
        items.push_back(text);
        expected_stream += text;
      }
    }
    std::string stream;
    for (const std::string& line : Layout(items)) {
      // The shortest line is one blank with its CR LF, as a message without items gives.
      ASSERT_GE(line.size(), 3u);
      ASSERT_LE(line.size(), 82u) << line;
      ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
      // This holds for a line that starts with an integer too: the longest value has 11 characters
      // in a field of 12.
      ASSERT_EQ(line[0], ' ');
      for (char c : line.substr(0, line.size() - 2)) {
        if (c != ' ') stream += c;
      }
    }
    // Joining the lines puts cut texts together again, so a lost, doubled or misplaced byte shows
    // up here; the number of blanks is not checked.
    ASSERT_EQ(stream, expected_stream);
  }
}

TEST(ConsoleLineTest, IntegerFieldIsTwelveWideAndRightJustified) {
  // The smallest value is written as a long long and cast, since 2147483648 without its sign does
  // not fit in 32 bits.
  for (std::int32_t value : {0, 7, -1, 123456, 2147483647, std::int32_t{-2147483648LL}}) {
    std::vector<std::string> lines = Layout({value});
    std::string digits = std::to_string(value);
    ASSERT_EQ(lines.size(), 1u);
    // The field starts the line with no extra blank before it. The longest value, -2147483648, has
    // 11 characters and gets one blank, so the subtraction cannot go below zero.
    EXPECT_EQ(lines[0], Blanks(12 - digits.size()) + digits + "\r\n");
  }
}

}  // namespace
}  // namespace zq
