/*
 * Moves package bytes between disk files, memory buffers and borrowed streams behind the one
 * IStream interface. A copy runs through VxCopyStream, which asks Stat for the size and then
 * alternates Read and Write until a read yields nothing. A file stream opened for replacing writes
 * into a temporary file; pendingPath_ and failed_ together decide whether Commit or the release
 * moves it over the target or drops it. A buffer stream keeps position_ <= length_ <=
 * data_.size(), and its Read, Write and Seek rely on that order.
 */
#include "core/skin/storage/vx_stream.h"

#include <cstring>
#include <limits>
#include <new>

namespace ox {

// source must not be null; the other three pointers are checked. The counts are stored only after
// the loop, so a failing Stat or SetSize leaves them untouched, while a failing Read or Write
// still reports the bytes moved before it.
HRESULT VxCopyStream(IStream* source, IStream* target, ULARGE_INTEGER* read,
                     ULARGE_INTEGER* written) {
  if (!target || !read || !written) return E_FAIL;
  STATSTG stat = {};
  // STATFLAG_NONAME keeps a file stream from allocating a name that would have to be freed here.
  HRESULT hr = source->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  hr = target->SetSize(stat.cbSize);
  if (FAILED(hr)) return hr;
  const LARGE_INTEGER zero = {};
  source->Seek(zero, STREAM_SEEK_SET, nullptr);
  target->Seek(zero, STREAM_SEEK_SET, nullptr);
  uint8_t chunk[kVxCopyChunk];
  uint64_t totalRead = 0, totalWritten = 0;
  hr = S_OK;
  for (;;) {
    ULONG got = 0;
    HRESULT r = source->Read(chunk, sizeof chunk, &got);
    if (FAILED(r)) {
      hr = r;
      break;
    }
    // A successful read of zero bytes marks the end of the source; the file and buffer streams
    // both answer S_OK there.
    if (got == 0) break;
    totalRead += got;
    ULONG put = 0;
    HRESULT w = target->Write(chunk, got, &put);
    totalWritten += put;
    if (FAILED(w)) {
      hr = w;
      break;
    }
    if (put < got) break;
  }
  // The loop leaves by break, not return, so both streams are rewound after a failure too.
  source->Seek(zero, STREAM_SEEK_SET, nullptr);
  target->Seek(zero, STREAM_SEEK_SET, nullptr);
  read->QuadPart = totalRead;
  written->QuadPart = totalWritten;
  return hr;
}

HRESULT VxImportFile(const std::wstring& path, HRESULT missing,
                     const std::function<HRESULT(ComPtr<IStream>*)>& openEntry) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return missing;
  ComPtr<CVXFileStream> source = make_com<CVXFileStream>();
  // A path that exists but cannot be opened, such as a directory, gets E_FAIL rather than the
  // missing code. openEntry has not run yet, so no entry is touched.
  if (!source->Open(path.c_str(), GENERIC_READ)) return E_FAIL;
  ComPtr<IStream> entry;
  HRESULT hr = openEntry(&entry);
  if (FAILED(hr)) return hr;
  if (!entry) return E_FAIL;
  ULARGE_INTEGER read, written;
  // The counts go unused here, but VxCopyStream refuses null pointers for them.
  hr = source->CopyTo(entry.Get(), ULARGE_INTEGER{}, &read, &written);
  if (FAILED(hr)) {
    entry->Revert();
    return hr;
  }
  return entry->Commit(STGC_DEFAULT);
}

// ---- CVXStream ------------------------------------------------------------

HRESULT CVXStream::Read(void* pv, ULONG cb, ULONG* read) {
  return inner_ ? inner_->Read(pv, cb, read) : E_FAIL;
}
HRESULT CVXStream::Write(const void* pv, ULONG cb, ULONG* written) {
  return inner_ ? inner_->Write(pv, cb, written) : E_FAIL;
}
HRESULT CVXStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  return inner_ ? inner_->Seek(move, origin, pos) : E_FAIL;
}
HRESULT CVXStream::SetSize(ULARGE_INTEGER size) { return inner_ ? inner_->SetSize(size) : E_FAIL; }
// Passes itself rather than inner_, so the copy goes through the virtual Read and a derived class
// sees each chunk.
HRESULT CVXStream::CopyTo(IStream* target, ULARGE_INTEGER, ULARGE_INTEGER* read,
                          ULARGE_INTEGER* written) {
  return VxCopyStream(this, target, read, written);
}
HRESULT CVXStream::Commit(DWORD flags) { return inner_ ? inner_->Commit(flags) : E_FAIL; }
HRESULT CVXStream::Revert() { return inner_ ? inner_->Revert() : E_FAIL; }
HRESULT CVXStream::LockRegion(ULARGE_INTEGER off, ULARGE_INTEGER cb, DWORD type) {
  return inner_ ? inner_->LockRegion(off, cb, type) : E_FAIL;
}
HRESULT CVXStream::UnlockRegion(ULARGE_INTEGER off, ULARGE_INTEGER cb, DWORD type) {
  return inner_ ? inner_->UnlockRegion(off, cb, type) : E_FAIL;
}
HRESULT CVXStream::Stat(STATSTG* stat, DWORD flags) {
  return inner_ ? inner_->Stat(stat, flags) : E_FAIL;
}
HRESULT CVXStream::Clone(IStream** out) { return inner_ ? inner_->Clone(out) : E_FAIL; }

