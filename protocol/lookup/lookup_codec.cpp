/*
 * Builds the two kinds of lookup query and parses their answers, without I/O or shared state. An
 * HTTP answer goes through two stages: the head parser, called again as bytes arrive, finds where
 * the body starts and ends, and then the body parser takes the address and port from its key=value
 * text. The binary answer is read from fixed offsets instead. Both ways refuse unusable addresses
 * and port 0, and write the result only after all checks have passed.
 */
#include "protocol/lookup/lookup_codec.h"

#include <cstring>

namespace ox::lookup {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only and so does not depend on the locale, as tolower would.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A whole text of decimal digits up to limit; nullopt otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view s, uint64_t limit) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    // Checking after each digit keeps v small enough that the next multiplication cannot overflow
    // with the limits used here. With limit 65535, the text 65536 fails at its last digit.
    if (v > limit) return std::nullopt;
  }
  return v;
}

// Finds the first occurrence of key, with case respected, and expects '=' after optional blanks.
// The value runs to a line end, a '<' or the end of the body: "DevicePort = 5001<br>" gives
// "5001".
std::optional<std::string_view> FindValue(std::string_view body, std::string_view key) {
  const size_t at = body.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t p = at + key.size();
  while (p < body.size() && (body[p] == ' ' || body[p] == '\t')) ++p;
  if (p >= body.size() || body[p] != '=') return std::nullopt;
  ++p;
  size_t end = p;
  while (end < body.size() && body[end] != '\r' && body[end] != '\n' && body[end] != '<') ++end;
  return Trim(body.substr(p, end - p));
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
  uint32_t value = 0;
  size_t p = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p >= text.size() || text[p] != '.') return std::nullopt;
      ++p;
    }
    size_t digits = 0;
    uint32_t v = 0;
    // Reads up to four digits so that a part like 1234 is seen as too long and refused below,
    // while v stays far from overflowing.
    while (p < text.size() && IsDigit(text[p]) && digits < 4) {
      v = v * 10 + uint32_t(text[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 3 || v > 255) return std::nullopt;
    value = value << 8 | v;
  }
  // Text after the fourth part, even a blank, makes the whole address invalid.
  if (p != text.size()) return std::nullopt;
  return value;
}

bool IsUsableBoxAddress(uint32_t a) {
  return a != 0 && a != 0xFFFFFFFFu && (a >> 28) != 0xE;
}

std::string BoxIdText(const uint8_t id[16]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    // The high half goes first, and each byte gives two digits: 0x0A becomes "0A", so the text
    // always has 32 characters.
    s.push_back(kHex[id[i] >> 4]);
    s.push_back(kHex[id[i] & 15]);
  }
  return s;
}

std::string BuildHttpQuery(std::string_view server, uint16_t port, const uint8_t boxId[16]) {
  return "GET /getDeviceInfo.asp?id=" + BoxIdText(boxId) +
         " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nUser-Agent: Mozilla/4.0\r\nHost: " +
         std::string(server) + ":" + std::to_string(port) + "\r\n\r\n";
}

