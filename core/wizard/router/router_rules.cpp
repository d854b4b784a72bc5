/*
 * Turns numbers, file bytes and text into answers without platform calls: the reader passed to
 * ReadPeMachine is its one way to a file. The text checks accept or refuse a whole string and
 * change nothing. DigestListHas cuts a list into entries and leaves the digit comparison to
 * EntryEquals. No state is kept, so calls need no order.
 */
#include "core/wizard/router/router_rules.h"

#include <cstring>

namespace ox::router {

HResult DetectRouterResult(int32_t exported, bool userGiven) {
  if (exported == 0) return userGiven ? kLoginRefused : kLoginWanted;
  // 21 is 0x15, giving 0x81370015; the OR is done unsigned because kLibraryFailure is negative as
  // an int32_t.
  if (exported == 21) return int32_t(uint32_t(kLibraryFailure) | 21u);
  return kOk;
}

HResult SwitchUpnpResult(int32_t exported) {
  return exported == 0 ? kOk : int32_t(uint32_t(kLibraryFailure) | uint32_t(exported));
}

HResult OpenPortResult(int32_t exported) {
  if (exported == 0) return kOk;
  if (exported == 100) return kPortOpenedToo;
  return int32_t(uint32_t(kLibraryFailure) | uint32_t(exported));
}

OpenPortFlags SplitOpenPortFlags(uint32_t flags) {
  return {(flags & 0x10) != 0, (flags & 0x20) != 0, int32_t(flags & 0x0F)};
}

bool ReadPeMachine(const FileReader& read, uint16_t* machine) {
  uint8_t mz[2];
  if (!read(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return false;
  uint8_t at[4];
  if (!read(0x3C, at, 4)) return false;
  const uint32_t offset = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                          uint32_t(at[3]) << 24;
  // Keeps offset + 6 within 32 bits: 0xFFFFFFF9 is the largest offset that goes on to the reader.
  if (offset > 0xFFFFFFFFu - 6) return false;
  uint8_t head[6];
  // Four signature bytes and the two machine bytes after them; on a false return *machine keeps
  // its old value.
  if (!read(offset, head, 6) || std::memcmp(head, "PE\0\0", 4) != 0) return false;
  *machine = uint16_t(head[4] | head[5] << 8);
  return true;
}

bool IsPlainIniKey(std::u16string_view key) {
  if (key.empty() || key.size() > 255) return false;
  for (char16_t c : key) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!plain) return false;
  }
  return true;
}

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The prefix must be given in lower case, as just the text is folded.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = Lower(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool EntryEquals(std::u16string_view entry, const uint8_t* digest, size_t size) {
  size_t n = 0;  // nibbles taken
  for (char16_t c : entry) {
    if (c == u':') continue;
    const int v = HexValue(c);
    // Too many digits end here, before digest[n / 2] could be read past its end.
    if (v < 0 || n >= size * 2) return false;
    const uint8_t byte = digest[n / 2];
    if ((n % 2 == 0 ? byte >> 4 : byte & 0x0F) != v) return false;
    ++n;
  }
  return n == size * 2;
}

}  // namespace

bool IsAbsoluteWebUrl(std::u16string_view url) {
  size_t start = 0;
  if (StartsWithNoCase(url, u"http://")) {
    start = 7;
  } else if (StartsWithNoCase(url, u"https://")) {
    start = 8;
  } else {
    return false;
  }
  for (char16_t c : url) {
    if (c <= u' ' || c == 0x7F) return false;
  }
  const size_t end = url.find_first_of(u"/?#\\", start);
  const std::u16string_view host = url.substr(start, end == std::u16string_view::npos ? end : end - start);
  // A user part ("user@") names no host of its own.
  const size_t at = host.rfind(u'@');
  const std::u16string_view name = at == std::u16string_view::npos ? host : host.substr(at + 1);
  return !name.empty() && name[0] != u':';
}

bool DigestListHas(std::u16string_view list, const uint8_t* digest, size_t size) {
  size_t i = 0;
  while (i < list.size()) {
    const size_t end = list.find_first_of(u" \t,;\r\n", i);
    const std::u16string_view entry =
        list.substr(i, end == std::u16string_view::npos ? std::u16string_view::npos : end - i);
    // Two separators in a row, as in "00, ab", give an empty entry between them, which is skipped.
    if (!entry.empty() && EntryEquals(entry, digest, size)) return true;
    if (end == std::u16string_view::npos) break;
    i = end + 1;
  }
  return false;
}

}  // namespace ox::router
