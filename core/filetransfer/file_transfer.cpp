#include "core/filetransfer/file_transfer.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "core/system/system.h"

namespace ox {

namespace {

constexpr DWORD kBlock = 1024;
constexpr DWORD kMaxResponse = 1024;

// The server's last response (FTP), as WinINet keeps it for this thread.
std::wstring LastResponse() {
  DWORD code = 0;
  DWORD length = kMaxResponse;
  std::vector<wchar_t> buffer(kMaxResponse + 1);
  if (!InternetGetLastResponseInfoW(&code, buffer.data(), &length)) return {};
  return std::wstring(buffer.data(), std::min<DWORD>(length, kMaxResponse));
}

// A text the request's answer carries (status text, raw headers), empty
// when it has none.
std::wstring QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  HttpQueryInfoW(request, info, nullptr, &size, nullptr);
  if (!size) return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  return HttpQueryInfoW(request, info, buffer.data(), &size, nullptr) ? std::wstring(buffer.data()) : std::wstring();
}

std::wstring FinalUrl(HINTERNET request) {
  DWORD length = 0;
  InternetQueryOptionW(request, INTERNET_OPTION_URL, nullptr, &length);
  std::vector<wchar_t> text(length / sizeof(wchar_t) + 2);
  return InternetQueryOptionW(request, INTERNET_OPTION_URL, text.data(), &length) ? std::wstring(text.data())
                                                                                 : std::wstring();
}

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR, DWORD, void*, DWORD) {}

// The HTTP date of a Last-Modified header as a file time.
bool HttpDateToFileTime(const wchar_t* text, FILETIME* out) {
  SYSTEMTIME st = {};
  return InternetTimeToSystemTimeW(text, &st, 0) && SystemTimeToFileTime(&st, out);
}

std::wstring SystemMessage(DWORD error) {
  UniqueLocalMemory<wchar_t> text;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE wininet = GetModuleHandleW(L"wininet.dll");
  if (wininet) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = FormatMessageW(flags, wininet, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(text.Put()), 0, nullptr);
  return std::wstring(text ? text.Get() : L"", n);
}

// The handles of one connection. Only the call thread that owns them
// touches them.
struct TransferHandles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET file = nullptr;

  void CloseFile() {
    if (file) InternetCloseHandle(file);
    file = nullptr;
  }
  // The file, the connection and the session, in this order.
  void CloseAll() {
    CloseFile();
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
    connection = session = nullptr;
  }
};

}  // namespace

// One call and what it gives back. The transfer and the call thread share
// it, so that the thread may finish a call the transfer no longer waits for.
struct TransferCall {
  using Body = std::function<BOOL(TransferCall&, TransferHandles&)>;
  explicit TransferCall(Body b, bool response = false) : body(std::move(b)), withResponse(response) {}

  Body body;          // FALSE on failure, with the error left by the system
  bool withResponse;  // keep the server's response of a failure
  BOOL ok = FALSE;
  DWORD error = 0;
  std::wstring response;
  // What the calls read or move.
  DWORD count = 0;
  char buffer[kBlock];
  WIN32_FIND_DATAW find = {};
  DWORD httpStatus = 0;
  std::wstring headers, statusText, lengthText, modifiedText, finalUrl;

  void Perform(TransferHandles& handles) {
    ok = body(*this, handles);
    if (ok) return;
    // Both are kept per thread: read them on the thread that failed.
    error = GetLastError();
    if (withResponse) response = LastResponse();
  }
};

// The thread on which a transfer makes its WinINet calls, one at a time; it
// owns the transfer's handles. Closing a handle does not end a call blocked
// on it everywhere (Wine's WinINet keeps waiting for the server: for the
// answer's headers, an FTP reply, a read, a write, and an FTP file's close
// waits for the server's confirmation), so on Abort the transfer stops
// waiting and leaves the thread: the thread finishes its call on its own,
// closes the handles and ends. Since only this thread makes, uses and
// closes them, no handle is closed under a call or used after its close.
// It keeps the module loaded while it runs. Without a thread to spare the
// calls run on the caller (blocking as WinINet blocks).
class TransferCallThread {
 public:
  enum Outcome { kDone, kAborted, kLeft };

