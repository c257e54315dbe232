// A fixed-width text field: single-byte characters padded on the right with
// blanks. Pieces are joined at their exact lengths; what goes beyond the
// width is cut off and the rest of the field is filled with blanks.
#ifndef ZQRENEW_COMMON_TEXT_FIELD_H_
#define ZQRENEW_COMMON_TEXT_FIELD_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace zq {

// A text handed to the system ends with one NUL.
inline constexpr std::string_view kNul{"\0", 1};

// A text without its trailing blanks (and nothing else removed).
constexpr std::string_view TrimBlanks(std::string_view text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  return std::string_view(text.data(), length);
}

template <std::size_t Width>
class TextField {
 public:
  static constexpr std::size_t kWidth = Width;

  TextField() { Fill(0); }

  // Joins the pieces into the field. Returns the joined length before any cut,
  // so a caller can tell whether everything fitted.
  std::size_t Assign(std::initializer_list<std::string_view> pieces) {
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
      if (total < Width) {
        const std::size_t taken = piece.size() < Width - total ? piece.size() : Width - total;
        if (taken != 0) std::memcpy(chars_ + total, piece.data(), taken);
      }
      total += piece.size();
    }
    Fill(total < Width ? total : Width);
    return total;
  }

  // Keeps the first `length` characters and blanks the rest.
  void Keep(std::size_t length) { Fill(length < Width ? length : Width); }

  // The field without its trailing blanks (and nothing else removed).
  std::string_view Trimmed() const { return TrimBlanks(std::string_view(chars_, Width)); }

  char* data() { return chars_; }
  const char* data() const { return chars_; }

 private:
  void Fill(std::size_t from) { std::memset(chars_ + from, ' ', Width - from); }

  char chars_[Width];
};

// Text joined piece after piece at each piece's exact length, for messages
// and action phrases. Capacity is chosen to hold the longest; beyond it the
// text is cut, and says so: a caller for whom a cut text would name another
// thing (a command line, a path) checks cut().
template <std::size_t Capacity>
class JoinedText {
 public:
  JoinedText() = default;
  JoinedText(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) Append(piece);
  }

  JoinedText& Append(std::string_view piece) {
    const std::size_t taken = piece.size() < Capacity - length_ ? piece.size() : Capacity - length_;
    if (taken != 0) std::memcpy(chars_ + length_, piece.data(), taken);
    length_ += taken;
    cut_ = cut_ || taken < piece.size();
    return *this;
  }

  std::string_view view() const { return std::string_view(chars_, length_); }
  // Whether a piece did not fit whole.
  bool cut() const { return cut_; }

 private:
  char chars_[Capacity];
  std::size_t length_ = 0;
  bool cut_ = false;
};

// A number in decimal, as text: "-5", "3221225786".
class Decimal {
 public:
  explicit Decimal(std::int64_t value) : length_(static_cast<std::size_t>(
                                             std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view view() const { return std::string_view(digits_, length_); }

 private:
  char digits_[24];
  std::size_t length_;
};

// A number in hexadecimal, as text, upper case, with at least `digits`
// digits: "0xC0000005", "0x1234".
class Hexadecimal {
 public:
  Hexadecimal(std::uint32_t value, int digits) {
    char reversed[8];
    int count = 0;
    do {
      reversed[count++] = "0123456789ABCDEF"[value % 16];
      value /= 16;
    } while (value != 0 || count < digits);
    chars_[0] = '0';
    chars_[1] = 'x';
    length_ = 2;
    while (count > 0) chars_[length_++] = reversed[--count];
  }
  std::string_view view() const { return std::string_view(chars_, length_); }

 private:
  char chars_[10];
  std::size_t length_;
};

// The tool's path fields: the installation root, the TEMP folder, the
// package path.
using PathField = TextField<512>;

}  // namespace zq

#endif  // ZQRENEW_COMMON_TEXT_FIELD_H_
