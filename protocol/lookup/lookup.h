// The box lookup service over the network: the HTTP query first, the binary
// query as the fallback. Blocking, on the connection's own thread; every
// connect, send and receive is bounded by SocketTimeoutMs().
#pragma once

#include <winsock2.h>

#include <string>

#include "protocol/lookup/lookup_codec.h"
#include "protocol/oxil.h"

namespace ox {

// Lets the owner of a blocking exchange close its socket from another
// thread (to cut it short). RegisterSocket returns false when the owner is
// already closing; the exchange then gives up at once. ReleaseSocket closes
// the socket unless the owner closed it already.
class SocketRegistry {
 public:
  virtual bool RegisterSocket(SOCKET s) = 0;
  virtual void ReleaseSocket(SOCKET s) = 0;

 protected:
  ~SocketRegistry() = default;
};

// Sends request to server:port through proxy (null: direct) on a fresh
// socket and reads the whole answer: *status, *body (the Content-Length
// bytes after the header). E_UNEXPECTED for a malformed status line or
// Content-Length, E_FAIL for an answer that ends early or does not fit
// 32768 bytes, OXIL_E_LOOKUP when the request cannot be sent, the
// connection's own error when it cannot be opened.
HRESULT HttpGet(const ProxySettings* proxy, const wchar_t* server, WORD port,
                const std::string& request, std::string* body, UINT* status,
                SocketRegistry* registry);

// Look the box id up with the library's current settings; on success
// *out holds the box's address (host byte order) and port.
HRESULT LookupHttp(const BYTE boxId[16], const ProxySettings* proxy, lookup::BoxAddress* out,
                   SocketRegistry* registry);
HRESULT LookupBinary(const BYTE boxId[16], const ProxySettings* proxy, lookup::BoxAddress* out,
                     SocketRegistry* registry);

}  // namespace ox
