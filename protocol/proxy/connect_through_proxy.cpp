#include "protocol/proxy/connect_through_proxy.h"

#include <cstring>
#include <string>

#include "protocol/net/winsock_guard.h"
#include "protocol/proxy/proxy_codec.h"

namespace ox {
namespace {

volatile LONG g_socketTimeoutMs = 30000;

HRESULT LastSocketError() { return HRESULT(HResultFromError(WSAGetLastError())); }

bool HasTarget(DWORD address) { return address != 0 && address != 0xFFFFFFFFu; }

// UTF-16 to the ANSI code page; false when a character has no ANSI form.
bool ToAnsi(const wchar_t* text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, s.data(), n, nullptr, &usedDefault);
  s.resize(size_t(n - 1));
  *out = std::move(s);
  return !usedDefault;
}

// Wipes a text that held a password.
void Wipe(std::string* s) {
  if (!s->empty()) SecureZeroMemory(s->data(), s->size());
  s->clear();
}

struct Credentials {
  std::string user, password;
  ~Credentials() {
    Wipe(&user);
    Wipe(&password);
  }
};

// An HTTP proxy's answer header, status line included, is at most this long.
constexpr size_t kMaxHttpAnswerHeader = 16384;

// Receives of one answer that together take at most SocketTimeoutMs(); the
// socket's own limit comes back afterwards.
class AnswerLimit {
 public:
  explicit AnswerLimit(SOCKET s) : s_(s), limit_(SocketTimeoutMs()), start_(GetTickCount()) {}
  ~AnswerLimit() { ApplySocketTimeouts(s_); }

  HRESULT Receive(char* data, int len, int* got) {
    *got = 0;
    const DWORD spent = GetTickCount() - start_;
    if (spent >= limit_) return HRESULT(HResultFromError(WSAETIMEDOUT));
    const DWORD left = limit_ - spent;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&left), sizeof(left));
    const int n = recv(s_, data, len, 0);
    if (n == SOCKET_ERROR) return LastSocketError();
    *got = n;
    return S_OK;
  }

  HRESULT ReceiveExactly(char* data, UINT len) {
    while (len > 0) {
      int n = 0;
      const HRESULT hr = Receive(data, int(len), &n);
      if (FAILED(hr)) return hr;
      if (n == 0) return HRESULT(kHrWsaEConnRefused);
      data += n;
      len -= UINT(n);
    }
    return S_OK;
  }

 private:
  const SOCKET s_;
  const DWORD limit_;
  const DWORD start_;
};

HRESULT ConnectToProxy(SOCKET s, const ProxySettings* proxy) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = proxy->address;
  to.sin_port = htons(proxy->port);
  return ConnectWithTimeout(s, to);
}

