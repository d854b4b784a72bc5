/*
 * Turns the texts and bytes an update brings in into plain answers: packed version numbers, a
 * wake-up time, a name to install under and a verdict on a finished download. The two packed
 * version readers share one number scanner and differ in how many numbers they ask for. A database
 * is judged in a chain: its bytes become text, the text becomes sections, and these are searched
 * for a version, device types and codes. Firmware is left to the package reader. No state is kept
 * between calls.
 */
#include "core/update/update_rules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "core/firmware/firmware_package.h"
#include "core/wizard/avdb/av_codes.h"

namespace ox {

namespace {

// Only A to Z change; other characters pass as they are, so the result does not depend on a
// locale.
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
      // A missing dot ends the scan but keeps what was read: "1.5 beta" gives 2 numbers.
      if (i >= text.size() || text[i] != u'.') break;
      ++i;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // A number needs a digit, so a dot or sign with none after it adds nothing: "1.5." still
    // counts 2.
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') break;
    // Unsigned, because a long run of digits then wraps modulo 2^32, where signed overflow would
    // be undefined.
    uint32_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
      value = value * 10 + static_cast<uint32_t>(text[i++] - u'0');
    values[count++] = static_cast<int32_t>(negative ? 0u - value : value);
  }
  return count;
}

bool EndsWith(const std::u16string& text, std::u16string_view tail) {
  // The size test comes first: without it the subtraction would wrap for a text shorter than the
  // tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool ParseVersionQuad(std::u16string_view text, uint32_t* out) {
  // Zeroed, so a fourth number the text leaves out packs as 0.
  int32_t v[4] = {};
  if (ScanDottedNumbers(text, 4, v) < 3) return false;
  auto u = [&](int i) { return static_cast<uint32_t>(v[i]); };
  *out = ((u(0) << 6 | u(1)) << 8 | u(2)) << 12 | u(3);
  return true;
}

bool ParseVersionPair(std::u16string_view text, uint32_t* out) {
  int32_t v[2] = {};
  // The scan stops after two numbers, so text behind the second is not looked at.
  if (ScanDottedNumbers(text, 2, v) != 2) return false;
  *out = static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]);
  return true;
}

bool ParseOfferedFirmwareVersion(std::u16string_view text, FirmwareVersion* out) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    // Tested before the cast, which keeps the low byte alone: U+0131 would become '1'. A NUL would
    // end the C string early.
    if (c == 0 || c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  return ParseFirmwareVersion(narrow.c_str(), out);
}

std::vector<uint8_t> EncodeWakeup(uint32_t seconds) {
  // Shifts rather than a memory copy keep the byte order the same on any processor.
  return {static_cast<uint8_t>(seconds), static_cast<uint8_t>(seconds >> 8),
          static_cast<uint8_t>(seconds >> 16), static_cast<uint8_t>(seconds >> 24)};
}