  // Shared by the transfer and the thread.
  static std::shared_ptr<TransferCallThread> Start() {
    std::shared_ptr<TransferCallThread> t(new TransferCallThread());
    if (t->wake_ && t->done_) {
      // The thread's argument is its share.
      auto share = std::make_unique<std::shared_ptr<TransferCallThread>>(t);
      // Not waited for: it ends by itself once left.
      if (UniqueHandle thread(CreateThread(nullptr, 0, &Main, share.get(), 0, nullptr)); thread) {
        static_cast<void>(share.release());  // the thread's now
        return t;
      }
    }
    t->inline_ = true;
    return t;
  }

  // Runs the call here and waits for it or for the abort event; kLeft when
  // the transfer has left this thread.
  Outcome Run(const std::shared_ptr<TransferCall>& call, HANDLE abort) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (left_) return kLeft;
      if (!inline_) call_ = call;
      busy_ = inline_;
    }
    if (inline_) {
      call->Perform(handles_);
      std::lock_guard<std::mutex> hold(lock_);
      busy_ = false;
      if (left_) handles_.CloseAll();
      return kDone;
    }
    SetEvent(wake_);
    HANDLE waits[2] = {done_, abort};
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 ? kDone : kAborted;
  }

  // The transfer lets go: once its call (if any) returned, the thread closes
  // the handles and ends.
  void Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    left_ = true;
    if (!inline_) SetEvent(wake_);
    else if (!busy_) handles_.CloseAll();
  }

 private:
  TransferCallThread() = default;

  static DWORD WINAPI Main(void* p) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const wchar_t*>(&Main), &module);
    auto* share = static_cast<std::shared_ptr<TransferCallThread>*>(p);
    TransferCallThread* t = share->get();
    for (bool end = false; !end;) {
      WaitForSingleObject(t->wake_, INFINITE);
      std::shared_ptr<TransferCall> call;
      {
        std::lock_guard<std::mutex> hold(t->lock_);
        call.swap(t->call_);
      }
      if (call) {
        call->Perform(t->handles_);
        SetEvent(t->done_);
      }
      std::lock_guard<std::mutex> hold(t->lock_);
      end = t->left_;
    }
    t->handles_.CloseAll();
    delete share;  // before the exit below, which runs no destructor
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
  }

  std::mutex lock_;
  UniqueHandle wake_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  UniqueHandle done_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::shared_ptr<TransferCall> call_;
  TransferHandles handles_;
  bool left_ = false;
  bool inline_ = false;  // no thread: the calls run on the caller
  bool busy_ = false;    // an inline call runs
};

CFileTransfer::CFileTransfer() : abort_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CFileTransfer::~CFileTransfer() {
  Close();
  std::shared_ptr<TransferCallThread> calls;
  {
    Lock hold(this);
    calls.swap(calls_);
  }
  if (calls) calls->Leave();
}

void CFileTransfer::SetNotify(IFileTransferNotify* sink) {
  Lock hold(this);
  sink_ = sink;
}

void CFileTransfer::GetStatus(DWORD flags, TransferStatus* out) {
  Lock hold(this);
  if (flags & kStatusResult) {
    out->result = status_.result;
    out->errorCode = status_.errorCode;
    out->errorText = status_.errorText;
    out->responseText = status_.responseText;
  }
  if (flags & kStatusProgress) {
    out->lastWriteLow = status_.lastWriteLow;
    out->lastWriteHigh = status_.lastWriteHigh;
    out->totalSize = status_.totalSize;
    out->bytesDone = status_.bytesDone;
    out->elapsed = status_.elapsed;
  }
}

void CFileTransfer::Notify() {
  if (sink_) sink_->OnTransferNotify(2);
}

HRESULT CFileTransfer::Fail(DWORD error) {
  std::wstring text = SystemMessage(error);
  Lock hold(this);
  status_.errorCode = error;
  status_.errorText = std::move(text);
  if (status_.result != E_ABORT) {
    // A failed call without an error code is still a failure.
    status_.result = ResultFromError(error);
  }
  return status_.result;
}

