/*
 * Turns what a user types for a box into checked values, and stored box data back into text for
 * display. Typed addresses run from CheckDirectAddress through TrimBlanks to ParseDottedIPv4,
 * while finder ids go through a hex blob. SortsBefore and InsertPosition keep a box list in order,
 * and BoxInfoValues fills the rows of an information list using the small formatters at the top.
 * The functions keep nothing between calls, so they can be called in any order.
 */
#include "core/ui/boxdlg/box_entry.h"

#include <cstdarg>
#include <cstdio>
#include <cwctype>

#include "core/lang/checked_format.h"
#include "core/values/value_texts.h"

namespace ox::boxdlg {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsAddressChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'-' || c == u'_';
}

// ASCII letters are folded by hand so that they don't depend on the C locale; other characters go
// through towlower, which does.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0x80) return c;
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

// Compares code unit by code unit, not by language rules. When one text is the start of the other,
// the shorter comes first: "box" before "Box 2".
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Widens each char by value, so it suits 7-bit text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// For short values only: vsnprintf cuts the result at 63 characters to fit the buffer.
std::u16string Printf(const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return Ascii(buffer);
}

std::u16string Dotted(uint32_t address) {
  return Printf("%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                address & 255);
}

std::u16string YesNo(uint32_t value) { return value ? u"Yes" : u"No"; }

// A zero-ended narrow field of at most size bytes.
std::string Narrow(const uint8_t* field, size_t size) {
  // A field that is completely full has no ending zero, so size must stop the scan too.
  size_t n = 0;
  while (n < size && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// Accepts exactly 16 bytes, or no id at all when direct is set. *out is written only on success
// and *errorKey only on failure.
bool ParseFinderId(std::u16string_view text, bool direct, ByteBlob* out, const char** errorKey) {
  ByteBlob id;
  id.FromHexString(text);
  if (id.size() == 16 || (id.empty() && direct)) {
    *out = id;
    return true;
  }
  *errorKey = direct ? "ids.err.binid.empty" : "ids.err.binid";
  return false;
}

// Brings an id into the blob's own hex layout by a round trip. The length isn't checked, so a
// partly typed id passes through as well.
std::u16string GroupFinderId(std::u16string_view text) {
  ByteBlob id;
  id.FromHexString(text);
  return id.ToHexString();
}

std::optional<uint32_t> ParseDottedIPv4(std::u16string_view text) {
  uint64_t parts[4] = {};
  int count = 0;
  size_t i = 0;
  if (text.empty()) return std::nullopt;
  while (true) {
    if (count == 4 || i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    int base = 10;
    size_t start = i;
    if (text[i] == u'0') {
      base = 8;
      ++i;
      if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) base = 16, ++i;
    }
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
      const char16_t c = text[i];
      int d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else break;
      // Digits are read as hex first and then held against the base, so "08" and "1a" are both
      // refused.
      if (d >= base) return std::nullopt;
      value = value * base + d;
      // Checked after each digit, so that a long run of digits can't overflow the 64-bit value.
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // A lone "0" has its only digit consumed as the octal prefix and is valid; "0x" with nothing
    // after it is not.
    if (digits == 0 && !(base == 8 && i == start + 1)) return std::nullopt;
    parts[count++] = value;
    if (i == text.size()) break;
    if (text[i] != u'.') return std::nullopt;
    ++i;
  }
  // Limit of the last part by part count: 32 bits when it stands alone, then 24, 16 and 8.
  static const uint64_t kLastMax[] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
  for (int p = 0; p < count - 1; ++p)
    if (parts[p] > 255) return std::nullopt;
  if (parts[count - 1] > kLastMax[count - 1]) return std::nullopt;
  uint32_t address = 0;
  for (int p = 0; p < count - 1; ++p) address |= static_cast<uint32_t>(parts[p]) << (24 - 8 * p);
  return address | static_cast<uint32_t>(parts[count - 1]);
}

// Works on the trimmed text. Mode 1 means ParseDottedIPv4 could read it and ipv4 is set; other
// text made of allowed characters gets mode 2 and is not looked up here. A colon isn't allowed, so
// a port can't be part of the text.
AddressCheck CheckDirectAddress(std::u16string_view text) {
  AddressCheck check;
  check.address = TrimBlanks(text);
  if (check.address.empty()) {
    check.kind = AddressCheck::kEmpty;
    return check;
  }
  for (size_t i = 0; i < check.address.size(); ++i) {
    if (!IsAddressChar(check.address[i])) {
      check.kind = AddressCheck::kInvalidChar;
      // Counted from 1 within the trimmed text: " ab:c" reports 3.
      check.position = static_cast<int>(i) + 1;
      return check;
    }
  }
  if (std::optional<uint32_t> dotted = ParseDottedIPv4(check.address)) {
    check.mode = 1;
    check.ipv4 = *dotted;
  } else {
    check.mode = 2;
  }
  return check;
}

// Found boxes come before the others, and names decide within each group. Equal keys give false
// both ways, as a strict ordering needs.
bool SortsBefore(const BoxSortKey& a, const BoxSortKey& b) {
  if (a.found != b.found) return a.found;
  return CompareNoCase(a.name, b.name) < 0;
}

// Expects items to be in SortsBefore order already. The new entry goes in front of an equal one,
// and also in front of the first item without a key, which ends the search.
size_t InsertPosition(const std::vector<std::optional<BoxSortKey>>& items, const BoxSortKey& key) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i] || !SortsBefore(*items[i], key)) return i;
  return items.size();
}

