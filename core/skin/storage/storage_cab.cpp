#include "core/skin/storage/storage_cab.h"

#include "core/skin/storage/vx_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace ox {
namespace {

// The bytes of a compound file in memory: a commit builds its copy here
// (the compound-file library makes many small reads and writes, cheap in
// memory and slow on a file) and writes it beside the file in one piece.
class CMemoryBytes : public ComObject<CMemoryBytes, ILockBytes> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CMemoryBytes, ILockBytes>(IID_ILockBytes)};

  const std::vector<char>& bytes() const { return bytes_; }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER at, void* out, ULONG size, ULONG* read) override {
    ULONG n = 0;
    if (at.QuadPart < bytes_.size()) {
      n = ULONG(std::min<ULONGLONG>(size, bytes_.size() - at.QuadPart));
      std::memcpy(out, bytes_.data() + at.QuadPart, n);
    }
    if (read) *read = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER at, const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    // A compound file is at most a few GiB; keep well inside size_t and ULONG.
    if (at.QuadPart > 0xFFFFFFFFull || at.QuadPart + size > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    if (at.QuadPart + size > bytes_.size() && FAILED(Resize(at.QuadPart + size))) return STG_E_INSUFFICIENTMEMORY;
    if (size) std::memcpy(bytes_.data() + at.QuadPart, data, size);
    if (written) *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    return Resize(size.QuadPart);
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = {};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

 private:
  HRESULT Resize(ULONGLONG size) {
    try {
      bytes_.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  std::vector<char> bytes_;
};

bool IsShareConflict(HRESULT hr) { return hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION; }

}  // namespace

CVXStorage::~CVXStorage() { Close(); }

// Sharing: a transacted root that lets others write makes the library copy
// the whole file first (seconds for a large group). Nothing here writes a
// compound file in place (a commit writes beside it and replaces it, which
// nobody can do while the file is open), so:
// - a writer denies other writers and reads the file as it goes; when the
//   file is already open for writing elsewhere it shares writing as before;
// - a reader opens directly, sharing everything (single writer, many
//   readers): a group is read while its own writer is open.
HRESULT CVXStorage::OpenRoot() {
  if (readOnly_)
    return StgOpenStorage(path_.c_str(), nullptr, STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_NONE, nullptr,
                          0, root_.Put());
  writeWhole_ = false;
  HRESULT hr = StgOpenStorage(path_.c_str(), nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE,
                              nullptr, 0, root_.Put());
  if (!IsShareConflict(hr)) return hr;
  root_.Reset();
  writeWhole_ = true;
  return StgOpenStorage(path_.c_str(), nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE, nullptr,
                        0, root_.Put());
}

BOOL CVXStorage::Open(const wchar_t* path, DWORD flags, const wchar_t*) {
  if (root_) return TRUE;
  if (!path || !*path) return FALSE;
  path_ = path;
  readOnly_ = (flags & GENERIC_READ) && !(flags & GENERIC_WRITE);
  touched_.clear();
  HRESULT hr = OpenRoot();
  if (FAILED(hr)) {
    root_.Reset();
    if (!(flags & GENERIC_WRITE)) return FALSE;
    // Only where nothing is at the path: an existing file that is not a
    // compound file (or cannot be opened) stays as it is.
    hr = StgCreateDocfile(path, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE | STGM_FAILIFTHERE,
                          0, root_.Put());
    if (FAILED(hr)) {
      root_.Reset();
      return FALSE;
    }
    writeWhole_ = true;  // the first commit writes the new file whole
  }
  return TRUE;
}

BOOL CVXStorage::Close() {
  root_.Reset();
  exports_.DeleteOwn();
  return TRUE;
}

HRESULT CVXStorage::OpenStream(const wchar_t* name, IStream** out, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!root_ || !name || !*name) return E_FAIL;
  ComPtr<IStream> stream;
  HRESULT hr;
  if (flags & GENERIC_WRITE) {
    // (Wine's transacted storage takes a new element even when read-only;
    // only its commit would fail.)
    if (readOnly_) return STG_E_ACCESSDENIED;
    touched_.insert(name);
    hr = root_->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Put());
  } else if (flags & GENERIC_READ) {
    hr = root_->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Put());
  } else {
    return E_FAIL;
  }
  if (FAILED(hr)) return hr;
  LARGE_INTEGER zero = {};
  hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *out = stream.Detach();
  return S_OK;
}

HRESULT CVXStorage::Delete(const wchar_t* name) {
  if (!root_ || !name || !*name) return E_FAIL;
  HRESULT hr = root_->DestroyElement(name);
  if (FAILED(hr)) return hr;
  touched_.insert(name);
  return Commit();
}

BOOL CVXStorage::Exists(const wchar_t* name) {
  if (!root_ || !name || !*name) return FALSE;
  ComPtr<IEnumSTATSTG> elements;
  if (FAILED(root_->EnumElements(0, nullptr, 0, elements.Put()))) return FALSE;
  bool found = false;
  STATSTG stat;
  while (!found && elements->Next(1, &stat, nullptr) == S_OK) {
    found = stat.pwcsName && SameEntryName(stat.pwcsName, name);
    CoTaskMemFree(stat.pwcsName);
  }
  return found;
}