HRESULT CFileTransfer::Fail(const TransferCall& call) {
  HRESULT hr = Fail(call.error);
  if (call.withResponse) {
    Lock hold(this);
    status_.responseText = call.response;
  }
  return hr;
}

HRESULT CFileTransfer::FailHttpStatus(const TransferCall& call) {
  Lock hold(this);
  status_.errorCode = call.httpStatus;
  status_.errorText = call.statusText;
  if (status_.result != E_ABORT)
    status_.result = call.httpStatus == HTTP_STATUS_NOT_FOUND
                         ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                         : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_HTTP, call.httpStatus);
  return status_.result;
}

HRESULT CFileTransfer::ResultFromError(DWORD error) {
  HRESULT hr = static_cast<HRESULT>(error);
  return error == 0 ? E_FAIL : (hr < 0 ? hr : HRESULT_FROM_WIN32(error));
}

bool CFileTransfer::Aborted() {
  Lock hold(this);
  return status_.result == E_ABORT;
}

bool CFileTransfer::RunCall(const std::shared_ptr<TransferCall>& call) {
  std::shared_ptr<TransferCallThread> thread;
  {
    Lock hold(this);
    if (status_.result == E_ABORT) return false;
    if (!calls_) calls_ = TransferCallThread::Start();
    thread = calls_;
  }
  TransferCallThread::Outcome outcome = thread->Run(call, abort_);
  return outcome == TransferCallThread::kDone;
}

bool CFileTransfer::CloseFile(bool recordFailure) {
  if (!fileOpen_) return true;
  fileOpen_ = false;
  auto close = std::make_shared<TransferCall>(
      [](TransferCall&, TransferHandles& h) {
        HINTERNET file = h.file;
        h.file = nullptr;
        return !file || InternetCloseHandle(file);
      },
      true);
  if (!RunCall(close)) return false;
  if (!close->ok && recordFailure) Fail(*close);
  return close->ok;
}

void CFileTransfer::Close() {
  fileOpen_ = false;
  {
    Lock hold(this);
    // After an abort the left thread closes them.
    if (!calls_ || status_.result == E_ABORT) return;
  }
  RunCall(std::make_shared<TransferCall>([](TransferCall&, TransferHandles& h) {
    h.CloseAll();
    return TRUE;
  }));
}

void CFileTransfer::Abort() {
  std::shared_ptr<TransferCallThread> calls;
  {
    Lock hold(this);
    status_.result = E_ABORT;
    status_.errorCode = 0;
    status_.errorText.clear();
    SetEvent(abort_);
    calls.swap(calls_);
  }
  // Nothing here waits for the server.
  if (calls) calls->Leave();
}

void CFileTransfer::ResetStatus() {
  Lock hold(this);
  status_.Reset();
  ResetEvent(abort_);
}

HRESULT CFileTransfer::Connect() {
  ResetStatus();
  return ConnectAfterReset();
}