// The result equals the two lowest bits of flags; higher bits are ignored, so 0x07 gives 3.
int OverlayIndex(uint32_t flags) {
  const bool found = flags & 0x01, stored = flags & 0x02;
  return found && stored ? 3 : found ? 1 : stored ? 2 : 0;
}

// Splits parts at each bar and keeps empty pieces, so "a||c" yields three and an empty text yields
// one.
std::u16string FormatConflictInfo(std::u16string_view format, std::u16string_view parts) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  while (true) {
    const size_t bar = parts.find(u'|', start);
    pieces.emplace_back(parts.substr(start, bar == std::u16string_view::npos ? bar : bar - start));
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
  // Only "%s" takes a part: every other conversion of the format is written
  // out as a literal "%%" first, so that it can take nothing.
  std::u16string safe;
  size_t wanted = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      safe.push_back(format[i]);
    } else if (i + 1 < format.size() && format[i + 1] == u's') {
      safe += u"%s";
      ++wanted, ++i;
    } else if (i + 1 < format.size() && format[i + 1] == u'%') {
      safe += u"%%";
      ++i;
    } else {
      // Only the percent sign is consumed; the next pass copies what follows, so "%d" becomes
      // "%%d".
      safe += u"%%";
    }
  }
  // Missing pieces become empty texts, so that each "%s" has an argument.
  if (pieces.size() < wanted) pieces.resize(wanted);
  std::vector<FormatArg> args(pieces.begin(), pieces.end());
  return FormatChecked(safe, std::span<const FormatArg>(args.data(), args.size()));
}

// The capacity includes the ending zero, the returned count doesn't: "abcdef" into 4 stores "abc"
// and returns 3. With no buffer or no room nothing is written.
size_t CopyToBuffer(std::u16string_view text, char16_t* buffer, int capacity) {
  if (!buffer || capacity < 1) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return n;
}

