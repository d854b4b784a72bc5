#include "core/filetransfer/file_transfer.h"

#include <memory>
#include <vector>

#include "core/system/system.h"

namespace ox {

namespace {

constexpr DWORD kBlock = 1024;
constexpr DWORD kMaxResponse = 1024;

// Closing a handle does not end a read blocked on it everywhere (Wine's
// WinINet keeps waiting for the server). So the blocks are read on a reader
// thread while the transfer waits for either the block or Abort; after an
// abort the reader is left to finish its last read on its own and then
// ends, touching only what it shares with the transfer through this record
// (held by both, the last one frees it).
struct SharedRead {
  SharedRead() = default;
  SharedRead(const SharedRead&) = delete;
  SharedRead& operator=(const SharedRead&) = delete;
  ~SharedRead() {
    CloseHandle(want);
    CloseHandle(ready);
  }

  HINTERNET file = nullptr;
  HANDLE want = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  volatile LONG quit = 0;
  char buffer[kBlock];
  DWORD got = 0;
  BOOL ok = FALSE;
  DWORD error = 0;

  // The thread's argument is its share of the record.
  static DWORD WINAPI Reader(void* p) {
    const std::unique_ptr<std::shared_ptr<SharedRead>> share(
        static_cast<std::shared_ptr<SharedRead>*>(p));
    SharedRead* r = share->get();
    for (;;) {
      WaitForSingleObject(r->want, INFINITE);
      if (r->quit) break;
      r->got = 0;
      r->ok = InternetReadFile(r->file, r->buffer, kBlock, &r->got);
      r->error = r->ok ? 0 : GetLastError();
      SetEvent(r->ready);
      if (r->quit) break;
    }
    return 0;
  }
};

std::wstring SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE wininet = GetModuleHandleW(L"wininet.dll");
  if (wininet) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = FormatMessageW(flags, wininet, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out(text ? text : L"", n);
  if (text) LocalFree(text);
  return out;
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

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR, DWORD, void*, DWORD) {}

// The HTTP date of a Last-Modified header as a file time.
bool HttpDateToFileTime(const wchar_t* text, FILETIME* out) {
  SYSTEMTIME st = {};
  return InternetTimeToSystemTimeW(text, &st, 0) && SystemTimeToFileTime(&st, out);
}

}  // namespace

CFileTransfer::CFileTransfer() {
  InitializeCriticalSection(&lock_);
  abort_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CFileTransfer::~CFileTransfer() {
  Close();
  if (abort_) CloseHandle(abort_);
  DeleteCriticalSection(&lock_);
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

HRESULT CFileTransfer::Fail(DWORD error, bool withResponse) {
  std::wstring text = SystemMessage(error);
  std::wstring response;
  if (withResponse) {
    DWORD code = 0;
    DWORD length = kMaxResponse;
    std::vector<wchar_t> buffer(kMaxResponse + 1);
    if (InternetGetLastResponseInfoW(&code, buffer.data(), &length))
      response.assign(buffer.data(), std::min<DWORD>(length, kMaxResponse));
  }
  Lock hold(this);
  status_.errorCode = error;
  status_.errorText = std::move(text);
  if (withResponse) status_.responseText = std::move(response);
  if (status_.result != E_ABORT) {
    // A failed call without an error code is still a failure.
    status_.result = ResultFromError(error);
  }
  return status_.result;
}

HRESULT CFileTransfer::FailHttpStatus(DWORD status, HINTERNET request) {
  std::wstring text = QueryText(request, HTTP_QUERY_STATUS_TEXT);
  Lock hold(this);
  status_.errorCode = status;
  status_.errorText = std::move(text);
  if (status_.result != E_ABORT)
    status_.result = status == HTTP_STATUS_NOT_FOUND ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                     : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_HTTP, status);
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

// Under the lock: keeps a newly opened handle where Abort finds it, or,
// when an abort came first, closes it here and says so.
bool CFileTransfer::AdoptFileLocked(HINTERNET file) {
  if (status_.result == E_ABORT) {
    InternetCloseHandle(file);
    return false;
  }
  file_ = file;
  return true;
}

HINTERNET CFileTransfer::FileHandle() {
  Lock hold(this);
  return file_;
}

void CFileTransfer::CloseFile() {
  HINTERNET file;
  {
    Lock hold(this);
    file = file_;
    file_ = nullptr;
  }
  if (file) InternetCloseHandle(file);
}

void CFileTransfer::Close() {
  HINTERNET handles[3];
  {
    // Taken out under the lock, so each is closed exactly once whichever
    // thread closes.
    Lock hold(this);
    handles[0] = file_;
    handles[1] = connection_;
    handles[2] = session_;
    file_ = connection_ = session_ = nullptr;
  }
  for (HINTERNET h : handles)
    if (h) InternetCloseHandle(h);
}

void CFileTransfer::Abort() {
  {
    Lock hold(this);
    status_.result = E_ABORT;
    status_.errorCode = 0;
    status_.errorText.clear();
    SetEvent(abort_);
  }
  Close();
}

HRESULT CFileTransfer::Connect() {
  {
    Lock hold(this);
    status_.Reset();
    ResetEvent(abort_);
  }
  if (url.empty()) return E_INVALIDARG;
  Close();
  HINTERNET session = InternetOpenW(L"CFileTransfer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return Fail(GetLastError(), false);
  {
    Lock hold(this);
    session_ = session;
  }
  if (InternetSetStatusCallbackW(session, StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
    HRESULT hr = Fail(GetLastError(), false);
    Close();
    return hr;
  }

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
  if (!InternetCrackUrlW(url.c_str(), 0, ICU_DECODE | ICU_ESCAPE, &parts)) {
    HRESULT hr = Fail(GetLastError(), false);
    Close();
    return hr;
  }
  scheme_ = parts.nScheme;
  urlPath_ = std::wstring(path.data()) + extra.data();
  std::wstring connectUser = user.empty() ? std::wstring(urlUser.data()) : user;
  std::wstring connectPassword = password.empty() ? std::wstring(urlPassword.data()) : password;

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
      return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME, false);
  }
  HINTERNET connection = InternetConnectW(
      session, host.data(), parts.nPort, connectUser.empty() ? nullptr : connectUser.c_str(),
      connectPassword.empty() ? nullptr : connectPassword.c_str(), service, flags, 0);
  if (!connection) {
    HRESULT hr = Fail(GetLastError(), true);
    Close();
    return hr;
  }
  Lock hold(this);
  if (status_.result == E_ABORT || !session_) {
    // Aborted while connecting: the session is already closed.
    InternetCloseHandle(connection);
    return E_ABORT;
  }
  connection_ = connection;
  return S_OK;
}

HRESULT CFileTransfer::Open(const wchar_t* remotePath, BOOL headOnly) {
  std::wstring path = remotePath && *remotePath ? remotePath : urlPath_;
  if (path.empty()) return E_INVALIDARG;
  HINTERNET connection;
  {
    Lock hold(this);
    connection = connection_;
  }
  CloseFile();
  DWORD size = 0;
  FILETIME lastWrite = {};
  std::wstring response;
  HINTERNET file = nullptr;
  hasLength_ = false;
  if (scheme_ == INTERNET_SCHEME_FTP) {
    WIN32_FIND_DATAW find = {};
    file = FtpFindFirstFileW(connection, path.c_str(), &find,
                             INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!file) return Fail(GetLastError(), true);
    InternetCloseHandle(file);
    size = find.nFileSizeLow;
    lastWrite = find.ftLastWriteTime;
    hasLength_ = find.nFileSizeHigh == 0;
    length_ = size;
    file = FtpOpenFileW(connection, path.c_str(), GENERIC_READ,
                        FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
    if (!file) return Fail(GetLastError(), true);
    Lock hold(this);
    if (!AdoptFileLocked(file)) return E_ABORT;
  } else if (scheme_ == INTERNET_SCHEME_HTTP || scheme_ == INTERNET_SCHEME_HTTPS) {
    const bool secure = scheme_ == INTERNET_SCHEME_HTTPS;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    // Plain http may follow a redirect to https; https never follows one to
    // http.
    flags |= secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP;
    const wchar_t* accept[] = {L"*/*", nullptr};
    file = HttpOpenRequestW(connection, headOnly ? L"HEAD" : L"GET", path.c_str(), nullptr,
                            nullptr, accept, flags, 0);
    if (!file) return Fail(GetLastError(), false);
    {
      Lock hold(this);
      if (!AdoptFileLocked(file)) return E_ABORT;
    }
    if (!HttpSendRequestW(file, nullptr, 0, nullptr, 0)) return Fail(GetLastError(), false);
    if (secure) {
      // Where the answer really came from after any redirect.
      DWORD length = 0;
      InternetQueryOptionW(file, INTERNET_OPTION_URL, nullptr, &length);
      std::vector<wchar_t> final(length / sizeof(wchar_t) + 2);
      if (!InternetQueryOptionW(file, INTERNET_OPTION_URL, final.data(), &length) ||
          _wcsnicmp(final.data(), L"https:", 6) != 0) {
        CloseFile();
        return Fail(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, false);
      }
    }
    response = QueryText(file, HTTP_QUERY_RAW_HEADERS_CRLF);
    {
      Lock hold(this);
      status_.responseText = response;
    }
    DWORD code = 0, codeSize = sizeof code;
    if (!HttpQueryInfoW(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &codeSize, nullptr))
      code = 0;
    if (code < 200 || code > 299) {
      // An error page never becomes the local file.
      HRESULT hr = FailHttpStatus(code, file);
      CloseFile();
      return hr;
    }
    DWORD length = 0, lengthSize = sizeof length;
    if (HttpQueryInfoW(file, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &lengthSize,
                       nullptr)) {
      size = length;
      hasLength_ = true;
      length_ = length;
    }
    wchar_t modified[128];
    DWORD modifiedSize = sizeof modified;
    if (HttpQueryInfoW(file, HTTP_QUERY_LAST_MODIFIED, modified, &modifiedSize, nullptr))
      HttpDateToFileTime(modified, &lastWrite);
  } else {
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  // The handle is file_ now: Abort closes it from there.
  Lock hold(this);
  if (status_.result == E_ABORT) return E_ABORT;
  status_.bytesDone = 0;
  status_.elapsed = 0;
  if (size) status_.totalSize = size;
  status_.lastWriteLow = lastWrite.dwLowDateTime;
  status_.lastWriteHigh = lastWrite.dwHighDateTime;
  if (!response.empty()) status_.responseText = response;
  Notify();
  return S_OK;
}

HRESULT CFileTransfer::ReceiveInto(const std::wstring& target, HINTERNET file) {
  HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return Fail(GetLastError(), false);
  HRESULT hr = S_OK;
  loopStart_ = GetTickCount();
  auto read = std::make_shared<SharedRead>();
  read->file = file;
  auto share = std::make_unique<std::shared_ptr<SharedRead>>(read);
  HANDLE reader = read->want && read->ready
                      ? CreateThread(nullptr, 0, &SharedRead::Reader, share.get(), 0, nullptr)
                      : nullptr;
  if (!reader) {
    DWORD error = GetLastError();
    CloseHandle(out);
    return Fail(error, false);
  }
  static_cast<void>(share.release());  // the reader's now
  CloseHandle(reader);
  DWORD done = 0;
  for (;;) {
    SetEvent(read->want);
    HANDLE waits[2] = {read->ready, abort_};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      hr = E_ABORT;
      break;
    }
    DWORD got = read->got;
    const char* buffer = read->buffer;
    if (!read->ok) {
      hr = Fail(read->error, false);
      break;
    }
    // A read cut short by Abort may look like the end of the file.
    if (Aborted()) {
      hr = E_ABORT;
      break;
    }
    DWORD written = 0;
    if (got && (!WriteFile(out, buffer, got, &written, nullptr) || written != got)) {
      hr = Fail(GetLastError(), false);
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
  InterlockedExchange(&read->quit, 1);
  SetEvent(read->want);
  read = nullptr;
  // A connection that ended before the announced length is a failure, not
  // the end of the file.
  if (SUCCEEDED(hr) && hasLength_ && done != length_)
    hr = Fail(ERROR_INTERNET_CONNECTION_ABORTED, false);
  if (!CloseHandle(out) && SUCCEEDED(hr)) hr = Fail(GetLastError(), false);
  return hr;
}

HRESULT CFileTransfer::Receive(const wchar_t* localFile, BOOL viaTemporaryFile) {
  HINTERNET file = FileHandle();
  if (!file || !localFile || !*localFile) return Aborted() ? E_ABORT : E_INVALIDARG;
  std::wstring target = localFile;
  if (viaTemporaryFile && !MakeTempFileName(L"vxd", &target)) return Fail(GetLastError(), false);
  if (!viaTemporaryFile) DeleteFileW(target.c_str());
  HRESULT hr = ReceiveInto(target, file);
  if (SUCCEEDED(hr) && viaTemporaryFile &&
      !MoveFileExW(target.c_str(), localFile,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    hr = Fail(GetLastError(), false);
  if (FAILED(hr)) {
    DeleteFileW(target.c_str());
    return hr;
  }
  CloseFile();
  return S_OK;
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
  HANDLE in = CreateFileW(localFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return Fail(GetLastError(), false);
  struct CloseLocal {
    HANDLE h;
    ~CloseLocal() { CloseHandle(h); }
  } closeLocal{in};
  LARGE_INTEGER localSize = {};
  if (!GetFileSizeEx(in, &localSize)) return Fail(GetLastError(), false);
  if (scheme_ != INTERNET_SCHEME_FTP) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  HINTERNET connection;
  {
    Lock hold(this);
    connection = connection_;
  }
  CloseFile();
  HINTERNET file = FtpOpenFileW(connection, name.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
  if (!file) return Fail(GetLastError(), true);
  {
    Lock hold(this);
    if (!AdoptFileLocked(file)) return E_ABORT;
    status_.bytesDone = 0;
    status_.elapsed = 0;
    status_.totalSize = localSize.LowPart;
    Notify();
  }
  loopStart_ = GetTickCount();
  char buffer[kBlock];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer, kBlock, &got, nullptr)) return Fail(GetLastError(), false);
    if (got == 0) break;
    DWORD written = 0;
    if (!InternetWriteFile(file, buffer, got, &written) || written != got) return Fail(GetLastError(), true);
    if (Aborted()) return E_ABORT;
    Lock hold(this);
    status_.bytesDone += got;
    status_.elapsed = GetTickCount() - loopStart_;
    Notify();
  }
  // The server confirms the stored file when the data connection closes.
  HINTERNET closing;
  {
    Lock hold(this);
    closing = file_;
    file_ = nullptr;
  }
  if (closing && !InternetCloseHandle(closing)) return Fail(GetLastError(), true);
  return Aborted() ? E_ABORT : S_OK;
}

}  // namespace ox