HRESULT CFileTransfer::ConnectAfterReset() {
  if (url.empty()) return E_INVALIDARG;
  Close();
  std::vector<wchar_t> scheme(32), host(256), urlUser(128), urlPassword(128), path(2048), extra(1024);
  URL_COMPONENTSW parts = {sizeof parts};
  parts.lpszScheme = scheme.data();
  parts.dwSchemeLength = static_cast<DWORD>(scheme.size());
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = static_cast<DWORD>(host.size());
  parts.lpszUserName = urlUser.data();
  parts.dwUserNameLength = static_cast<DWORD>(urlUser.size());
  parts.lpszPassword = urlPassword.data();
  parts.dwPasswordLength = static_cast<DWORD>(urlPassword.size());
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<DWORD>(path.size());
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
  // The session first, then the URL's parts, as a connection is made.
  auto open = std::make_shared<TransferCall>([](TransferCall&, TransferHandles& h) {
    h.session = InternetOpenW(L"CFileTransfer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!h.session) return FALSE;
    if (InternetSetStatusCallbackW(h.session, StatusCallback) != INTERNET_INVALID_STATUS_CALLBACK) return TRUE;
    DWORD error = GetLastError();
    h.CloseAll();
    SetLastError(error);
    return FALSE;
  });
  if (!RunCall(open)) return E_ABORT;
  if (!open->ok) return Fail(*open);
  if (!InternetCrackUrlW(url.c_str(), 0, ICU_DECODE | ICU_ESCAPE, &parts)) {
    HRESULT hr = Fail(GetLastError());
    Close();
    return hr;
  }
  scheme_ = parts.nScheme;
  urlPath_ = std::wstring(path.data()) + extra.data();
  std::wstring connectUser = user.empty() ? std::wstring(urlUser.data()) : user;
  std::wstring connectPassword = password.empty() ? std::wstring(urlPassword.data()) : password;
  SecureZeroMemory(urlPassword.data(), urlPassword.size() * sizeof(wchar_t));

  DWORD service;
  DWORD flags = 0;
  switch (scheme_) {
    case INTERNET_SCHEME_FTP:
      service = INTERNET_SERVICE_FTP;
      if (options & kPassiveFtp) flags |= INTERNET_FLAG_PASSIVE;
      break;
    case INTERNET_SCHEME_HTTP:
    case INTERNET_SCHEME_HTTPS:
      service = INTERNET_SERVICE_HTTP;
      break;
    default:
      Close();
      return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  // FTP logs in here: the server may keep it waiting.
  const std::wstring hostName = host.data();
  const INTERNET_PORT port = parts.nPort;
  auto connect = std::make_shared<TransferCall>(
      [hostName, port, connectUser, connectPassword, service, flags](TransferCall&, TransferHandles& h) {
        h.connection =
            InternetConnectW(h.session, hostName.c_str(), port, connectUser.empty() ? nullptr : connectUser.c_str(),
                             connectPassword.empty() ? nullptr : connectPassword.c_str(), service, flags, 0);
        return h.connection != nullptr;
      },
      true);
  SecureZeroMemory(connectPassword.data(), connectPassword.size() * sizeof(wchar_t));
  if (!RunCall(connect)) return E_ABORT;
  if (!connect->ok) {
    HRESULT hr = Fail(*connect);
    Close();
    return hr;
  }
  return Aborted() ? E_ABORT : S_OK;
}

HRESULT CFileTransfer::Open(const wchar_t* remotePath, BOOL headOnly) {
  std::wstring path = remotePath && *remotePath ? remotePath : urlPath_;
  if (path.empty()) return E_INVALIDARG;
  if (!CloseFile() && Aborted()) return E_ABORT;
  uint64_t size = 0;
  FILETIME lastWrite = {};
  std::wstring response;
  hasLength_ = false;
  if (scheme_ == INTERNET_SCHEME_FTP) {
    // The size and time from the listing, then the file itself; the server
    // may keep either waiting.
    auto find = std::make_shared<TransferCall>(
        [path](TransferCall& c, TransferHandles& h) {
          HINTERNET found = FtpFindFirstFileW(h.connection, path.c_str(), &c.find,
                                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
          if (!found) return FALSE;
          InternetCloseHandle(found);
          return TRUE;
        },
        true);
    if (!RunCall(find)) return E_ABORT;
    if (!find->ok) return Fail(*find);
    size = (static_cast<uint64_t>(find->find.nFileSizeHigh) << 32) | find->find.nFileSizeLow;
    lastWrite = find->find.ftLastWriteTime;
    if (sizeLimit && size > sizeLimit) return Fail(ERROR_FILE_TOO_LARGE);
    auto open = std::make_shared<TransferCall>(
        [path](TransferCall&, TransferHandles& h) {
          h.file = FtpOpenFileW(h.connection, path.c_str(), GENERIC_READ,
                                FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
          return h.file != nullptr;
        },
        true);
    if (!RunCall(open)) return E_ABORT;
    if (!open->ok) return Fail(*open);
    fileOpen_ = true;
    hasLength_ = true;
    length_ = size;
  } else if (scheme_ == INTERNET_SCHEME_HTTP || scheme_ == INTERNET_SCHEME_HTTPS) {
    const bool secure = scheme_ == INTERNET_SCHEME_HTTPS;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    // Plain http may follow a redirect to https; https never follows one to
    // http.
    flags |= secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP;
    const wchar_t* verb = headOnly ? L"HEAD" : L"GET";
    // The request is sent and its answer's headers read here: the server may
    // keep it waiting.
    auto send = std::make_shared<TransferCall>([path, verb, flags](TransferCall& c, TransferHandles& h) {
      const wchar_t* accept[] = {L"*/*", nullptr};
      h.file = HttpOpenRequestW(h.connection, verb, path.c_str(), nullptr, nullptr, accept, flags, 0);
      if (!h.file || !HttpSendRequestW(h.file, nullptr, 0, nullptr, 0)) return FALSE;
      c.finalUrl = FinalUrl(h.file);
      c.headers = QueryText(h.file, HTTP_QUERY_RAW_HEADERS_CRLF);
      c.statusText = QueryText(h.file, HTTP_QUERY_STATUS_TEXT);
      c.lengthText = QueryText(h.file, HTTP_QUERY_CONTENT_LENGTH);
      c.modifiedText = QueryText(h.file, HTTP_QUERY_LAST_MODIFIED);
      DWORD codeSize = sizeof c.httpStatus;
      if (!HttpQueryInfoW(h.file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &c.httpStatus, &codeSize,
                          nullptr))
        c.httpStatus = 0;
      return TRUE;
    });
    if (!RunCall(send)) return E_ABORT;
    fileOpen_ = true;
    if (!send->ok) {
      HRESULT hr = Fail(*send);
      CloseFile();
      return hr;
    }
    // Where the answer really came from after any redirect.
    if (secure && _wcsnicmp(send->finalUrl.c_str(), L"https:", 6) != 0) {
      CloseFile();
      return Fail(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
    }
    response = send->headers;
    {
      Lock hold(this);
      status_.responseText = response;
    }
    if (send->httpStatus < 200 || send->httpStatus > 299) {
      // An error page never becomes the local file.
      HRESULT hr = FailHttpStatus(*send);
      CloseFile();
      return hr;
    }
    if (!send->lengthText.empty()) {
      size = wcstoull(send->lengthText.c_str(), nullptr, 10);
      hasLength_ = true;
      length_ = size;
    }
    if (sizeLimit && size > sizeLimit) {
      HRESULT hr = Fail(ERROR_FILE_TOO_LARGE);
      CloseFile();
      return hr;
    }
    if (!send->modifiedText.empty()) HttpDateToFileTime(send->modifiedText.c_str(), &lastWrite);
  } else {
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  Lock hold(this);
  if (status_.result == E_ABORT) return E_ABORT;
  status_.bytesDone = 0;
  status_.elapsed = 0;
  if (size) status_.totalSize = static_cast<DWORD>(std::min<uint64_t>(size, 0xFFFFFFFFu));
  status_.lastWriteLow = lastWrite.dwLowDateTime;
  status_.lastWriteHigh = lastWrite.dwHighDateTime;
  if (!response.empty()) status_.responseText = response;
  Notify();
  return S_OK;
}

HRESULT CFileTransfer::ReceiveInto(const std::wstring& target) {
  UniqueHandle out(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return Fail(GetLastError());
  HRESULT hr = S_OK;
  loopStart_ = GetTickCount();
  // One record for every block: the call thread reads into its buffer.
  auto read = std::make_shared<TransferCall>([](TransferCall& c, TransferHandles& h) {
    c.count = 0;
    return InternetReadFile(h.file, c.buffer, kBlock, &c.count);
  });
  uint64_t done = 0;
  for (;;) {
    if (!RunCall(read)) {
      hr = E_ABORT;
      break;
    }
    if (!read->ok) {
      hr = Fail(*read);
      break;
    }
    // A read cut short by Abort may look like the end of the file.
    if (Aborted()) {
      hr = E_ABORT;
      break;
    }
    DWORD got = read->count;
    if (sizeLimit && done + got > sizeLimit) {
      hr = Fail(ERROR_FILE_TOO_LARGE);
      break;
    }
    DWORD written = 0;
    if (got && (!WriteFile(out, read->buffer, got, &written, nullptr) || written != got)) {
      hr = Fail(GetLastError());
      break;
    }
    done += got;
    Lock hold(this);
    status_.bytesDone += got;
    status_.elapsed = GetTickCount() - loopStart_;
    if (got == 0) status_.totalSize = status_.bytesDone;
    Notify();
    if (got == 0) break;
  }
  // A connection that ended before the announced length is a failure, not
  // the end of the file.
  if (SUCCEEDED(hr) && hasLength_ && done != length_) hr = Fail(ERROR_INTERNET_CONNECTION_ABORTED);
  if (!out.Close() && SUCCEEDED(hr)) hr = Fail(GetLastError());
  return hr;
}

HRESULT CFileTransfer::Receive(const wchar_t* localFile, BOOL viaTemporaryFile) {
  if (!fileOpen_ || !localFile || !*localFile) return Aborted() ? E_ABORT : E_INVALIDARG;
  std::wstring target = localFile;
  if (viaTemporaryFile && !MakeTempFileName(L"vxd", &target)) return Fail(GetLastError());
  if (!viaTemporaryFile) DeleteFileW(target.c_str());
  HRESULT hr = ReceiveInto(target);
  if (SUCCEEDED(hr) && viaTemporaryFile &&
      !MoveFileExW(target.c_str(), localFile,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    hr = Fail(GetLastError());
  if (FAILED(hr)) {
    DeleteFileW(target.c_str());
    return hr;
  }
  // The server's end of an FTP file is awaited here.
  CloseFile();
  return Aborted() ? E_ABORT : S_OK;
}

HRESULT CFileTransfer::Download(const wchar_t* remotePath, const wchar_t* localFile,
                                BOOL viaTemporaryFile) {
  HRESULT hr = Open(remotePath, FALSE);
  if (FAILED(hr)) return hr;
  return Receive(localFile, viaTemporaryFile);
}

HRESULT CFileTransfer::Upload(const wchar_t* localFile, const wchar_t* remoteName) {
  if (!localFile || !*localFile) return E_INVALIDARG;
  std::wstring name = remoteName ? remoteName : L"";
  if (name.empty()) {
    const wchar_t* slash = wcsrchr(localFile, L'\\');
    if (!slash) return E_INVALIDARG;
    name = slash + 1;
  }
  UniqueHandle in(CreateFileW(localFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return Fail(GetLastError());
  LARGE_INTEGER localSize = {};
  if (!GetFileSizeEx(in, &localSize)) return Fail(GetLastError());
  if (scheme_ != INTERNET_SCHEME_FTP) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  if (!CloseFile() && Aborted()) return E_ABORT;
  auto open = std::make_shared<TransferCall>(
      [name](TransferCall&, TransferHandles& h) {
        h.file = FtpOpenFileW(h.connection, name.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        return h.file != nullptr;
      },
      true);
  if (!RunCall(open)) return E_ABORT;
  if (!open->ok) return Fail(*open);
  fileOpen_ = true;
  {
    Lock hold(this);
    if (status_.result == E_ABORT) return E_ABORT;
    status_.bytesDone = 0;
    status_.elapsed = 0;
    status_.totalSize = localSize.LowPart;
    Notify();
  }
  loopStart_ = GetTickCount();
  // One record for every block: the call thread writes from its buffer (a
  // server that stops reading keeps the write waiting).
  auto write = std::make_shared<TransferCall>(
      [](TransferCall& c, TransferHandles& h) {
        DWORD want = c.count;
        c.count = 0;
        if (!InternetWriteFile(h.file, c.buffer, want, &c.count)) return FALSE;
        if (c.count == want) return TRUE;
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
      },
      true);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, write->buffer, kBlock, &got, nullptr)) return Fail(GetLastError());
    if (got == 0) break;
    write->count = got;
    if (!RunCall(write)) return E_ABORT;
    if (!write->ok) return Fail(*write);
    if (Aborted()) return E_ABORT;
    Lock hold(this);
    status_.bytesDone += got;
    status_.elapsed = GetTickCount() - loopStart_;
    Notify();
  }
  // The server confirms the stored file when the data connection closes:
  // the close waits for that answer.
  if (!CloseFile(true)) {
    Lock hold(this);
    return FAILED(status_.result) ? status_.result : E_FAIL;
  }
  return Aborted() ? E_ABORT : S_OK;
}

}  // namespace ox