HRESULT ViaHttp(SOCKET s, DWORD address, WORD port, const std::string& host,
                const Credentials& cred, const ProxySettings* proxy, char* buf, int bufSize,
                UINT* leftover) {
  if (!buf || bufSize < int(proxy::kHttpStatusPrefix)) return E_INVALIDARG;
  std::string request;
  HRESULT hr = proxy::BuildHttpConnect(host.empty() ? proxy::DottedAddress(address) : host, port,
                                       cred.user, cred.password, &request);
  if (FAILED(hr)) return hr;
  hr = ConnectToProxy(s, proxy);
  if (SUCCEEDED(hr)) hr = SendAll(s, request.data(), UINT(request.size()));
  Wipe(&request);  // may hold the authorisation
  if (FAILED(hr)) return hr;
  // The answer as a whole is bounded in time and size, so that a proxy
  // that keeps sending header bytes without the empty line cannot hold
  // the thread.
  AnswerLimit limit(s);
  hr = limit.ReceiveExactly(buf, UINT(proxy::kHttpStatusPrefix));
  if (FAILED(hr)) return hr;
  if (!proxy::IsHttpTunnelOpen(buf)) return HRESULT(kHrWsaEConnRefused);
  proxy::HeaderEndScanner scanner;
  size_t headerSize = proxy::kHttpStatusPrefix;
  for (;;) {
    int got = 0;
    hr = limit.Receive(buf, bufSize, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return HRESULT(kHrWsaEConnRefused);
    const size_t end = scanner.Feed(buf, size_t(got));
    headerSize += end != proxy::HeaderEndScanner::npos ? end : size_t(got);
    if (headerSize > kMaxHttpAnswerHeader) return HRESULT(kHrWsaEConnRefused);
    if (end != proxy::HeaderEndScanner::npos) {
      const size_t rest = size_t(got) - end;
      std::memmove(buf, buf + end, rest);
      *leftover = UINT(rest);
      return S_OK;
    }
  }
}

HRESULT ViaSocks5(SOCKET s, DWORD address, WORD port, const std::string& host,
                  const Credentials& cred, const ProxySettings* proxy) {
  std::string auth, connectRequest;
  HRESULT hr = proxy::BuildSocks5Auth(cred.user, cred.password, &auth);
  if (SUCCEEDED(hr)) hr = proxy::BuildSocks5Connect(host, address, port, &connectRequest);
  if (FAILED(hr)) {
    Wipe(&auth);
    return hr;
  }
  hr = ConnectToProxy(s, proxy);
  if (SUCCEEDED(hr))
    hr = SendAll(s, reinterpret_cast<const char*>(proxy::kSocks5Greeting), sizeof(proxy::kSocks5Greeting));
  uint8_t reply[proxy::kSocks5ReplySize] = {};
  if (SUCCEEDED(hr)) hr = ReceiveExactly(s, reinterpret_cast<char*>(reply), 2);
  proxy::Socks5Method method = proxy::Socks5Method::kNone;
  if (SUCCEEDED(hr)) hr = proxy::ParseSocks5Method(reply, &method);
  if (SUCCEEDED(hr) && method == proxy::Socks5Method::kUserPassword) {
    hr = SendAll(s, auth.data(), UINT(auth.size()));
    if (SUCCEEDED(hr)) hr = ReceiveExactly(s, reinterpret_cast<char*>(reply), 2);
    if (SUCCEEDED(hr)) hr = proxy::CheckSocks5AuthReply(reply);
  }
  Wipe(&auth);
  if (FAILED(hr)) return hr;
  hr = SendAll(s, connectRequest.data(), UINT(connectRequest.size()));
  if (SUCCEEDED(hr)) hr = ReceiveExactly(s, reinterpret_cast<char*>(reply), proxy::kSocks5ReplySize);
  if (FAILED(hr)) return hr;
  return proxy::CheckSocks5ConnectReply(reply);
}

HRESULT ViaSocks4(SOCKET s, DWORD address, WORD port, const std::string& host,
                  const wchar_t* wideHost, const Credentials& cred, const ProxySettings* proxy) {
  if (cred.user.size() > proxy::kMaxSocks4User) return E_INVALIDARG;
  if (!host.empty()) {
    const u_long resolved = ResolveHost(wideHost);
    if (resolved == INADDR_NONE) {
      const int e = WSAGetLastError();
      return e ? HRESULT(HResultFromError(e)) : HRESULT(HResultFromError(WSAHOST_NOT_FOUND));
    }
    address = ntohl(resolved);
  }
  std::string request;
  HRESULT hr = proxy::BuildSocks4Connect(address, port, cred.user, &request);
  if (FAILED(hr)) return hr;
  hr = ConnectToProxy(s, proxy);
  if (SUCCEEDED(hr)) hr = SendAll(s, request.data(), UINT(request.size()));
  uint8_t reply[proxy::kSocks4ReplySize];
  if (SUCCEEDED(hr)) hr = ReceiveExactly(s, reinterpret_cast<char*>(reply), sizeof(reply));
  if (FAILED(hr)) return hr;
  return proxy::CheckSocks4Reply(reply);
}

}  // namespace

DWORD SocketTimeoutMs() { return DWORD(InterlockedCompareExchange(&g_socketTimeoutMs, 0, 0)); }

void SetSocketTimeoutMs(DWORD ms) {
  InterlockedExchange(&g_socketTimeoutMs, LONG(ms > 0 && ms <= 0x7FFFFFFF ? ms : 30000));
}

void ApplySocketTimeouts(SOCKET s) {
  const DWORD ms = SocketTimeoutMs();
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
}