bool DecodeWakeup(const std::vector<uint8_t>& bytes, uint32_t* seconds) {
  // Checked before indexing; on a refusal the caller's value stays untouched.
  if (bytes.size() != 4) return false;
  *seconds = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

std::u16string InstallableFileName(std::u16string_view remotePath, UpdateKind kind) {
  size_t cut = remotePath.find_last_of(u"/\\");
  std::u16string name(cut == std::u16string_view::npos ? remotePath : remotePath.substr(cut + 1));
  // This also catches a path ending in a slash, whose last component is empty.
  if (name.empty() || name == u"." || name == u".." || name.find(u':') != std::u16string::npos)
    return {};
  // Trailing dots and blanks are dropped by the file system: judge the name
  // it would really get.
  std::u16string lower = LowerText(name);
  while (!lower.empty() && (lower.back() == u'.' || lower.back() == u' ')) lower.pop_back();
  // These endings are refused for either kind, before the kind's own name rule is asked.
  static const char16_t* const kCode[] = {u".exe", u".dll", u".lr",  u".ax",  u".ocx", u".sys",
                                          u".com", u".bat", u".cmd", u".scr", u".cpl", u".msi"};
  for (const char16_t* extension : kCode)
    if (EndsWith(lower, extension)) return {};
  // A name that trimming shortened is refused, not repaired, so the name returned is the one
  // judged: "fw.bin." gives an empty result.
  if (lower != LowerText(name)) return {};
  if (kind == UpdateKind::kIrDatabase) return lower == u"oxav.cfg" ? name : std::u16string();
  // A size of 4 means the name is ".bin" alone, with nothing before the extension.
  if (!EndsWith(lower, u".bin") || lower.size() == 4) return {};
  return name;
}

uint64_t UpdateSizeLimit(UpdateKind kind) {
  return kind == UpdateKind::kFirmware ? kFirmwareHeaderSize + uint64_t{kFirmwareMaxPayload} : uint64_t{1} << 20;
}

uint64_t UpdateSizeLimit(std::u16string_view kindName) {
  // Passes firmware on to the other overload, so that limit is worked out in one place.
  return LowerText(kindName) == u"firmware" ? UpdateSizeLimit(UpdateKind::kFirmware) : uint64_t{1} << 20;
}

bool IsWebAddress(std::u16string_view url) {
  std::u16string lower = LowerText(url.substr(0, 8));
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}

namespace {

// The text of an INI file: UTF-16 after its byte-order mark, else one
// character a byte.
std::u16string IniText(std::string_view bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    // Starts after the mark and takes whole pairs; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  } else {
    // Going through uint8_t stops sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
    for (char c : bytes) text.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  }
  return text;
}

// Returns a part of the caller's text without copying, valid only as long as that text.
std::u16string_view TrimView(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The sections of an INI text by their lower-case names, each a list of
// (key, value) in order; the first of a repeated key counts, as a profile
// read finds it.
using IniSections = std::map<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>;

IniSections ParseIni(std::u16string_view text) {
  IniSections sections;
  // Null before the first section and after a header with no "]"; key lines met then are dropped.
  // The pointer stays valid as sections are added, since a std::map does not move its entries.
  std::vector<std::pair<std::u16string, std::u16string>>* current = nullptr;
  size_t pos = 0;
  // Equality is allowed so a last line without a line end is read too; pos then passes the size
  // and the loop ends. The empty line between CR and LF is skipped below.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = TrimView(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      // For "[VCR.Codes]" close is 10, and the 9 characters from index 1 give "vcr.codes". A
      // header met again adds to the same list.
      const size_t close = line.find(u']');
      current = close == std::u16string_view::npos ? nullptr
                                                   : &sections[LowerText(TrimView(line.substr(1, close - 1)))];
      continue;
    }
    // Splits at the first "=", so a value may hold further ones.
    const size_t equals = line.find(u'=');
    if (!current || equals == std::u16string_view::npos) continue;
    std::u16string key = LowerText(TrimView(line.substr(0, equals)));
    if (key.empty()) continue;
    bool known = false;
    for (const auto& entry : *current) known = known || entry.first == key;
    if (!known) current->emplace_back(std::move(key), std::u16string(TrimView(line.substr(equals + 1))));
  }
  return sections;
}

}  // namespace

bool IsIrDatabase(std::string_view bytes) {
  // Must outlive the section pointers taken below, which point into it.
  const IniSections sections = ParseIni(IniText(bytes));
  auto section = [&](const std::u16string& name) -> const std::vector<std::pair<std::u16string, std::u16string>>* {
    auto found = sections.find(LowerText(name));
    return found == sections.end() ? nullptr : &found->second;
  };
  const auto* avdb = section(u"AVDB");
  bool versioned = false;
  uint32_t version = 0;
  if (avdb)
    for (const auto& [key, value] : *avdb)
      if (key == u"version") versioned = ParseVersionPair(value, &version);
  if (!versioned) return false;
  const auto* types = section(u"DeviceTypes");
  if (!types) return false;
  // The key names the device type and its value is not used: "VCR=1" leads to section "vcr.codes".
  for (const auto& type : *types) {
    const auto* codes = section(type.first + u".codes");
    // A listed type without a codes section is passed over, not an error; one code list under any
    // listed type is enough.
    if (!codes) continue;
    for (const auto& [brand, list] : *codes) {
      std::vector<CAVIRCode> found;
      if (AppendCodeList(list, found)) return true;
    }
  }
  return false;
}

InstallCheck CheckInstallable(const std::filesystem::path& file, UpdateKind kind) {
  if (kind == UpdateKind::kFirmware) {
    FirmwarePackageInfo info;
    FirmwarePayload payload;
    // The payload is read only to prove the package whole, then discarded. Any failure of the
    // reader, whatever its cause, comes out as kBadFormat.
    return ReadFirmwarePackage(file, &info, &payload) == FirmwareStatus::kOk ? InstallCheck::kOk
                                                                            : InstallCheck::kBadFormat;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that did not open has failbit without eofbit and lands here. An empty file does not: it
  // reads as no bytes and ends as kBadFormat.
  if (!in.good() && !in.eof()) return InstallCheck::kReadFault;
  return IsIrDatabase(bytes) ? InstallCheck::kOk : InstallCheck::kBadFormat;
}

}  // namespace ox
