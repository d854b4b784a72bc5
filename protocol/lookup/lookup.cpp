/*
 * Runs one blocking request and answer per call, over HTTP or in the binary format, on a socket
 * that lives only for that call. Both lookups copy the server from the current settings, connect
 * through the proxy code, send, and leave judging the answer to the codec. Bytes that arrived
 * during connecting are handed over as leftover and have to be used before more is received, or
 * the start of the answer would be lost. The socket holder cleans up on every return path.
 */
#include "protocol/lookup/lookup.h"

#include <vector>

#include "protocol/net/winsock_guard.h"
#include "protocol/proxy/connect_through_proxy.h"
#include "protocol/settings/settings.h"

namespace ox {
namespace {

// A blocking socket for one exchange, closed (and unregistered) at the end.
class ExchangeSocket {
 public:
  explicit ExchangeSocket(SocketRegistry* registry) : registry_(registry) {}
  // With a registry the close goes through ReleaseSocket, because the owner may have closed the
  // socket already and a second close could hit a reused handle.
  ~ExchangeSocket() {
    if (s_ != INVALID_SOCKET) {
      if (registry_)
        registry_->ReleaseSocket(s_);
      else
        closesocket(s_);
    }
    winsock_.End();
  }
  HRESULT Open() {
    HRESULT hr = winsock_.Begin();
    if (FAILED(hr)) return hr;
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s_ == INVALID_SOCKET) return LastWsaHResult();
    if (registry_ && !registry_->RegisterSocket(s_)) {
      closesocket(s_);
      // Reset, so that the destructor does not release a socket that was refused and is already
      // closed.
      s_ = INVALID_SOCKET;
      return E_ABORT;
    }
    return S_OK;
  }
  SOCKET get() const { return s_; }

 private:
  SocketRegistry* registry_;
  WinsockUse winsock_;
  SOCKET s_ = INVALID_SOCKET;
};

std::string Ansi(const wchar_t* text) {
  std::string out;
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminator, so 1 means empty text and 0 a failed conversion; both give
  // an empty string.
  if (n <= 1) return out;
  out.resize(size_t(n));
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

}  // namespace

// Writes *body and *status only on success, so after an error they keep their old values.
HRESULT HttpGet(const ProxySettings* proxy, const wchar_t* server, WORD port,
                const std::string& request, std::string* body, UINT* status,
                SocketRegistry* registry) {
  if (!server || !*server) return E_INVALIDARG;
  ExchangeSocket sock(registry);
  HRESULT hr = sock.Open();
  if (FAILED(hr)) return OXIL_E_LOOKUP;
  std::vector<char> answer(lookup::kAnswerLimit);
  UINT leftover = 0;
  hr = ConnectThroughProxy(sock.get(), 0, port, server, proxy, answer.data(), int(answer.size()),
                           &leftover);
  if (FAILED(hr)) return hr;
  if (FAILED(SendAll(sock.get(), request.data(), UINT(request.size())))) return OXIL_E_LOOKUP;

  // The connect step shares the answer buffer, so its leftover bytes already stand at the front
  // and may even hold the whole header.
  size_t filled = leftover;
  lookup::HttpHead head;
  for (;;) {
    hr = lookup::ParseHttpHead(answer.data(), filled, &head);
    // S_FALSE means that the header is still incomplete. A full buffer without a header end gives
    // an error instead, so recv is never asked for zero bytes, which would look like a closed
    // connection.
    if (hr != S_FALSE) break;
    const int n = recv(sock.get(), answer.data() + filled, int(answer.size() - filled), 0);
    if (n == SOCKET_ERROR) return LastWsaHResult();
    if (n == 0) return E_FAIL;
    filled += size_t(n);
  }
  if (FAILED(hr)) return hr;
  while (filled < head.total) {
    const int n = recv(sock.get(), answer.data() + filled, int(head.total - filled), 0);
    if (n == SOCKET_ERROR) return LastWsaHResult();
    if (n == 0) return E_FAIL;
    filled += size_t(n);
  }
  // Takes exactly the announced length; bytes received beyond head.total are dropped.
  body->assign(answer.data() + head.headerLength, head.total - head.headerLength);
  *status = head.status;
  return S_OK;
}

HRESULT LookupHttp(const BYTE boxId[16], const ProxySettings* proxy, lookup::BoxAddress* out,
                   SocketRegistry* registry) {
  const OXILSettings settings = CurrentSettings();
  wchar_t server[128];
  memcpy(server, settings.ServerAddress, sizeof(server));
  // Ends the text even when the setting fills all 128 characters.
  server[127] = 0;
  if (!server[0]) return OXIL_E_LOOKUP;
  const std::string request = lookup::BuildHttpQuery(Ansi(server), settings.ServerPortHTTP, boxId);
  std::string body;
  UINT status = 0;
  if (FAILED(HttpGet(proxy, server, settings.ServerPortHTTP, request, &body, &status, registry)))
    return OXIL_E_LOOKUP;
  return lookup::EvaluateHttpAnswer(status, body, out);
}

// Reports OXIL_E_LOOKUP_SERVER when no server is set or it cannot be reached, and OXIL_E_LOOKUP
// for failures of the socket, the sending or the answer.
HRESULT LookupBinary(const BYTE boxId[16], const ProxySettings* proxy, lookup::BoxAddress* out,
                     SocketRegistry* registry) {
  const OXILSettings settings = CurrentSettings();
  wchar_t server[128];
  memcpy(server, settings.ServerAddress, sizeof(server));
  server[127] = 0;
  if (!server[0]) return OXIL_E_LOOKUP_SERVER;
  ExchangeSocket sock(registry);
  if (FAILED(sock.Open())) return OXIL_E_LOOKUP;
  char buf[64];
  UINT leftover = 0;
  if (FAILED(ConnectThroughProxy(sock.get(), 0, settings.ServerPort, server, proxy, buf,
                                 sizeof(buf), &leftover)))
    return OXIL_E_LOOKUP_SERVER;
  const auto query = lookup::BuildBinaryQuery(boxId);
  if (FAILED(SendAll(sock.get(), reinterpret_cast<const char*>(query.data()), UINT(query.size()))))
    return OXIL_E_LOOKUP;
  uint8_t answer[lookup::kBinaryAnswerSize];
  // If 10 bytes are left over, they are copied and the rest is received behind them. The cap keeps
  // a longer leftover from overrunning answer.
  const UINT have = leftover < sizeof(answer) ? leftover : UINT(sizeof(answer));
  memcpy(answer, buf, have);
  if (have < sizeof(answer) &&
      FAILED(ReceiveExactly(sock.get(), reinterpret_cast<char*>(answer) + have, UINT(sizeof(answer) - have))))
    return OXIL_E_LOOKUP;
  return lookup::ParseBinaryAnswer(answer, out);
}

}  // namespace ox
