#include "console/console_line.h"

namespace zq {

ConsoleLine& ConsoleLine::AddText(std::string_view text) {
  if (log_integer_) log_.Add(" ");
  log_.Add(text);
  log_integer_ = false;
  const bool was_fresh = columns_ == 0;
  const std::size_t room = kWidth - columns_;
  if (last_ == Last::kInteger && columns_ < kWidth) Place(' ');
  if (!was_fresh && text.size() > room) WriteOut();

  if (columns_ == 0) Place(' ');
  for (char byte : text) {
    if (columns_ == kWidth) {
      WriteOut();
      Place(' ');
    }
    Place(byte);
  }
  last_ = Last::kText;
  return *this;
}

ConsoleLine& ConsoleLine::AddInteger(std::int32_t value) {
  if (kWidth - columns_ < kIntegerWidth) WriteOut();

  char field[kIntegerWidth];
  std::size_t pos = kIntegerWidth;
  // Work on the magnitude as unsigned so that -2147483648 needs no care.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    field[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) field[--pos] = '-';
  while (pos > 0) field[--pos] = ' ';

  for (char byte : field) Place(byte);
  last_ = Last::kInteger;
  log_.Add(std::string_view(field, kIntegerWidth));
  log_integer_ = true;
  return *this;
}

void ConsoleLine::FinishLine() {
  if (columns_ == 0) Place(' ');
  // The log first, as before the console's last line: a console write that
  // never comes back (a pipe nobody reads) does not keep the message from
  // the log.
  output_.FinishLogLine(log_);
  WriteOut();
}

void ConsoleLine::WriteOut() {
  output_.WriteLine(bytes_, columns_);
  columns_ = 0;
  last_ = Last::kNone;
}

void WriteMessage(ConsoleOutput& output, std::string_view text) {
  ConsoleLine(output).AddText(text).FinishLine();
}

}  // namespace zq
