// The byte formats of the proxy handshakes (HTTP CONNECT, SOCKS5 with
// RFC 1928/1929, SOCKS4) and the Base64 coder (RFC 4648) used for proxy
// authorisation. No I/O: ConnectThroughProxy drives these over a socket.
// Texts here are already in the system's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/oxil_errors.h"

namespace ox::proxy {

// Longest texts that fit the handshakes; longer ones are refused, never cut.
constexpr size_t kMaxHttpTarget = 128;     // CONNECT target host
constexpr size_t kMaxHttpCredentials = 128;  // "user:password"
constexpr size_t kMaxSocks5Field = 255;    // SOCKS5 user, password, host name
constexpr size_t kMaxSocks4User = 246;     // SOCKS4 user id

// RFC 4648 Base64, standard alphabet, '=' padding. Encode needs
// ((len - 1) / 3) * 4 + 4 bytes of room (an empty input is refused), writes no
// terminator and stores the count written. Decode refuses a length that is
// not a multiple of 4 or room below len / 4 * 3, stops at the first '=' and
// stores the count of bytes written; a character outside the alphabet is
// E_INVALIDARG.
HResult Base64Encode(const uint8_t* data, uint32_t len, char* out, uint32_t* outLen);
HResult Base64Decode(const char* text, uint32_t len, uint8_t* out, uint32_t* outLen);

// "%d.%d.%d.%d" of an address in host byte order.
std::string DottedAddress(uint32_t hostOrder);

// The CONNECT request: target is the host name or the dotted address. user
// and password are used when both are non-empty. E_INVALIDARG when the target
// or "user:password" is too long.
HResult BuildHttpConnect(std::string_view target, uint16_t port, std::string_view user,
                         std::string_view password, std::string* request);

// The first 13 bytes of the proxy's answer open the tunnel when they are
// "HTTP/1.0 200 " or "HTTP/1.1 200 ".
constexpr size_t kHttpStatusPrefix = 13;
bool IsHttpTunnelOpen(const char* first13);

// Finds the end of a reply header: a line feed, then only carriage returns,
// then another line feed. The state carries over from chunk to chunk.
class HeaderEndScanner {
 public:
  // Scans a chunk; returns the offset just after the closing line feed, or
  // npos when the header goes on.
  size_t Feed(const char* data, size_t size);
  static constexpr size_t npos = size_t(-1);

 private:
  bool afterLf_ = false;
};

// SOCKS5 greeting: version 5, methods "no authentication" and "user/password".
constexpr uint8_t kSocks5Greeting[4] = {0x05, 0x02, 0x00, 0x02};

enum class Socks5Method { kNone, kUserPassword };
// The proxy's 2-byte method choice: E_FAIL for a version other than 5,
// 0x8007274D for an unoffered method.
HResult ParseSocks5Method(const uint8_t reply[2], Socks5Method* method);

// RFC 1929 request; E_INVALIDARG when a text is over 255 bytes.
HResult BuildSocks5Auth(std::string_view user, std::string_view password, std::string* request);
// The 2-byte RFC 1929 answer: success when the status byte is 0.
HResult CheckSocks5AuthReply(const uint8_t reply[2]);

// CONNECT request, by name (type 3) when host is non-empty, else by address
// (type 1, host byte order). E_INVALIDARG when the name is over 255 bytes.
HResult BuildSocks5Connect(std::string_view host, uint32_t address, uint16_t port,
                           std::string* request);
// The 10-byte reply: 0x8007274D unless it begins 05 00, E_FAIL unless the
// address type is 1 (IPv4).
constexpr size_t kSocks5ReplySize = 10;
HResult CheckSocks5ConnectReply(const uint8_t reply[10]);

// SOCKS4 CONNECT request for an address in host byte order; E_INVALIDARG
// when the user id is over 246 bytes.
HResult BuildSocks4Connect(uint32_t address, uint16_t port, std::string_view user,
                           std::string* request);
constexpr size_t kSocks4ReplySize = 8;
// Granted when the reply begins 00 5A; 0x8007274D otherwise.
HResult CheckSocks4Reply(const uint8_t reply[8]);

}  // namespace ox::proxy
