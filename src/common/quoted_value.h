// A value of a key=value line that may hold a blank or a quote: in quotes,
// each quote inside doubled, so that a reader splits the line at the blanks
// outside quotes:   user="NT AUTHORITY\SYSTEM"   name="say ""hi"""
#ifndef ZQRENEW_COMMON_QUOTED_VALUE_H_
#define ZQRENEW_COMMON_QUOTED_VALUE_H_

#include <cstddef>
#include <string_view>

#include "common/text_field.h"

namespace zq {

template <std::size_t Capacity>
void AppendQuoted(JoinedText<Capacity>& line, std::string_view value) {
  line.Append("\"");
  for (const char& c : value) {
    line.Append(std::string_view(&c, 1));
    if (c == '"') line.Append("\"");
  }
  line.Append("\"");
}

// A value that holds neither a blank nor a quote as it stands, any other
// in quotes.
template <std::size_t Capacity>
void AppendValue(JoinedText<Capacity>& line, std::string_view value) {
  if (!value.empty() && value.find(' ') == std::string_view::npos && value.find('"') == std::string_view::npos) {
    line.Append(value);
  } else {
    AppendQuoted(line, value);
  }
}

}  // namespace zq

#endif  // ZQRENEW_COMMON_QUOTED_VALUE_H_
