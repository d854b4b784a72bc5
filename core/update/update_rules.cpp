#include "core/update/update_rules.h"

#include <algorithm>

#include "core/firmware/firmware_package.h"

namespace ox {

namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerText(std::u16string_view text) {
  std::u16string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Scans "%d" with blanks and dots between numbers, as " %d . %d ..." does:
// the count of numbers read, at most max.
int ScanDottedNumbers(std::u16string_view text, int max, int32_t* values) {
  size_t i = 0;
  int count = 0;
  while (count < max) {
    if (count > 0) {
      while (i < text.size() && IsBlank(text[i])) ++i;
      if (i >= text.size() || text[i] != u'.') break;
      ++i;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') break;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
      value = value * 10 + static_cast<uint32_t>(text[i++] - u'0');
    values[count++] = static_cast<int32_t>(negative ? 0u - value : value);
  }
  return count;
}

bool EndsWith(const std::u16string& text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool ParseVersionQuad(std::u16string_view text, uint32_t* out) {
  int32_t v[4] = {};
  if (ScanDottedNumbers(text, 4, v) < 3) return false;
  auto u = [&](int i) { return static_cast<uint32_t>(v[i]); };
  *out = ((u(0) << 6 | u(1)) << 8 | u(2)) << 12 | u(3);
  return true;
}

bool ParseVersionPair(std::u16string_view text, uint32_t* out) {
  int32_t v[2] = {};
  if (ScanDottedNumbers(text, 2, v) != 2) return false;
  *out = static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]);
  return true;
}

std::vector<uint8_t> EncodeWakeup(uint32_t seconds) {
  return {static_cast<uint8_t>(seconds), static_cast<uint8_t>(seconds >> 8),
          static_cast<uint8_t>(seconds >> 16), static_cast<uint8_t>(seconds >> 24)};
}

bool DecodeWakeup(const std::vector<uint8_t>& bytes, uint32_t* seconds) {
  if (bytes.size() != 4) return false;
  *seconds = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

std::u16string InstallableFileName(std::u16string_view remotePath, UpdateKind kind) {
  size_t cut = remotePath.find_last_of(u"/\\");
  std::u16string name(cut == std::u16string_view::npos ? remotePath : remotePath.substr(cut + 1));
  if (name.empty() || name == u"." || name == u".." || name.find(u':') != std::u16string::npos)
    return {};
  // Trailing dots and blanks are dropped by the file system: judge the name
  // it would really get.
  std::u16string lower = LowerText(name);
  while (!lower.empty() && (lower.back() == u'.' || lower.back() == u' ')) lower.pop_back();
  static const char16_t* const kCode[] = {u".exe", u".dll", u".lr",  u".ax",  u".ocx", u".sys",
                                          u".com", u".bat", u".cmd", u".scr", u".cpl", u".msi"};
  for (const char16_t* extension : kCode)
    if (EndsWith(lower, extension)) return {};
  if (lower != LowerText(name)) return {};
  if (kind == UpdateKind::kIrDatabase) return lower == u"oxav.cfg" ? name : std::u16string();
  if (!EndsWith(lower, u".bin") || lower.size() == 4) return {};
  return name;
}

uint64_t UpdateSizeLimit(UpdateKind kind) {
  return kind == UpdateKind::kFirmware ? kFirmwareHeaderSize + uint64_t{kFirmwareMaxPayload} : uint64_t{1} << 20;
}

uint64_t UpdateSizeLimit(std::u16string_view kindName) {
  return LowerText(kindName) == u"firmware" ? UpdateSizeLimit(UpdateKind::kFirmware) : uint64_t{1} << 20;
}

bool IsWebAddress(std::u16string_view url) {
  std::u16string lower = LowerText(url.substr(0, 8));
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}

}  // namespace ox
