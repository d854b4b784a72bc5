// CVXHttp: the small HTTP/1.1 client of the UPnP client. It fetches device
// and service descriptions (GET), posts SOAP control requests (POST), reads
// header values of SSDP replies, splits URLs, and keeps the last HTTP status
// and the last UPnP error of the device it serves. Each request opens its
// own connection (bound to the local address through which the device was
// found, when there is one), exchanges one request and one response, and
// closes it.
//
// What a device sends is not trusted: only http URLs are fetched, at most
// five redirections are followed, a body may not exceed 1 MiB, every wait is
// bounded by the socket time-out (10 s) and a whole request by one minute.
// Texts travel as UTF-8, as the SOAP content type declares.
//
// One thread at a time uses an object; Cancel may come from any other.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "core/wizard/upnp/http_response.h"
#include "core/wizard/upnp/soap.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

// Aborts whatever the object is doing, from another thread.
struct ICancel : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};

// Slots after ICancel: SetSocketTimeout, Get, SoapCall, GetHeaderValue,
// GetStatus, SetLastUpnpError, GetLastUpnpError, CrackUrl.
struct IVXHttp : public ICancel {
  // When the bind address is all ones, value becomes the bind address;
  // otherwise all ones makes the next value the bind address; any other
  // value becomes the socket time-out in milliseconds. Every request applies
  // its own time-out (10 000 ms) through this rule first. S_OK.
  virtual HRESULT STDMETHODCALLTYPE SetSocketTimeout(DWORD value) = 0;
  // GET; S_OK for status 200, else E_FAIL; the body is returned either way.
  virtual HRESULT STDMETHODCALLTYPE Get(const wchar_t* url, std::wstring* body) = 0;
  // POST of body in a SOAP envelope with the header SOAPACTION: "action".
  // CrackUrl's error for a URL it cannot split; S_OK for status 200, else
  // E_FAIL; the answer (a fault's too) is returned either way. Bit 0 of
  // flags asked for the body to be sent in blocks: it always is.
  virtual HRESULT STDMETHODCALLTYPE SoapCall(const wchar_t* url, const wchar_t* soapAction,
                                             const wchar_t* body, std::wstring* response,
                                             DWORD flags) = 0;
  // A header line of a raw message (see upnp::GetHeaderValue).
  virtual HRESULT STDMETHODCALLTYPE GetHeaderValue(const wchar_t* name, const wchar_t* text,
                                                   std::wstring* value) = 0;
  // The status of the last request: 0 before any, -1 when no response was
  // read (transport failure, a response refused as broken or too large).
  virtual HRESULT STDMETHODCALLTYPE GetStatus(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLastUpnpError(const wchar_t* code,
                                                     const wchar_t* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastUpnpError(std::wstring* code,
                                                     std::wstring* description) = 0;
  // See upnp::CrackUrl; E_INVALIDARG for a port that is no number from 1
  // to 65535.
  virtual HRESULT STDMETHODCALLTYPE CrackUrl(const wchar_t* url, std::wstring* scheme,
                                             std::wstring* host, int* port,
                                             std::wstring* path) = 0;
};

// The connection of a CVXHttp: an overlapped TCP socket whose waits (for
// the connection, for room to send, for data) end early when Cancel is
// called from another thread.
class CVXSocket {
 public:
  static constexpr DWORD kAllOnes = 0xFFFFFFFF;

  CVXSocket();
  ~CVXSocket();
  CVXSocket(const CVXSocket&) = delete;
  CVXSocket& operator=(const CVXSocket&) = delete;

  // The bind-address and time-out rule of IVXHttp::SetSocketTimeout.
  void SetSocketTimeout(DWORD value);
  // IPv4, network byte order; 0 and all ones leave the socket unbound.
  void SetBindAddress(DWORD address) { bindAddress_ = address; }
  DWORD BindAddress() const { return bindAddress_; }
  DWORD Timeout() const { return timeoutMs_; }

  // Resolves host (an IPv4 literal without asking the resolver), opens the
  // socket, binds it when the bind address is neither 0 nor all ones, and
  // connects within the time-out. deadline: GetTickCount64 value no wait may
  // pass.
  HRESULT Connect(const std::string& host, int port, ULONGLONG deadline);
  HRESULT Send(const char* data, size_t size, ULONGLONG deadline);
  // Up to size bytes once some are there: S_OK with *got > 0, or *got 0
  // when the peer closed the connection.
  HRESULT Receive(char* buffer, int size, int* got, ULONGLONG deadline);
  // Closes the socket (the thread that uses it).
  void Close();

  // From any thread: a wait in progress ends at once and fails.
  void Cancel();
  // From any thread: Cancel, and every later Connect fails too.
  void Abort();
  bool IsOpen();

 private:
  // Waits for the socket's network events (then read into *events) or a
  // cancel: E_ABORT after a cancel, the time-out's error after
  // min(time-out, deadline).
  HRESULT WaitForEvents(SOCKET s, ULONGLONG deadline, WSANETWORKEVENTS* events);
  SOCKET Socket();

  std::mutex lock_;  // socket_ and the cancel state against Cancel
  SOCKET socket_ = INVALID_SOCKET;
  HANDLE netEvent_ = nullptr;
  UniqueHandle cancelEvent_;  // manual reset; cleared by Connect
  bool aborted_ = false;
  bool winsock_ = false;
  DWORD bindAddress_ = 0;
  DWORD timeoutMs_ = 10000;
};

class CVXHttp final : public ComObject<CVXHttp, IVXHttp> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXHttp, IVXHttp>(IID_IUnknown)};
  static constexpr DWORD kTimeoutMs = 10000;
  static constexpr ULONGLONG kRequestLimitMs = 60000;

