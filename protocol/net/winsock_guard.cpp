/*
 * Binds sockets and pairs WSAStartup with WSACleanup. The flag started_, guarded by the lock, lets
 * repeated Begin calls hold a single start-up, which End releases once; a later Begin starts
 * again.
 */
#include "protocol/net/winsock_guard.h"

namespace ox {

HRESULT BindOrClose(SOCKET s, DWORD address, WORD port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Taken before closesocket, which may replace the last error.
    HRESULT hr = LastWsaHResult();
    closesocket(s);
    return FAILED(hr) ? hr : E_FAIL;  // never success for a closed socket
  }
  return S_OK;
}

HRESULT WinsockUse::Begin() {
  AcquireSRWLockExclusive(&lock_);
  HRESULT hr = S_OK;
  if (!started_) {
    WSADATA data;
    const int err = WSAStartup(MAKEWORD(2, 2), &data);
    if (err == 0)
      started_ = true;
    else
      hr = HResultFromError(err);
  }
  ReleaseSRWLockExclusive(&lock_);
  return hr;
}

void WinsockUse::End() {
  AcquireSRWLockExclusive(&lock_);
  if (started_) {
    WSACleanup();
    started_ = false;
  }
  ReleaseSRWLockExclusive(&lock_);
}

}  // namespace ox
