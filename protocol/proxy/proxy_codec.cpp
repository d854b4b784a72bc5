#include "protocol/proxy/proxy_codec.h"

#include <algorithm>
#include <cstring>

namespace ox::proxy {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void AppendBe16(std::string* s, uint16_t v) {
  s->push_back(char(v >> 8));
  s->push_back(char(v & 0xFF));
}

void AppendBe32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(char((v >> shift) & 0xFF));
}

}  // namespace

HResult Base64Encode(const uint8_t* data, uint32_t len, char* out, uint32_t* outLen) {
  if (!outLen || len == 0 || (!data) || (!out)) return kE_INVALIDARG;
  const uint64_t need = (uint64_t(len) - 1) / 3 * 4 + 4;
  if (*outLen < need) return kE_INVALIDARG;
  uint32_t o = 0;
  for (uint32_t i = 0; i < len; i += 3) {
    const uint32_t rest = len - i;
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest > 1) v |= uint32_t(data[i + 1]) << 8;
    if (rest > 2) v |= data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = rest > 2 ? kAlphabet[v & 63] : '=';
  }
  *outLen = o;
  return kS_OK;
}

HResult Base64Decode(const char* text, uint32_t len, uint8_t* out, uint32_t* outLen) {
  if (!outLen || (len && (!text || !out))) return kE_INVALIDARG;
  if (len % 4 != 0 || *outLen < len / 4 * 3) return kE_INVALIDARG;
  uint32_t o = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t i = 0; i < len; ++i) {
    if (text[i] == '=') break;
    const int v = Base64Value(text[i]);
    if (v < 0) return kE_INVALIDARG;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = uint8_t((acc >> bits) & 0xFF);
    }
  }
  *outLen = o;
  return kS_OK;
}

std::string DottedAddress(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

HResult BuildHttpConnect(std::string_view target, uint16_t port, std::string_view user,
                         std::string_view password, std::string* request) {
  if (target.empty() || target.size() > kMaxHttpTarget) return kE_INVALIDARG;
  std::string t(target);
  std::string r = "CONNECT " + t + ":" + std::to_string(port) + " HTTP/1.0\r\nHost: " + t + "\r\n";
  if (!user.empty() && !password.empty()) {
    std::string pair = std::string(user) + ":" + std::string(password);
    if (pair.size() > kMaxHttpCredentials) return kE_INVALIDARG;
    char code[255];
    uint32_t codeLen = sizeof(code);
    HResult hr = Base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), uint32_t(pair.size()),
                              code, &codeLen);
    std::fill(pair.begin(), pair.end(), '\0');
    if (hr < 0) return hr;
    r += "Proxy-authorization: Basic ";
    r.append(code, codeLen);
    r += "\r\n";
  }
  r += "\r\n";
  *request = std::move(r);
  return kS_OK;
}

bool IsHttpTunnelOpen(const char* first13) {
  return std::memcmp(first13, "HTTP/1.0 200 ", kHttpStatusPrefix) == 0 ||
         std::memcmp(first13, "HTTP/1.1 200 ", kHttpStatusPrefix) == 0;
}

size_t HeaderEndScanner::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (afterLf_) {
        afterLf_ = false;
        return i + 1;
      }
      afterLf_ = true;
    } else if (c != '\r') {
      afterLf_ = false;
    }
  }
  return npos;
}

HResult ParseSocks5Method(const uint8_t reply[2], Socks5Method* method) {
  if (reply[0] != 5) return kE_FAIL;
  if (reply[1] == 0) {
    *method = Socks5Method::kNone;
    return kS_OK;
  }
  if (reply[1] == 2) {
    *method = Socks5Method::kUserPassword;
    return kS_OK;
  }
  return kHrWsaEConnRefused;
}

HResult BuildSocks5Auth(std::string_view user, std::string_view password, std::string* request) {
  if (user.size() > kMaxSocks5Field || password.size() > kMaxSocks5Field) return kE_INVALIDARG;
  std::string r;
  r.push_back(char(1));
  r.push_back(char(user.size()));
  r.append(user);
  r.push_back(char(password.size()));
  r.append(password);
  *request = std::move(r);
  return kS_OK;
}

HResult CheckSocks5AuthReply(const uint8_t reply[2]) {
  return reply[1] == 0 ? kS_OK : kHrWsaEConnRefused;
}

HResult BuildSocks5Connect(std::string_view host, uint32_t address, uint16_t port,
                           std::string* request) {
  if (host.size() > kMaxSocks5Field) return kE_INVALIDARG;
  std::string r = {char(5), char(1), char(0)};
  if (!host.empty()) {
    r.push_back(char(3));
    r.push_back(char(host.size()));
    r.append(host);
  } else {
    r.push_back(char(1));
    AppendBe32(&r, address);
  }
  AppendBe16(&r, port);
  *request = std::move(r);
  return kS_OK;
}

HResult CheckSocks5ConnectReply(const uint8_t reply[10]) {
  if (reply[0] != 5 || reply[1] != 0) return kHrWsaEConnRefused;
  if (reply[3] != 1) return kE_FAIL;
  return kS_OK;
}

HResult BuildSocks4Connect(uint32_t address, uint16_t port, std::string_view user,
                           std::string* request) {
  if (user.size() > kMaxSocks4User) return kE_INVALIDARG;
  std::string r = {char(4), char(1)};
  AppendBe16(&r, port);
  AppendBe32(&r, address);
  r.append(user);
  r.push_back('\0');
  *request = std::move(r);
  return kS_OK;
}

HResult CheckSocks4Reply(const uint8_t reply[8]) {
  return reply[0] == 0 && reply[1] == 90 ? kS_OK : kHrWsaEConnRefused;
}

}  // namespace ox::proxy
