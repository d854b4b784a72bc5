/*
 * Runs HTTP requests over a non-blocking socket whose waits another thread can break.
 * CVXHttp::Request formats a request and hands it to Exchange, which connects, sends, feeds what
 * arrives to the response parser and closes; a redirection goes round the same loop. Fetch and
 * Post sit on Request, and the wide-character methods convert to and from UTF-8 around them.
 * Cancel and Abort work by signalling an event that WaitForEvents watches together with the
 * network event.
 */
#include "core/wizard/upnp/vx_http.h"

#include <ws2tcpip.h>

#include <algorithm>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/wizard/upnp/http_text.h"
#include "framework/handle/socket.h"
#include "framework/text/format.h"

namespace ox {
namespace {

constexpr int kBlockSize = 4096;

LogTarget Log() { return LogTarget{GetDebugLog(), 3, "UPNP"}; }

// HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no error code would pass for a success
// without the E_FAIL.
HRESULT WsaResult(int error) {
  return error ? HRESULT_FROM_WIN32(static_cast<DWORD>(error)) : E_FAIL;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// --- CVXSocket --------------------------------------------------------------

CVXSocket::CVXSocket() {
  WSADATA data;
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  cancelEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The socket must go before WSACleanup, which runs only if this object's own WSAStartup succeeded,
// since Winsock counts the two against each other across the process.
CVXSocket::~CVXSocket() {
  Close();
  cancelEvent_.Reset();
  if (winsock_) WSACleanup();
}

// One setter serves two fields. kAllOnes arms it, the next value becomes the bind address, and
// later ones set the time-out again: kAllOnes, A, 5000 ends with bindAddress_ at A and timeoutMs_
// at 5000, if it was not armed before.
void CVXSocket::SetSocketTimeout(DWORD value) {
  if (bindAddress_ == kAllOnes) {
    bindAddress_ = value;
  } else if (value == kAllOnes) {
    bindAddress_ = kAllOnes;
  } else {
    timeoutMs_ = value;
  }
}

SOCKET CVXSocket::Socket() {
  std::lock_guard<std::mutex> l(lock_);
  return socket_;
}

bool CVXSocket::IsOpen() { return Socket() != INVALID_SOCKET; }

HRESULT CVXSocket::Connect(const std::string& host, int port, ULONGLONG deadline) {
  Close();
  if (!winsock_ || !cancelEvent_) return E_FAIL;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(port));
  if (const auto literal = upnp::ParseIPv4Literal(host)) {
    to.sin_addr.s_addr = htonl(*literal);
  } else {
    ADDRINFOW hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int err = GetAddrInfoW(Utf8ToWide(host).c_str(), nullptr, &hints, &found);
    if (err != 0 || !found) return WsaResult(err);
    to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    FreeAddrInfoW(found);
  }

  UniqueSocket ownSocket(
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
  if (!ownSocket) return WsaResult(WSAGetLastError());
  UniqueHandle ownEvent(WSACreateEvent());
  const SOCKET s = ownSocket;
  const HANDLE ev = ownEvent;
  {
    // The abort test and the event reset share one lock with Abort. If Abort came first, this
    // returns and the local owners close both handles; if it comes later, its signal falls after
    // the reset and survives. A reset outside the lock could wipe it out.
    std::lock_guard<std::mutex> l(lock_);
    if (aborted_) return E_ABORT;
    // Closed by Close from here on.
    socket_ = ownSocket.Detach();
    netEvent_ = ownEvent.Detach();
    ResetEvent(cancelEvent_);
  }
  if (ev == WSA_INVALID_EVENT) {
    Close();
    return E_FAIL;
  }
  // The address is used as it stands, in network order, with port 0 so that the system picks one.
  // Both 0 and kAllOnes mean no binding.
  if (bindAddress_ != 0 && bindAddress_ != kAllOnes) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bindAddress_;
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      const HRESULT hr = WsaResult(WSAGetLastError());
      Close();
      return hr;
    }
  }
  // This also makes the socket non-blocking, so connect, send and recv report WSAEWOULDBLOCK
  // instead of holding the thread where Cancel can't reach it.
  if (WSAEventSelect(s, ev, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    const HRESULT hr = WsaResult(WSAGetLastError());
    Close();
    return hr;
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return S_OK;
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    const HRESULT hr = WsaResult(WSAGetLastError());
    Close();
    return hr;
  }
  while (true) {
    WSANETWORKEVENTS events = {};
    HRESULT hr = WaitForEvents(s, deadline, &events);
    if (SUCCEEDED(hr) && (events.lNetworkEvents & FD_CONNECT)) {
      const int err = events.iErrorCode[FD_CONNECT_BIT];
      if (err == 0) return S_OK;
      hr = WsaResult(err);
    }
    if (FAILED(hr)) {
      Close();
      return hr;
    }
  }
}

// Waits for the shorter of the time-out and what is left of the deadline: with 3000 ms left and
// timeoutMs_ at 10000, it waits 3000 ms. Past the deadline the wait is 0 ms, which still notices
// an event already signalled. The cancel event stands first because the lowest signalled index is
// reported, so it wins over network activity.
HRESULT CVXSocket::WaitForEvents(SOCKET s, ULONGLONG deadline, WSANETWORKEVENTS* events) {
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG left = deadline > now ? deadline - now : 0;
  const DWORD ms = static_cast<DWORD>(std::min<ULONGLONG>(left, timeoutMs_));
  const HANDLE handles[2] = {cancelEvent_, netEvent_};
  switch (WaitForMultipleObjects(2, handles, FALSE, ms)) {
    case WAIT_OBJECT_0:
      return E_ABORT;
    case WAIT_OBJECT_0 + 1:
      // Also resets the event for the next wait.
      return WSAEnumNetworkEvents(s, netEvent_, events) == 0 ? S_OK
                                                              : WsaResult(WSAGetLastError());
    case WAIT_TIMEOUT:
      return HRESULT_FROM_WIN32(WSAETIMEDOUT);
    default:
      return HRESULT_FROM_WIN32(GetLastError());
  }
}

// Moves on by what each call accepted, at most kBlockSize, so 10000 bytes take at least three
// calls. When the buffer is full it waits for a network event and tries again.
HRESULT CVXSocket::Send(const char* data, size_t size, ULONGLONG deadline) {
  const SOCKET s = Socket();
  if (s == INVALID_SOCKET) return E_ABORT;
  while (size > 0) {
    const int n = send(s, data, static_cast<int>(std::min<size_t>(size, kBlockSize)), 0);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return WsaResult(WSAGetLastError());
    WSANETWORKEVENTS events;
    const HRESULT hr = WaitForEvents(s, deadline, &events);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CVXSocket::Receive(char* buffer, int size, int* got, ULONGLONG deadline) {
  *got = 0;
  const SOCKET s = Socket();
  if (s == INVALID_SOCKET) return E_ABORT;
  while (true) {
    // Read first, wait afterwards: a wait in Connect or Send may already have consumed the FD_READ
    // record, and Winsock posts no new one until recv is called. A result of 0 means the peer
    // closed its side, which Exchange passes to the parser as the end.
    const int n = recv(s, buffer, size, 0);
    if (n >= 0) {
      *got = n;
      return S_OK;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return WsaResult(WSAGetLastError());
    WSANETWORKEVENTS events;
    const HRESULT hr = WaitForEvents(s, deadline, &events);
    if (FAILED(hr)) return hr;
  }
}

// Emptying the members under the lock makes a second call do nothing and shows Cancel that no
// socket is left; the handles themselves are closed after the lock is released.
void CVXSocket::Close() {
  UniqueSocket s;
  UniqueHandle ev;  // a WSA event is an event
  {
    std::lock_guard<std::mutex> l(lock_);
    s.Reset(std::exchange(socket_, INVALID_SOCKET));
    ev.Reset(std::exchange(netEvent_, nullptr));
  }
}

// Only signals: the handles stay open until the requesting thread has left its wait and closes
// them itself. With no socket held it does nothing.
void CVXSocket::Cancel() {
  std::lock_guard<std::mutex> l(lock_);
  if (socket_ != INVALID_SOCKET && cancelEvent_) SetEvent(cancelEvent_);
}

// Unlike Cancel, this also counts with no socket open: the flag makes a Connect that gets as far
// as the lock return E_ABORT.
void CVXSocket::Abort() {
  std::lock_guard<std::mutex> l(lock_);
  aborted_ = true;
  if (cancelEvent_) SetEvent(cancelEvent_);
}

// --- CVXHttp ----------------------------------------------------------------

CVXHttp::CVXHttp(DWORD localAddress) {
  if (localAddress != CVXSocket::kAllOnes) socket_.SetBindAddress(localAddress);
}

CVXHttp::~CVXHttp() = default;

HRESULT CVXHttp::Cancel() {
  socket_.Cancel();
  return S_OK;
}

void CVXHttp::Abort() { socket_.Abort(); }

HRESULT CVXHttp::SetSocketTimeout(DWORD value) {
  socket_.SetSocketTimeout(value);
  return S_OK;
}

HRESULT CVXHttp::Exchange(const std::string& request, const std::string& host, int port,
                          ULONGLONG deadline, upnp::HttpResponseParser* response) {
  HRESULT hr = socket_.Connect(host, port, deadline);
  if (SUCCEEDED(hr)) hr = socket_.Send(request.data(), request.size(), deadline);
  char block[kBlockSize];
  upnp::ParseResult state = upnp::ParseResult::kMore;
  while (SUCCEEDED(hr) && state == upnp::ParseResult::kMore) {
    int got = 0;
    hr = socket_.Receive(block, sizeof block, &got, deadline);
    if (FAILED(hr)) break;
    state = got > 0 ? response->Feed(std::string_view(block, size_t(got))) : response->Finish();
  }
  // Every request ends with the connection closed, as Cancel would.
  socket_.Close();
  if (FAILED(hr)) return hr;
  return state == upnp::ParseResult::kDone ? S_OK : E_FAIL;
}

// Leaves status_ at -1 and the body empty unless a final response arrived. A failed exchange is
// logged with its own code but returned as E_FAIL, so the caller can't tell a cancel from a
// time-out.
HRESULT CVXHttp::Request(const char* method, const std::string& url,
                         const std::string& extraHeaders, const std::string* body,
                         std::string* responseBody) {
  responseBody->clear();
  status_ = -1;
  // Taken before the loop, so all redirections share one deadline instead of each starting a new
  // one.
  const ULONGLONG deadline = GetTickCount64() + kRequestLimitMs;
  std::string target = url;
  for (int redirects = 0;; ++redirects) {
    upnp::UrlParts parts;
    if (upnp::CrackUrl(target, &parts) != upnp::kOk || !upnp::EqualsNoCase(parts.scheme, "http")) {
      Log().Print("%s %s: not an http URL\n", method, target.c_str());
      return E_FAIL;
    }
    upnp::HttpRequest request;
    request.method = method;
    request.host = parts.host;
    request.port = parts.port;
    request.path = parts.path;
    request.extraHeaders = extraHeaders;
    if (body) {
      request.hasBody = true;
      request.body = *body;
      request.contentType = upnp::kSoapContentType;
    }
    // The time-out goes through the socket's rule, as every request's does.
    socket_.SetSocketTimeout(kTimeoutMs);
    upnp::HttpResponseParser response;
    const HRESULT hr = Exchange(upnp::FormatHttpRequest(request), parts.host, parts.port,
                                deadline, &response);
    if (FAILED(hr)) {
      Log().Print("%s %s failed: 0x%08lX\n", method, target.c_str(), static_cast<unsigned long>(hr));
      return E_FAIL;
    }
    const int status = response.status();
    if (IsRedirect(status) && !response.location().empty()) {
      // Counts the redirections already followed: with kMaxRedirects at 5, the sixth redirecting
      // answer finds 5 here and fails.
      if (redirects == upnp::kMaxRedirects) {
        Log().Print("%s %s: more than %d redirections\n", method, url.c_str(), upnp::kMaxRedirects);
        return E_FAIL;
      }
      const std::string& location = response.location();
      if (upnp::HasScheme(location)) {
        target = location;
      } else if (!location.empty() && location.front() == '/') {
        target = "http://" + parts.host + ":" + std::to_string(parts.port) + location;
      } else {
        // A relative location replaces what follows the last slash: "ctl.xml" received for
        // "/igd/desc.xml" gives "/igd/ctl.xml".
        const size_t slash = parts.path.rfind('/');
        target = "http://" + parts.host + ":" + std::to_string(parts.port) +
                 (slash == std::string::npos ? "/" : parts.path.substr(0, slash + 1)) + location;
      }
      continue;
    }
    // The body is handed over even when the result is E_FAIL, because a router's SOAP fault comes
    // with status 500 and is read from it.
    status_ = status;
    *responseBody = response.body();
    return status == 200 ? S_OK : E_FAIL;
  }
}

HRESULT CVXHttp::Fetch(const std::string& url, std::string* body) {
  return Request("GET", url, std::string(), nullptr, body);
}

HRESULT CVXHttp::Post(const std::string& url, const std::string& soapAction,
                      const std::string& body, std::string* response) {
  upnp::UrlParts parts;
  // Cracked here for the sake of the error code, since Request would turn a bad URL into E_FAIL.
  const HRESULT cracked = upnp::CrackUrl(url, &parts);
  if (cracked != upnp::kOk) return cracked;
  const std::string envelope = upnp::SoapEnvelope(body);
  return Request("POST", url, upnp::SoapActionHeader(soapAction), &envelope, response);
}

HRESULT CVXHttp::Get(const wchar_t* url, std::wstring* body) {
  std::string bytes;
  const HRESULT hr = Fetch(WideToUtf8(url ? url : L""), &bytes);
  *body = Utf8ToWide(bytes);
  return hr;
}

HRESULT CVXHttp::SoapCall(const wchar_t* url, const wchar_t* soapAction, const wchar_t* body,
                          std::wstring* response, DWORD flags) {
  std::string bytes;
  const HRESULT hr = Post(WideToUtf8(url ? url : L""), WideToUtf8(soapAction ? soapAction : L""),
                          WideToUtf8(body ? body : L""), &bytes);
  // Request gives only S_OK or E_FAIL, so this code can only come from Post's URL check, before
  // anything was sent; the caller's response stays as it was.
  if (hr == E_INVALIDARG) return hr;
  *response = Utf8ToWide(bytes);
  return hr;
}

HRESULT CVXHttp::GetHeaderValue(const wchar_t* name, const wchar_t* text, std::wstring* value) {
  std::string v;
  const HRESULT hr =
      upnp::GetHeaderValue(WideToUtf8(name ? name : L""), WideToUtf8(text ? text : L""), &v);
  if (SUCCEEDED(hr)) *value = Utf8ToWide(v);
  return hr;
}

HRESULT CVXHttp::GetStatus(int* status) {
  *status = status_;
  return S_OK;
}

HRESULT CVXHttp::SetLastUpnpError(const wchar_t* code, const wchar_t* description) {
  lastError_.code = WideToUtf8(code ? code : L"");
  lastError_.description = WideToUtf8(description ? description : L"");
  return S_OK;
}

HRESULT CVXHttp::GetLastUpnpError(std::wstring* code, std::wstring* description) {
  *code = Utf8ToWide(lastError_.code);
  *description = Utf8ToWide(lastError_.description);
  return S_OK;
}

HRESULT CVXHttp::CrackUrl(const wchar_t* url, std::wstring* scheme, std::wstring* host, int* port,
                          std::wstring* path) {
  upnp::UrlParts parts;
  const HRESULT hr = upnp::CrackUrl(WideToUtf8(url ? url : L""), &parts);
  // Nothing is written until the whole URL has been cracked, so a failure leaves all four outputs
  // untouched.
  if (FAILED(hr)) return hr;
  *scheme = Utf8ToWide(parts.scheme);
  *host = Utf8ToWide(parts.host);
  *port = parts.port;
  *path = Utf8ToWide(parts.path);
  return S_OK;
}

HRESULT CreateVXHttp(IVXHttp** out, DWORD localAddress) {
  return CreateInto<CVXHttp>(out, localAddress);
}

}  // namespace ox
