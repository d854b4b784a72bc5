/*
 * A printf-like formatter that checks every conversion against the kind of the argument it would
 * use. FormatChecked walks the format, copies plain text, parses each conversion into a Field and
 * hands it to EmitText or EmitNumber. A conversion without a fitting argument is written out as it
 * stands and uses up nothing, so a wrong or translated format cannot read arguments that do not
 * exist. Arguments are taken strictly in order, including those for '*'.
 */
#include "core/lang/checked_format.h"

namespace ox {
namespace {

// The parsed flags and sizes of one conversion. -1 means not given, which for the precision
// differs from 0.
struct Field {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;
  int precision = -1;
  int bits = 32;  // 8, 16, 32 or 64
};

void Pad(std::u16string& out, size_t n, char16_t c) { out.append(n, c); }

// The precision cuts the text first, then the width pads it: width 6 and precision 3 turn "abcdef"
// into three spaces and "abc". The zero flag has no effect on text.
void EmitText(std::u16string& out, const Field& field, std::u16string_view text) {
  if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision)) {
    text = text.substr(0, field.precision);
  }
  size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
  size_t fill = width > text.size() ? width - text.size() : 0;
  if (!field.left) Pad(out, fill, u' ');
  out.append(text);
  if (field.left) Pad(out, fill, u' ');
}

// raw is cut to field.bits before it is read as signed or unsigned: 200 with "%hhd" gives -56, 300
// with "%hhu" gives 44, and -1 with "%X" gives FFFFFFFF.
void EmitNumber(std::u16string& out, const Field& field, char16_t conv, int64_t raw) {
  bool is_signed = conv == u'd' || conv == u'i';
  uint64_t magnitude = 0;
  bool negative = false;
  // 64 bits are a case of their own because shifting a 64-bit value by 64 is undefined.
  uint64_t mask = field.bits == 64 ? ~0ull : ((1ull << field.bits) - 1);
  uint64_t u = static_cast<uint64_t>(raw) & mask;
  if (is_signed) {
    int64_t v;
    switch (field.bits) {
      case 8: v = static_cast<int8_t>(u); break;
      case 16: v = static_cast<int16_t>(u); break;
      case 32: v = static_cast<int32_t>(u); break;
      default: v = static_cast<int64_t>(u); break;
    }
    negative = v < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    magnitude = u;
  }
  unsigned base = (conv == u'x' || conv == u'X') ? 16 : conv == u'o' ? 8 : 10;
  const char16_t* digits = conv == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string body;
  // Digits are put in front, lowest first. Zero yields no digits here and is dealt with below.
  for (uint64_t m = magnitude; m; m /= base) body.insert(body.begin(), digits[m % base]);
  // The precision is the least number of digits: 42 with "%.5d" becomes 00042. Zero with precision
  // 0 stays empty, as in printf; without a precision it becomes "0".
  if (field.precision >= 0) {
    if (body.size() < static_cast<size_t>(field.precision)) {
      body.insert(0, field.precision - body.size(), u'0');
    }
  } else if (body.empty()) {
    body = u"0";
  }
  std::u16string prefix;
  if (is_signed) {
    if (negative) prefix = u"-";
    else if (field.plus) prefix = u"+";
    else if (field.space) prefix = u" ";
  } else if (field.alt && magnitude != 0) {
    // Zero gets no 0x. For octal the extra 0 counts as a digit, so 8 becomes 010, unless the
    // precision already put one in front.
    if (base == 16) prefix = conv == u'X' ? u"0X" : u"0x";
    else if (base == 8 && body[0] != u'0') body.insert(body.begin(), u'0');
  }
  size_t len = prefix.size() + body.size();
  size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
  size_t fill = width > len ? width - len : 0;
  if (field.left) {
    out += prefix;
    out += body;
    // Left alignment wins over the zero flag, as zeros on the right would change the number.
    Pad(out, fill, u' ');
  } else if (field.zero && field.precision < 0) {
    // The sign or 0x goes before the zeros: -42 with "%06d" becomes -00042. A given precision
    // turns zero filling off.
    out += prefix;
    Pad(out, fill, u'0');
    out += body;
  } else {
    Pad(out, fill, u' ');
    out += prefix;
    out += body;
  }
}

}  // namespace