// Strips spaces and tabs only; line breaks stay. Text that is all blank gives an empty string.
std::u16string TrimBlanks(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

// The index is the row number, so kInfoRowCount must be at least 51. Rows not set here, such as 0,
// 9 and 11, stay empty.
std::vector<std::u16string> BoxInfoValues(const BoxConfig& c, const InfoTextSources& texts) {
  std::vector<std::u16string> v(kInfoRowCount);
  // Without a converter from the caller, the bytes are widened one by one.
  auto widen = [&](std::string_view s) { return texts.widen ? texts.widen(s) : Ascii(std::string(s)); };
  v[1] = c.boxId.ToHexString();
  v[2] = c.mac.FormatHex(u"", u':');
  v[3] = u"\"" + c.name + u"\"";
  v[4] = Printf("%02X:%02X:%02X", c.productSignature[0], c.productSignature[1],
                c.productSignature[2]);
  v[5] = Printf("%d.%d.%d", c.hardwareVersion[0], c.hardwareVersion[1], c.hardwareVersion[2]);
  v[6] = Printf("%d", c.irBlasterVersion);
  v[7] = Printf("%d.%d.%d", c.firmwareVersion[0], c.firmwareVersion[1], c.firmwareVersion[2]);
  v[8] = widen(c.firmwareDate);
  v[10] = Printf("%08X", c.sessionFlags);
  v[12] = texts.ipTypeText ? texts.ipTypeText(c.ipType) : Printf("%u", c.ipType);
  v[13] = Dotted(c.ipAddress);
  v[14] = Dotted(c.subnetMask);
  v[15] = Dotted(c.gateway);
  v[16] = Printf("%d", static_cast<int>(c.port));
  v[17] = Dotted(c.lastConflictedIp);
  v[18] = Dotted(c.routerAddress) + Printf(":%d", c.routerPort);
  v[19] = widen(Narrow(reinterpret_cast<const uint8_t*>(c.upnpUri), sizeof c.upnpUri));
  v[21] = YesNo(c.wanAccess);
  v[22] = YesNo(c.remoteConfiguration);
  v[23] = Dotted(c.serverAddress);
  v[24] = Printf("%d", static_cast<int>(c.serverPort));
  v[25] = YesNo(c.registerEnabled);
  v[26] = Printf("%d", static_cast<int>(c.registrationPeriod));
  v[27] = YesNo(c.pingEnabled);
  v[28] = Printf("%d", static_cast<int>(c.pingPeriod));
  const int count = c.GetInputCount();
  v[30] = Printf("%d", count);
  for (int i = 0; i < count && i < kMaxInputs; ++i)
    v[31] += Ascii(AvInputTypeName(c.GetInput(i).inputType())) + u", ";
  v[33] = Printf("%d", static_cast<int>(c.currentInput));
  // A current input outside the count falls back to slot 0, while row 33 still shows the stored
  // number.
  const int current = c.currentInput < static_cast<uint32_t>(count) ? static_cast<int>(c.currentInput) : 0;
  const InputSlot& in = c.GetInput(current);
  const bool tuner = in.IsTuner();
  v[34] = Ascii(AvInputTypeName(in.inputType()));
  v[35] = Ascii(VideoStandardName(in.videoStandard()));
  v[36] = Ascii(CountryName(in.country));
  v[37] = Printf("%d", static_cast<int>(in.inputChannel));
  // Two adjoining fields of the lineup block: 16 bytes from offset 25, then the rest from 41.
  v[38] = widen(Narrow(in.lineup + 25, 16));
  v[39] = widen(Narrow(in.lineup + 41, kLineupWireSize - 41));
  v[40] = widen(in.deviceTypeKey());
  v[41] = Ascii(IrDeviceKindName(in.deviceType()));
  v[42] = tuner ? u"N/A" : widen(in.brand());
  v[43] = u"N/A";
  v[44] = tuner ? u"N/A" : Printf("%d", in.descriptor[44]);
  v[45] = tuner ? u"N/A" : YesNo(in.descriptor[45]);
  // Two bytes, low one first: 0x10, 0x01 shows as 272.
  v[46] = tuner ? u"N/A" : Printf("%d", in.descriptor[46] | (in.descriptor[47] << 8));
  v[47] = tuner ? u"N/A" : Printf("%d", static_cast<int>(c.irCodeCount));
  if (tuner || c.irCodeCount < 1) {
    v[48] = u"N/A";
  } else {
    // Lists the indexes of the nonzero entries, stopping once irCodeCount are found: entries 1 and
    // 3 set with a count of 2 give "1 3 ".
    uint32_t listed = 0;
    for (int n = 0; n < 255 && listed < c.irCodeCount; ++n)
      if (c.irCodes[n]) v[48] += Printf("%d ", n), ++listed;
  }
  // Channel rows are filled for input type 3 only; other types show "N/A" in both.
  if (in.inputType() == 3) {
    v[49] = Printf("%d", static_cast<int>(in.channels.size()));
    if (in.channels.empty()) v[50] = u"<no channels>";
    for (const OXChannel& ch : in.channels) v[50] += Printf("%d ", static_cast<int>(ch.number));
  } else {
    v[49] = v[50] = u"N/A";
  }
  return v;
}

}  // namespace ox::boxdlg
