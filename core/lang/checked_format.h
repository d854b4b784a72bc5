// A printf-style formatter for formats that come from data files (language
// strings): it substitutes only the arguments the call site supplies, each
// by its type, and writes every other conversion literally. A format can
// therefore never make the program read an argument that is not there.
//
// Conversions follow the Microsoft C runtime's wide functions: %s, %S, %ls,
// %hs and %ws take a text argument; %d %i take a number; %u %x %X %o take a
// number read as unsigned; %c %C take a number as a character. Flags
// (- + blank 0 #), width and precision work as usual; a width or precision
// of '*' takes a number argument. Length modifiers h, hh, l, w, I32 keep 32
// bits (h 16, hh 8); ll, I64, j, z, t use 64 bits. "%%" is a percent sign.
// A conversion whose argument is missing or of the other kind, and every
// other conversion (%n, %p, floating point ...), is copied as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace ox {

class FormatArg {
 public:
  enum class Kind { kText, kNumber };

  FormatArg(std::u16string_view text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const char16_t* text) : kind_(Kind::kText), text_(text ? text : u"") {}
  FormatArg(const std::u16string& text) : kind_(Kind::kText), text_(text) {}
#ifdef _WIN32
  FormatArg(const wchar_t* text)
      : kind_(Kind::kText),
        text_(text ? reinterpret_cast<const char16_t*>(text) : u"") {}
  FormatArg(const std::wstring& text)
      : kind_(Kind::kText),
        text_(reinterpret_cast<const char16_t*>(text.c_str()), text.size()) {}
#endif
  FormatArg(int v) : kind_(Kind::kNumber), number_(v) {}
  FormatArg(long v) : kind_(Kind::kNumber), number_(v) {}
  FormatArg(long long v) : kind_(Kind::kNumber), number_(v) {}
  FormatArg(unsigned v) : kind_(Kind::kNumber), number_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::kNumber), number_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : kind_(Kind::kNumber), number_(static_cast<int64_t>(v)) {}

  Kind kind() const { return kind_; }
  std::u16string_view text() const { return text_; }
  int64_t number() const { return number_; }

 private:
  Kind kind_;
  std::u16string_view text_;
  int64_t number_ = 0;
};

// Formats into a new text (no length limit; callers cut as they need).
std::u16string FormatChecked(std::u16string_view format, std::span<const FormatArg> args);
inline std::u16string FormatChecked(std::u16string_view format,
                                    std::initializer_list<FormatArg> args) {
  return FormatChecked(format, std::span<const FormatArg>(args.begin(), args.size()));
}

}  // namespace ox
