#include "protocol/net/winsock_guard.h"

namespace ox {

HRESULT BindOrClose(SOCKET s, DWORD address, WORD port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    HRESULT hr = LastWsaHResult();
    closesocket(s);
    return FAILED(hr) ? hr : E_FAIL;  // never success for a closed socket
  }
  return S_OK;
}

HRESULT WinsockGuard::Startup() {
  AcquireSRWLockExclusive(&lock_);
  HRESULT hr = S_OK;
  if (!started_) {
    WSADATA data;
    int err = WSAStartup(MAKEWORD(2, 2), &data);
    if (err == 0) {
      started_ = true;
    } else {
      hr = HResultFromError(err);
    }
  }
  ReleaseSRWLockExclusive(&lock_);
  return hr;
}

void WinsockGuard::Cleanup() {
  AcquireSRWLockExclusive(&lock_);
  if (started_) {
    WSACleanup();
    started_ = false;
  }
  ReleaseSRWLockExclusive(&lock_);
}

bool WinsockGuard::IsStarted() {
  AcquireSRWLockShared(&lock_);
  bool started = started_;
  ReleaseSRWLockShared(&lock_);
  return started;
}

WinsockGuard& ModuleWinsock() {
  static WinsockGuard guard;
  return guard;
}

}  // namespace ox
