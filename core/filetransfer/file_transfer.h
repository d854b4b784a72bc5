// CFileTransfer: blocking HTTP, HTTPS and FTP downloads and FTP uploads over
// WinINet on the caller's thread, with a status record other threads may
// read at any time, a progress sink, and Abort from any thread.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

namespace ox {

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

  void SetNotify(IFileTransferNotify* sink);
  HRESULT Connect();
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
  // From any thread: the transfer ends with E_ABORT.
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

  HRESULT Fail(DWORD error, bool withResponse);
  HRESULT FailHttpStatus(DWORD status, HINTERNET request);
  void Notify();
  void CloseFile();
  HINTERNET FileHandle();
  bool AdoptFileLocked(HINTERNET file);
  bool Aborted();
  HRESULT ReceiveInto(const std::wstring& target, HINTERNET file);

  CRITICAL_SECTION lock_;
  IFileTransferNotify* sink_ = nullptr;
  TransferStatus status_;
  HANDLE abort_ = nullptr;  // set by Abort, reset by Connect
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET file_ = nullptr;
  INTERNET_SCHEME scheme_ = INTERNET_SCHEME_UNKNOWN;
  std::wstring urlPath_;  // path plus extra information
  DWORD loopStart_ = 0;
  // The Content-Length of the opened HTTP answer, when it had one.
  bool hasLength_ = false;
  DWORD length_ = 0;
};

}  // namespace ox