// ---- CVXFileStream --------------------------------------------------------

CVXFileStream::~CVXFileStream() {
  // A destructor cannot report Replace's error. When the replace fails, pendingPath_ stays set and
  // CloseFile deletes the temporary file; a caller that needs the error must call Commit first.
  if (!pendingPath_.empty() && !failed_) Replace();
  CloseFile();
}

// A replacement still pending is dropped, not completed, so reopening a stream before Commit loses
// what was written. Clearing failed_ lets the next file start afresh.
void CVXFileStream::CloseFile() {
  file_.Reset();
  if (!pendingPath_.empty()) DeleteFileW(pendingPath_.c_str());
  pendingPath_.clear();
  failed_ = false;
}

BOOL CVXFileStream::OpenReplacing(const wchar_t* path) {
  CloseFile();
  if (!path || !*path) return FALSE;
  wchar_t full[MAX_PATH * 4];
  wchar_t* name = nullptr;
  // On success the result is the length without the terminator; for a buffer too small it is the
  // size needed, hence both checks on n. name stays null for a path ending in a backslash, which
  // names no file.
  DWORD n = GetFullPathNameW(path, DWORD(std::size(full)), full, &name);
  if (!n || n >= std::size(full) || !name || name == full) return FALSE;
  // Replace moves without MOVEFILE_COPY_ALLOWED, which works only within one volume, so the
  // temporary file goes into the target's own folder.
  const std::wstring folder(full, size_t(name - full));
  wchar_t temp[MAX_PATH];
  // GetTempFileNameW takes a folder of at most MAX_PATH - 14 characters. With the number 0 it also
  // creates the file, which is why a failed open below has one to delete.
  if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameW(folder.c_str(), L"~vx", 0, temp)) return FALSE;
  // FILE_SHARE_DELETE lets Replace rename the file while this handle is still open.
  file_.Reset(CreateFileW(temp, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    DeleteFileW(temp);
    return FALSE;
  }
  pendingPath_ = temp;
  path_.assign(full, n);
  return TRUE;
}