std::u16string FormatChecked(std::u16string_view format, std::span<const FormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 16);
  size_t next = 0;  // next argument
  size_t i = 0;
  while (i < format.size()) {
    char16_t c = format[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out.push_back(u'%');
      i += 2;
      continue;
    }
    // Parse one conversion; on any mismatch it is written literally and no
    // argument is consumed.
    const size_t start = i;
    // arg runs ahead of next while '*' and the value are matched; next follows only once the
    // conversion is done, so a failure gives back the '*' arguments too.
    size_t arg = next;
    Field field;
    size_t j = i + 1;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%010d" means zero
    // filling and width 10.
    for (; j < format.size(); ++j) {
      char16_t f = format[j];
      if (f == u'-') field.left = true;
      else if (f == u'+') field.plus = true;
      else if (f == u' ') field.space = true;
      else if (f == u'0') field.zero = true;
      else if (f == u'#') field.alt = true;
      else break;
    }
    bool ok = true;
    // Fetches a '*' value. An argument that is missing or is text leaves value alone and makes the
    // whole conversion literal.
    auto take_number = [&](int* value) {
      if (arg < args.size() && args[arg].kind() == FormatArg::Kind::kNumber) {
        *value = static_cast<int>(args[arg].number());
        ++arg;
        return true;
      }
      return false;
    };
    if (j < format.size() && format[j] == u'*') {
      int w = 0;
      ok = take_number(&w);
      // A negative '*' width means left alignment: -8 is the same as "-8" in the format.
      if (w < 0) {
        field.left = true;
        w = -w;
      }
      field.width = w;
      ++j;
    } else {
      while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') {
        field.width = (field.width < 0 ? 0 : field.width) * 10 + (format[j] - u'0');
        // Held at 4096 after each digit, so a long run of digits can neither overflow int nor ask
        // for huge padding.
        if (field.width > 4096) field.width = 4096;
        ++j;
      }
    }
    if (ok && j < format.size() && format[j] == u'.') {
      ++j;
      // A dot with no digits means precision 0, not a missing one.
      field.precision = 0;
      if (j < format.size() && format[j] == u'*') {
        int p = 0;
        ok = take_number(&p);
        // A negative '*' precision counts as not given.
        field.precision = p < 0 ? -1 : p;
        ++j;
      } else {
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') {
          field.precision = field.precision * 10 + (format[j] - u'0');
          if (field.precision > 4096) field.precision = 4096;
          ++j;
        }
      }
    }
    // Length modifiers.
    std::u16string_view rest = format.substr(j < format.size() ? j : format.size());
    // Longer modifiers are tested before their own beginnings: I64 before I, hh before h, ll
    // before l. A single l leaves 32 bits, matching the size of long on Windows.
    if (rest.starts_with(u"I64")) { field.bits = 64; j += 3; }
    else if (rest.starts_with(u"I32")) { j += 3; }
    else if (rest.starts_with(u"hh")) { field.bits = 8; j += 2; }
    else if (rest.starts_with(u"ll")) { field.bits = 64; j += 2; }
    else if (!rest.empty() && rest[0] == u'h') { field.bits = 16; ++j; }
    else if (!rest.empty() && (rest[0] == u'l' || rest[0] == u'w')) { ++j; }
    else if (!rest.empty() && (rest[0] == u'j' || rest[0] == u'z' || rest[0] == u't' ||
                               rest[0] == u'I')) { field.bits = 64; ++j; }
    // Either a '*' had no number or the format ends inside the conversion. The text up to and
    // including the current character is copied, so a trailing "%5" appears as "%5".
    if (!ok || j >= format.size()) {
      out.append(format.substr(start, (j < format.size() ? j + 1 : format.size()) - start));
      i = j < format.size() ? j + 1 : format.size();
      continue;
    }
    char16_t conv = format[j];
    const size_t end = j + 1;
    bool done = false;
    switch (conv) {
      case u's':
      case u'S':
        // The modifiers h, l and w make no difference to text; only the kind of the argument
        // counts.
        if (arg < args.size() && args[arg].kind() == FormatArg::Kind::kText) {
          EmitText(out, field, args[arg].text());
          ++arg;
          done = true;
        }
        break;
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        if (arg < args.size() && args[arg].kind() == FormatArg::Kind::kNumber) {
          EmitNumber(out, field, conv, args[arg].number());
          ++arg;
          done = true;
        }
        break;
      case u'c':
      case u'C':
        if (arg < args.size() && args[arg].kind() == FormatArg::Kind::kNumber) {
          char16_t ch = static_cast<char16_t>(args[arg].number() & 0xFFFF);
          Field text_field = field;
          // The precision is dropped so that "%.0c" still writes its character; the width stays in
          // force.
          text_field.precision = -1;
          EmitText(out, text_field, std::u16string_view(&ch, 1));
          ++arg;
          done = true;
        }
        break;
      default:
        break;
    }
    if (done) {
      // The only place where arguments are used up, '*' values included.
      next = arg;
    } else {
      // next is unchanged, so the following conversion tries the same argument: "%d %s" with the
      // one text "a" gives "%d a".
      out.append(format.substr(start, end - start));
    }
    i = end;
  }
  return out;
}

}  // namespace ox