  // localAddress: IPv4 in network order; all ones for none in particular.
  explicit CVXHttp(DWORD localAddress);

  // Users hold IVXHttp pointers directly: every interface id, IUnknown's
  // too, answers E_FAIL and *out is left as it is.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_FAIL; }

  HRESULT STDMETHODCALLTYPE Cancel() override;
  HRESULT STDMETHODCALLTYPE SetSocketTimeout(DWORD value) override;
  HRESULT STDMETHODCALLTYPE Get(const wchar_t* url, std::wstring* body) override;
  HRESULT STDMETHODCALLTYPE SoapCall(const wchar_t* url, const wchar_t* soapAction,
                                     const wchar_t* body, std::wstring* response,
                                     DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetHeaderValue(const wchar_t* name, const wchar_t* text,
                                           std::wstring* value) override;
  HRESULT STDMETHODCALLTYPE GetStatus(int* status) override;
  HRESULT STDMETHODCALLTYPE SetLastUpnpError(const wchar_t* code,
                                             const wchar_t* description) override;
  HRESULT STDMETHODCALLTYPE GetLastUpnpError(std::wstring* code,
                                             std::wstring* description) override;
  HRESULT STDMETHODCALLTYPE CrackUrl(const wchar_t* url, std::wstring* scheme, std::wstring* host,
                                     int* port, std::wstring* path) override;

  // The same requests on UTF-8 texts, for the device objects.
  HRESULT Fetch(const std::string& url, std::string* body);
  HRESULT Post(const std::string& url, const std::string& soapAction, const std::string& body,
               std::string* response);
  // Cancel, and every later request fails at once too (a search that was
  // cancelled while this object's device was loading).
  void Abort();
  // The last UPnP error, written by the service actions (on the thread
  // that uses this object).
  upnp::UpnpError* LastUpnpError() { return &lastError_; }

 protected:
  ~CVXHttp() override;

 private:
  // One request with redirections; fills *body (empty unless a response was
  // read) and the last status.
  HRESULT Request(const char* method, const std::string& url, const std::string& extraHeaders,
                  const std::string* body, std::string* responseBody);
  // One exchange on a new connection.
  HRESULT Exchange(const std::string& request, const std::string& host, int port,
                   ULONGLONG deadline, upnp::HttpResponseParser* response);

  CVXSocket socket_;
  int status_ = 0;
  upnp::UpnpError lastError_;
};

// Makes a T for *out (as its interface I): S_OK, E_POINTER, or E_FAIL when
// it cannot be allocated.
template <class T, class I, class... Args>
HRESULT CreateInto(I** out, Args&&... args) {
  if (!out) return E_POINTER;
  try {
    *out = make_com<T>(std::forward<Args>(args)...).Detach();
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return S_OK;
}

// Creates a CVXHttp for the local address (network order; all ones: none in
// particular, else the bind address of its connections). S_OK or E_FAIL.
HRESULT CreateVXHttp(IVXHttp** out, DWORD localAddress);

}  // namespace ox