HRESULT ConnectWithTimeout(SOCKET s, const sockaddr_in& to) {
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) return LastSocketError();
  HRESULT hr = S_OK;
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == SOCKET_ERROR) {
    const int e = WSAGetLastError();
    if (e != WSAEWOULDBLOCK) {
      hr = HRESULT(HResultFromError(e));
    } else {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      const DWORD ms = SocketTimeoutMs();
      timeval limit = {long(ms / 1000), long(ms % 1000) * 1000};
      const int n = select(0, nullptr, &writable, &failed, &limit);
      if (n == SOCKET_ERROR) {
        hr = LastSocketError();
      } else if (n == 0) {
        hr = HRESULT(HResultFromError(WSAETIMEDOUT));
      } else {
        int err = 0, len = sizeof(err);
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        if (err != 0 || FD_ISSET(s, &failed)) hr = HRESULT(HResultFromError(err ? err : WSAECONNREFUSED));
      }
    }
  }
  u_long blocking = 0;
  ioctlsocket(s, FIONBIO, &blocking);
  if (SUCCEEDED(hr)) ApplySocketTimeouts(s);
  return hr;
}

u_long ResolveHost(const wchar_t* host) {
  std::string ansi;
  if (!host || !ToAnsi(host, &ansi) || ansi.empty()) {
    WSASetLastError(WSAEFAULT);
    return INADDR_NONE;
  }
  const u_long dotted = inet_addr(ansi.c_str());
  if (dotted != INADDR_NONE) return dotted;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int err = getaddrinfo(ansi.c_str(), nullptr, &hints, &result);
  if (err != 0 || !result) {
    WSASetLastError(err ? err : WSAHOST_NOT_FOUND);
    return INADDR_NONE;
  }
  const u_long address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(result);
  return address;
}

BOOL MakeSockAddr(sockaddr_in* out, const wchar_t* host, WORD port) {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  out->sin_addr.s_addr = ResolveHost(host);
  return out->sin_addr.s_addr != INADDR_NONE;
}

HRESULT SendAll(SOCKET s, const char* data, UINT len) {
  while (len > 0) {
    const int n = send(s, data, int(len), 0);
    if (n == SOCKET_ERROR) return LastSocketError();
    data += n;
    len -= UINT(n);
  }
  return S_OK;
}

HRESULT ReceiveExactly(SOCKET s, char* data, UINT len) {
  while (len > 0) {
    const int n = recv(s, data, int(len), 0);
    if (n == SOCKET_ERROR) return LastSocketError();
    if (n == 0) return HRESULT(kHrWsaEConnRefused);
    data += n;
    len -= UINT(n);
  }
  return S_OK;
}

HRESULT ConnectThroughProxy(SOCKET s, DWORD address, WORD port, const wchar_t* host,
                            const ProxySettings* proxy, char* buf, int bufSize, UINT* leftover) {
  if (leftover) *leftover = 0;
  const int kind = proxy ? proxy->kind : 0;
  if (kind < 0 || kind > 3) return E_NOTIMPL;
  const bool hasHost = host && *host;

  if (kind == 0) {
    sockaddr_in to = {};
    if (HasTarget(address)) {
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(address);
      to.sin_port = htons(port);
    } else {
      if (!hasHost) return E_INVALIDARG;
      if (!MakeSockAddr(&to, host, port)) return LastSocketError();
    }
    return ConnectWithTimeout(s, to);
  }

  if (!leftover) return E_POINTER;
  std::string ansiHost;
  if (hasHost && !ToAnsi(host, &ansiHost)) return E_INVALIDARG;
  if (!hasHost && !HasTarget(address)) return E_INVALIDARG;
  Credentials cred;
  if (!ToAnsi(proxy->user, &cred.user) || !ToAnsi(proxy->password, &cred.password))
    return E_INVALIDARG;
  switch (kind) {
    case 1:
      return ViaHttp(s, address, port, ansiHost, cred, proxy, buf, bufSize, leftover);
    case 2:
      return ViaSocks5(s, address, port, ansiHost, cred, proxy);
    default:
      return ViaSocks4(s, address, port, ansiHost, host, cred, proxy);
  }
}

}  // namespace ox