HRESULT CVXFileStream::Replace() {
  if (pendingPath_.empty()) return S_OK;
  // The flush comes first so that the content is on disk before it takes over the target's name.
  // If either step fails, pendingPath_ stays set and Commit can be tried again.
  if (!FlushFileBuffers(file_) ||
      !MoveFileExW(pendingPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The open handle follows its file: the stream now writes the entry.
  pendingPath_.clear();
  return S_OK;
}

HRESULT CVXFileStream::Commit(DWORD) {
  if (pendingPath_.empty()) return S_OK;
  // Only CloseFile clears failed_, so after a failed write or a Revert each further Commit is
  // refused until the stream is reopened.
  if (failed_) return STG_E_REVERTED;
  return Replace();
}

HRESULT CVXFileStream::Revert() {
  if (!pendingPath_.empty()) failed_ = true;
  return S_OK;
}

BOOL CVXFileStream::Open(const wchar_t* path, DWORD flags) {
  CloseFile();
  if (!path) return FALSE;
  if (flags & GENERIC_WRITE) {
    file_.Reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  } else {
    // Sharing is for readers only, so this open fails while another handle holds the file for
    // writing.
    file_.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file_) return FALSE;
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(path, DWORD(std::size(full)), full, nullptr);
  // The absolute path keeps the name given by Stat independent of later changes of the current
  // directory.
  path_ = (n && n < std::size(full)) ? std::wstring(full, n) : std::wstring(path);
  return TRUE;
}

HRESULT CVXFileStream::Read(void* pv, ULONG cb, ULONG* read) {
  if (!file_) return E_FAIL;
  DWORD got = 0;
  if (!ReadFile(file_, pv, cb, &got, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
  if (read) *read = got;
  return S_OK;
}

HRESULT CVXFileStream::Write(const void* pv, ULONG cb, ULONG* written) {
  if (!file_) return E_FAIL;
  DWORD put = 0;
  // After a failed or short write the file may hold only part of the data, so failed_ bars it from
  // replacing the target even if later writes succeed.
  if (!WriteFile(file_, pv, cb, &put, nullptr)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    failed_ = true;
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (put != cb) {
    failed_ = true;
    return STG_E_MEDIUMFULL;
  }
  if (written) *written = cb;
  return S_OK;
}

HRESULT CVXFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  if (!file_) return E_FAIL;
  DWORD method;
  switch (origin) {
    case STREAM_SEEK_SET: method = FILE_BEGIN; break;
    case STREAM_SEEK_CUR: method = FILE_CURRENT; break;
    case STREAM_SEEK_END: method = FILE_END; break;
    default: return S_OK;
  }
  LARGE_INTEGER now;
  if (!SetFilePointerEx(file_, move, &now, method)) return HRESULT_FROM_WIN32(GetLastError());
  if (pos) pos->QuadPart = uint64_t(now.QuadPart);
  return S_OK;
}

HRESULT CVXFileStream::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return E_FAIL;
  *stat = {};
  stat->type = STGTY_STREAM;
  if (!file_) return E_FAIL;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) return HRESULT_FROM_WIN32(GetLastError());
  stat->cbSize.QuadPart = uint64_t(size.QuadPart);
  GetFileTime(file_, &stat->ctime, &stat->atime, &stat->mtime);
  if (!(flags & STATFLAG_NONAME)) {
    const size_t bytes = (path_.size() + 1) * sizeof(wchar_t);
    // The caller frees the name with CoTaskMemFree.
    stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!stat->pwcsName) return E_OUTOFMEMORY;
    std::memcpy(stat->pwcsName, path_.c_str(), bytes);
  }
  return S_OK;
}

// ---- CVXBufferStream ------------------------------------------------------

BOOL CVXBufferStream::Init(const void* data, uint32_t size, DWORD mode) {
  // When memory runs out init_ ends up false, so Read, Write and Seek refuse with E_FAIL.
  try {
    if (mode == GENERIC_WRITE) {
      data_.assign(kVxBufferStep, 0);
      length_ = 0;
    } else {
      data_.assign(size, 0);
      if (data && size) std::memcpy(data_.data(), data, size);
      length_ = size;
    }
  } catch (const std::bad_alloc&) {
    init_ = false;
    return FALSE;
  }
  position_ = 0;
  mode_ = mode;
  init_ = true;
  return TRUE;
}

BOOL CVXBufferStream::Adopt(std::vector<uint8_t>&& bytes) {
  // Checked before the move, so a refused vector stays with the caller. The length is likewise
  // taken before the move empties it.
  if (bytes.size() >= std::numeric_limits<uint32_t>::max()) return FALSE;
  length_ = uint32_t(bytes.size());
  data_ = std::move(bytes);
  position_ = 0;
  mode_ = GENERIC_READ;
  init_ = true;
  return TRUE;
}

HRESULT CVXBufferStream::Read(void* pv, ULONG cb, ULONG* read) {
  if (!init_) return E_FAIL;
  ULONG n = 0;
  if (position_ < length_) {
    n = std::min<ULONG>(cb, length_ - position_);
    std::memcpy(pv, data_.data() + position_, n);
    position_ += n;
  }
  if (read) *read = n;
  return S_OK;
}

HRESULT CVXBufferStream::Write(const void* pv, ULONG cb, ULONG* written) {
  if (!init_) return E_FAIL;
  // The end of the write in 64 bits: a count near 4 GiB must not wrap past
  // the growth check.
  const uint64_t end = uint64_t(position_) + cb;
  if (end > std::numeric_limits<uint32_t>::max()) return STG_E_MEDIUMFULL;
  const uint64_t capacity = data_.size();
  if (end >= capacity) {
    // Grows in whole steps to a size above end. For 3000 bytes written into an empty 2048-byte
    // buffer: 2048 + (952 / 2048) * 2048 + 2048 = 4096. An end equal to the capacity grows as
    // well.
    const uint64_t grown = capacity + ((end - capacity) / kVxBufferStep) * kVxBufferStep + kVxBufferStep;
    if (grown > std::numeric_limits<uint32_t>::max()) return STG_E_MEDIUMFULL;
    try {
      // A resize that throws leaves the content, length and position as they were.
      data_.resize(size_t(grown), 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  if (cb) std::memcpy(data_.data() + position_, pv, cb);
  position_ = uint32_t(end);
  if (position_ > length_) length_ = position_;
  if (written) *written = cb;
  state_ = (state_ | kModified) & ~kSaved;
  return S_OK;
}

HRESULT CVXBufferStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  if (!init_) return E_FAIL;
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = position_; break;
    case STREAM_SEEK_END: base = length_; break;
    default: return S_OK;
  }
  // Offsets of any size: the sum is taken only when it lies within 0..length.
  const int64_t offset = move.QuadPart;
  // A move outside the range keeps position_ and still returns S_OK, so only pos tells the caller.
  if (offset >= -base && offset <= int64_t(length_) - base) position_ = uint32_t(base + offset);
  if (pos) pos->QuadPart = position_;
  return S_OK;
}

HRESULT CVXBufferStream::Stat(STATSTG* stat, DWORD) {
  if (!stat) return E_FAIL;
  *stat = {};
  stat->type = STGTY_STREAM;
  // The logical length, not the capacity: 3000 after the example in Write, not 4096.
  stat->cbSize.QuadPart = length_;
  return S_OK;
}

}  // namespace ox
