// Proxy answers as a hostile proxy might send them: the header-end scan over
// arbitrary chunking, and the SOCKS reply checks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/proxy/proxy_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::proxy;
  if (size >= kHttpStatusPrefix) IsHttpTunnelOpen(reinterpret_cast<const char*>(data));
  // The first byte picks a chunk size; the scanner must find the same end
  // whatever the chunking.
  if (size == 0) return 0;
  const size_t chunk = data[0] % 16 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  HeaderEndScanner whole, parts;
  const size_t end = whole.Feed(text, n);
  size_t found = HeaderEndScanner::npos;
  for (size_t off = 0; off < n && found == HeaderEndScanner::npos; off += chunk) {
    const size_t len = n - off < chunk ? n - off : chunk;
    const size_t e = parts.Feed(text + off, len);
    if (e != HeaderEndScanner::npos) found = off + e;
  }
  if (end != found) __builtin_trap();
  if (end != HeaderEndScanner::npos && (end > n || text[end - 1] != '\n')) __builtin_trap();
  uint8_t buf[10] = {};
  memcpy(buf, data, size < 10 ? size : 10);
  Socks5Method m;
  ParseSocks5Method(buf, &m);
  CheckSocks5AuthReply(buf);
  CheckSocks5ConnectReply(buf);
  CheckSocks4Reply(buf);
  return 0;
}