HRESULT CVXStorage::Commit() {
  if (!root_) return E_FAIL;
  if (readOnly_) return root_->Commit(STGC_DEFAULT);
  // Nothing written or deleted since the last commit: the file holds it all.
  if (!writeWhole_ && touched_.empty()) return S_OK;
  // The transaction's view, written beside the file: a copy of the file with
  // the touched entries put right, or (when that cannot be done) all of it.
  const std::wstring temp = path_ + L"_tmp";
  HRESULT hr = writeWhole_ ? E_FAIL : WriteChangedCopy(temp);
  if (FAILED(hr)) hr = WriteWholeCopy(temp);
  if (FAILED(hr)) {
    DeleteFileW(temp.c_str());
    return hr;
  }
  // Our own root holds the file without sharing its replacement: it goes
  // first, and comes back over whichever file is at the path afterwards.
  root_.Reset();
  if (MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    touched_.clear();
    hr = OpenRoot();
    if (FAILED(hr)) root_.Reset();
    return hr;
  }
  hr = HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr)) hr = E_FAIL;
  // The file is as it was; the changes stay pending in a new transaction.
  if (FAILED(OpenRoot()) || FAILED(RestorePending(temp))) root_.Reset();
  DeleteFileW(temp.c_str());
  return hr;
}

HRESULT CVXStorage::WriteChangedCopy(const std::wstring& temp) {
  // Our root reads the file and denies writes to it: the file is what the
  // transaction started from.
  if (!::CopyFileW(path_.c_str(), temp.c_str(), FALSE)) return E_FAIL;
  ComPtr<IStorage> copy;
  HRESULT hr =
      StgOpenStorage(temp.c_str(), nullptr, STGM_DIRECT | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, copy.Put());
  for (auto name = touched_.begin(); SUCCEEDED(hr) && name != touched_.end(); ++name) {
    ComPtr<IStream> from;
    hr = root_->OpenStream(name->c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, from.Put());
    if (hr == STG_E_FILENOTFOUND) {
      hr = copy->DestroyElement(name->c_str());
      if (hr == STG_E_FILENOTFOUND) hr = S_OK;
      continue;
    }
    ComPtr<IStream> to;
    if (SUCCEEDED(hr))
      hr = copy->CreateStream(name->c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, to.Put());
    ULARGE_INTEGER all;
    all.QuadPart = ~0ull;
    if (SUCCEEDED(hr)) hr = from->CopyTo(to.Get(), all, nullptr, nullptr);
  }
  if (SUCCEEDED(hr)) hr = copy->Commit(STGC_DEFAULT);
  copy.Reset();
  if (FAILED(hr)) DeleteFileW(temp.c_str());
  return hr;
}

HRESULT CVXStorage::WriteWholeCopy(const std::wstring& temp) {
  ComPtr<CMemoryBytes> bytes = make_com<CMemoryBytes>();
  ComPtr<IStorage> copy;
  HRESULT hr =
      StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, copy.Put());
  if (SUCCEEDED(hr)) hr = root_->CopyTo(0, nullptr, nullptr, copy.Get());
  if (SUCCEEDED(hr)) hr = copy->Commit(STGC_DEFAULT);
  copy.Reset();
  if (FAILED(hr)) return hr;
  ComPtr<CVXFileStream> file = make_com<CVXFileStream>();
  if (!file->Open(temp.c_str(), GENERIC_WRITE)) return E_FAIL;
  const std::vector<char>& all = bytes->bytes();
  if (all.size() > 0xFFFFFFFFu) return STG_E_MEDIUMFULL;
  ULONG written = 0;
  hr = file->Write(all.data(), ULONG(all.size()), &written);
  if (SUCCEEDED(hr) && written != all.size()) hr = STG_E_WRITEFAULT;
  return hr;
}

HRESULT CVXStorage::RestorePending(const std::wstring& path) {
  ComPtr<IStorage> saved;
  HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, saved.Put());
  if (FAILED(hr)) return hr;
  // Elements deleted since the last commit are deleted again.
  ComPtr<IEnumSTATSTG> elements;
  hr = root_->EnumElements(0, nullptr, 0, elements.Put());
  if (FAILED(hr)) return hr;
  std::vector<std::wstring> gone;
  STATSTG stat;
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    ComPtr<IStream> kept;
    if (stat.pwcsName && stat.type == STGTY_STREAM &&
        FAILED(saved->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, kept.Put())))
      gone.push_back(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
  }
  elements.Reset();
  for (const std::wstring& name : gone) root_->DestroyElement(name.c_str());
  return saved->CopyTo(0, nullptr, nullptr, root_.Get());
}

HRESULT CVXStorage::CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) {
  if (!path) return E_POINTER;
  if (!(flags & GENERIC_READ)) {
    // The source is checked and opened before the entry is touched.
    return VxImportFile(*path, E_ACCESSDENIED,
                        [&](ComPtr<IStream>* entry) { return OpenStream(name, entry->Put(), flags); });
  }
  ULARGE_INTEGER read, written;
  // An export only reads the entry.
  ComPtr<IStream> entry;
  HRESULT hr = OpenStream(name, entry.Put(), GENERIC_READ);
  if (FAILED(hr)) return hr;
  if (path->empty()) {
    *path = exports_.NewPath();
    if (path->empty()) return E_FAIL;
  }
  ComPtr<CVXFileStream> target = make_com<CVXFileStream>();
  if (!target->Open(path->c_str(), GENERIC_WRITE)) return E_FAIL;
  return VxCopyStream(entry.Get(), target.Get(), &read, &written);
}

}  // namespace ox