// Returns kS_FALSE while the blank line that ends the header is missing, so the caller can read
// more and call again with all bytes so far. *head is filled only on kS_OK.
HResult ParseHttpHead(const char* data, size_t size, HttpHead* head) {
  const std::string_view all(data, size);
  const size_t end = all.find("\r\n\r\n");
  if (end == std::string_view::npos) return size >= kAnswerLimit ? kE_FAIL : kS_FALSE;
  const size_t headerLength = end + 4;
  // Keeps the line end of the last header line, so every search for a line end in the loop below
  // succeeds.
  const std::string_view header = all.substr(0, end + 2);

  // Status line: the number after the first blank.
  const size_t lineEnd = header.find("\r\n");
  const std::string_view statusLine = header.substr(0, lineEnd);
  const size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos) return kE_UNEXPECTED;
  std::string_view code = statusLine.substr(blank + 1);
  // "HTTP/1.1 200 OK" leaves "200"; without a second blank the rest of the line is taken.
  code = code.substr(0, code.find(' '));
  const auto status = ParseDecimal(code, 999);
  if (!status) return kE_UNEXPECTED;

  std::optional<uint64_t> length;
  size_t p = lineEnd + 2;
  while (p < header.size()) {
    const size_t e = header.find("\r\n", p);
    const std::string_view line = header.substr(p, e - p);
    p = e + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!EqualsNoCase(Trim(line.substr(0, colon)), "Content-Length")) continue;
    length = ParseDecimal(Trim(line.substr(colon + 1)), uint64_t(1) << 40);
    if (!length) return kE_UNEXPECTED;
    // The first Content-Length decides; later ones are not looked at.
    break;
  }
  if (!length) return kE_UNEXPECTED;
  // Header and body must fit the limit together. Checking before the cast to size_t below also
  // means that no large length is cut off there.
  if (*length > kAnswerLimit - headerLength) return kE_FAIL;
  head->status = uint32_t(*status);
  head->headerLength = headerLength;
  head->total = headerLength + size_t(*length);
  return kS_OK;
}

HResult ParseLookupBody(std::string_view body, BoxAddress* out) {
  const auto registered = FindValue(body, "IsRegistered");
  const auto address = FindValue(body, "DeviceAddress");
  const auto port = FindValue(body, "DevicePort");
  if (!registered || !address || !port) return OXIL_E_LOOKUP;
  // Any number but 0 counts as registered; text that is not a number is refused.
  const auto r = ParseDecimal(*registered, 0xFFFFFFFFu);
  if (!r || *r == 0) return OXIL_E_LOOKUP;
  const auto a = ParseDottedQuad(*address);
  if (!a || !IsUsableBoxAddress(*a)) return OXIL_E_LOOKUP;
  const auto p = ParseDecimal(*port, 65535);
  if (!p || *p == 0) return OXIL_E_LOOKUP;
  out->address = *a;
  out->port = uint16_t(*p);
  return kS_OK;
}

HResult EvaluateHttpAnswer(uint32_t status, std::string_view body, BoxAddress* out) {
  if (status != 200) return OXIL_E_LOOKUP;
  return ParseLookupBody(body, out);
}

std::array<uint8_t, kBinaryQuerySize> BuildBinaryQuery(const uint8_t boxId[16]) {
  // Starts from zeros, so every byte not written below is sent as 0.
  std::array<uint8_t, kBinaryQuerySize> q{};
  PutLe16(q.data(), 0x0101);
  PutLe32(q.data() + 4, kCodeLookup);
  PutLe32(q.data() + 16, 88);
  std::memcpy(q.data() + 36, boxId, 16);
  return q;
}

// Reads fixed offsets without a size check, so the caller has to pass a full kBinaryAnswerSize
// bytes. A status other than 0 ends the parsing before the address is looked at.
HResult ParseBinaryAnswer(const uint8_t a[kBinaryAnswerSize], BoxAddress* out) {
  const uint32_t status = uint32_t(a[12]) | uint32_t(a[13]) << 8 | uint32_t(a[14]) << 16 |
                          uint32_t(a[15]) << 24;
  if (status != 0) return OXIL_E_LOOKUP;
  // The address is little-endian here, unlike in a socket address: the bytes 09 02 00 C0 mean
  // 192.0.2.9.
  const uint32_t address = uint32_t(a[32]) | uint32_t(a[33]) << 8 | uint32_t(a[34]) << 16 |
                           uint32_t(a[35]) << 24;
  const uint16_t port = uint16_t(a[36] | a[37] << 8);
  if (!IsUsableBoxAddress(address) || port == 0) return OXIL_E_LOOKUP;
  out->address = address;
  out->port = port;
  return kS_OK;
}

}  // namespace ox::lookup
