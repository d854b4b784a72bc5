// CFileTransfer: blocking HTTP, HTTPS and FTP downloads and FTP uploads over
// WinINet for the caller's thread, with a status record other threads may
// read at any time, a progress sink, and Abort from any thread.
//
// Every WinINet call of a transfer runs on a call thread of its own while
// the caller waits for the call or for Abort, whichever comes first: a
// server that keeps the connection, the answer's headers, an FTP reply, a
// read or a write waiting never keeps the caller beyond Abort.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/handle/handle.h"

namespace ox {

class TransferCallThread;
struct TransferCall;

class IFileTransferNotify {
 public:
  // what = 2: the progress words changed. Called on the transferring thread
  // with the transfer's lock held.
  virtual void OnTransferNotify(int what) = 0;

 protected:
  ~IFileTransferNotify() = default;
};

struct TransferStatus {
  HRESULT result = S_OK;  // 0, the failure, or E_ABORT after Abort
  DWORD errorCode = 0;    // the failing call's system error, or the HTTP status
  std::wstring errorText;
  std::wstring responseText;  // the server's last response (FTP) or the HTTP headers
  DWORD lastWriteLow = 0, lastWriteHigh = 0;
  DWORD totalSize = 0;
  DWORD bytesDone = 0;
  DWORD elapsed = 0;  // ms since the transfer loop started
  void Reset() { *this = TransferStatus(); }
};

class CFileTransfer {
 public:
  enum Options : DWORD { kPassiveFtp = 1 };
  enum StatusFlags : DWORD { kStatusResult = 1, kStatusProgress = 2 };

  CFileTransfer();
  virtual ~CFileTransfer();
  CFileTransfer(const CFileTransfer&) = delete;
  CFileTransfer& operator=(const CFileTransfer&) = delete;

  // Set before Connect.
  DWORD options = 0;
  std::wstring url;
  std::wstring user;      // when not empty, replaces the URL's
  std::wstring password;  // when not empty, replaces the URL's
  // Set before Open: the most bytes a download may hold (0: no limit). A
  // larger announced size fails at Open, a larger answer as soon as it
  // passes the limit, both with HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
  uint64_t sizeLimit = 0;

  void SetNotify(IFileTransferNotify* sink);
  // Resets the status (which forgets an earlier Abort) and connects.
  HRESULT Connect();
  // Connect's two steps apart, for an owner that cancels through Abort from
  // another thread: it resets under its own lock, where it also checks for
  // its cancellation, so that no Abort is lost between the reset and the
  // connection.
  void ResetStatus();
  HRESULT ConnectAfterReset();
  // Opens the remote file (null or empty path: the URL's path and extra
  // information). HTTP answers outside 200-299 fail here: the error code is
  // the status, 404 gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
  HRESULT Open(const wchar_t* remotePath, BOOL headOnly);
  // Reads the opened remote file into localFile. Through a temporary file
  // the local file changes only when the whole file arrived; without one, a
  // failure deletes the partly written local file.
  HRESULT Receive(const wchar_t* localFile, BOOL viaTemporaryFile);
  HRESULT Download(const wchar_t* remotePath, const wchar_t* localFile, BOOL viaTemporaryFile);
  // FTP only (an empty remote name: the local file's name).
  HRESULT Upload(const wchar_t* localFile, const wchar_t* remoteName);
  void GetStatus(DWORD flags, TransferStatus* out);
  // From any thread, without waiting for the server: the transfer ends with
  // E_ABORT. Its handles are closed on the call thread once the call that
  // was running there returned.
  void Abort();
  // Closes the file, connection and session handles, each once.
  void Close();

  // The result of a failed call with system error code error: 0 is E_FAIL
  // (never success), a negative value is taken as it is.
  static HRESULT ResultFromError(DWORD error);

  // The URL's scheme as the cracker found it (after Connect).
  INTERNET_SCHEME scheme() const { return scheme_; }

 private:
  class Lock {
   public:
    explicit Lock(CFileTransfer* t) : cs_(&t->lock_) { EnterCriticalSection(cs_); }
    ~Lock() { LeaveCriticalSection(cs_); }

   private:
    CRITICAL_SECTION* cs_;
  };

  HRESULT Fail(DWORD error);
  // A failed call, with the server's response it read (when it was asked
  // to).
  HRESULT Fail(const TransferCall& call);
  HRESULT FailHttpStatus(const TransferCall& call);
  void Notify();
  bool Aborted();
  // Runs call on the call thread and waits for it or for Abort: false when
  // the transfer was aborted first (the call may still end there later).
  bool RunCall(const std::shared_ptr<TransferCall>& call);
  // Closes the remote file (its server may confirm it first): true when it
  // closed, false after an abort or a failure (recorded when asked).
  bool CloseFile(bool recordFailure = false);
  HRESULT ReceiveInto(const std::wstring& target);

  CriticalSection lock_;
  IFileTransferNotify* sink_ = nullptr;
  TransferStatus status_;
  UniqueHandle abort_;  // set by Abort, reset by Connect
  // The thread that makes, uses and closes the WinINet handles; made on
  // first use, left at Abort.
  std::shared_ptr<TransferCallThread> calls_;
  INTERNET_SCHEME scheme_ = INTERNET_SCHEME_UNKNOWN;
  std::wstring urlPath_;  // path plus extra information
  bool fileOpen_ = false;  // a remote file is open (the transferring thread's)
  DWORD loopStart_ = 0;
  // The length of the opened remote file, when it announced one.
  bool hasLength_ = false;
  uint64_t length_ = 0;
};

}  // namespace ox
