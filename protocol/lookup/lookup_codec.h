// The lookup service's formats without I/O: the HTTP query and the parsing
// of its answer, the binary 120-byte query and its 40-byte answer, and the
// strict dotted-decimal address parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/oxil_errors.h"

namespace ox::lookup {

// The whole HTTP answer (header and body) must fit this many bytes.
constexpr size_t kAnswerLimit = 32768;

// "a.b.c.d" with exactly four decimal parts of 1 to 3 digits, each at most
// 255, nothing before or after; the value a*2^24 + b*2^16 + c*2^8 + d.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

// An address a box can be reached at: not 0.0.0.0, not the broadcast
// address and not multicast (224.0.0.0/4).
bool IsUsableBoxAddress(uint32_t hostOrder);

// The 16 id bytes as 32 upper-case hexadecimal digits.
std::string BoxIdText(const uint8_t id[16]);

// The GET request for a box id to server:port (server in ANSI).
std::string BuildHttpQuery(std::string_view server, uint16_t port, const uint8_t boxId[16]);

struct HttpHead {
  uint32_t status = 0;
  size_t headerLength = 0;  // up to and including the empty line
  size_t total = 0;         // headerLength + Content-Length
};

// Examines the first size bytes of an answer. S_FALSE: the header is not
// complete yet (read more; E_FAIL instead once kAnswerLimit bytes are
// there). E_UNEXPECTED: a status line whose code does not begin with a digit
// or does not parse, or a missing or unparsable Content-Length (negative and
// overflowing values included). E_FAIL: header and body would not fit
// kAnswerLimit. S_OK: *head filled.
HResult ParseHttpHead(const char* data, size_t size, HttpHead* head);

struct BoxAddress {
  uint32_t address = 0;  // host byte order
  uint16_t port = 0;
};

// The answer body: IsRegistered a non-zero decimal number, DeviceAddress a
// usable dotted address, DevicePort a decimal number from 1 to 65535.
// Each key's first occurrence counts; its value starts after the '=' (blanks
// before it skipped) and runs to a line end, '<' or the end of the body.
// Anything else is OXIL_E_LOOKUP.
HResult ParseLookupBody(std::string_view body, BoxAddress* out);

// Only status 200 with a good body is a successful lookup.
HResult EvaluateHttpAnswer(uint32_t status, std::string_view body, BoxAddress* out);

constexpr size_t kBinaryQuerySize = 120;
constexpr size_t kBinaryAnswerSize = 40;
constexpr uint32_t kCodeLookup = 120;
std::array<uint8_t, kBinaryQuerySize> BuildBinaryQuery(const uint8_t boxId[16]);
// Status 0, a usable address and a non-zero port; else OXIL_E_LOOKUP.
HResult ParseBinaryAnswer(const uint8_t answer[kBinaryAnswerSize], BoxAddress* out);

}  // namespace ox::lookup
