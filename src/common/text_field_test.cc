// Fixed-width fields and joined texts: what fits, what is cut, and that a
// cut is told.
#include "common/text_field.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(TextFieldTest, FieldIsPaddedWithBlanksAndTellsTheLengthBeforeItsCut) {
  TextField<8> field;
  EXPECT_EQ(field.Assign({"C:\\", "VS"}), 5u);
  EXPECT_EQ(std::string_view(field.data(), 8), "C:\\VS   ");
  EXPECT_EQ(field.Trimmed(), "C:\\VS");
  EXPECT_EQ(field.Assign({"C:\\Program", " Files"}), 16u);
  EXPECT_EQ(field.Trimmed(), "C:\\Progr");
}

TEST(TextFieldTest, JoinedTextTellsACut) {
  JoinedText<8> fits({"abc", "defgh"});
  EXPECT_EQ(fits.view(), "abcdefgh");
  EXPECT_FALSE(fits.cut());
  JoinedText<8> cut({"abc", "defghi"});
  EXPECT_EQ(cut.view(), "abcdefgh");
  EXPECT_TRUE(cut.cut());
  cut.Append("");  // nothing more fits, and nothing was asked
  EXPECT_TRUE(cut.cut());
  JoinedText<4> empty;
  EXPECT_FALSE(empty.Append("").Append("abcd").cut());
  EXPECT_TRUE(empty.Append("e").cut());
}

}  // namespace
}  // namespace zq
