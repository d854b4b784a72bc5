#include "core/skin/storage/storage_cab.h"

#include "core/skin/storage/vx_stream.h"

#include <vector>

namespace ox {

CVXStorage::~CVXStorage() { Close(); }

HRESULT CVXStorage::OpenRoot() {
  return StgOpenStorage(path_.c_str(), nullptr,
                        STGM_TRANSACTED | STGM_SHARE_DENY_NONE | (readOnly_ ? STGM_READ : STGM_READWRITE), nullptr,
                        0, root_.Put());
}

BOOL CVXStorage::Open(const wchar_t* path, DWORD flags, const wchar_t*) {
  if (root_) return TRUE;
  if (!path || !*path) return FALSE;
  path_ = path;
  readOnly_ = (flags & GENERIC_READ) && !(flags & GENERIC_WRITE);
  HRESULT hr = OpenRoot();
  if (FAILED(hr)) {
    root_.Reset();
    if (!(flags & GENERIC_WRITE)) return FALSE;
    // Only where nothing is at the path: an existing file that is not a
    // compound file (or cannot be opened) stays as it is.
    hr = StgCreateDocfile(path, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE | STGM_FAILIFTHERE,
                          0, root_.Put());
    if (FAILED(hr)) {
      root_.Reset();
      return FALSE;
    }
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
  // The transaction's view, written whole beside the file.
  const std::wstring temp = path_ + L"_tmp";
  HRESULT hr;
  {
    ComPtr<IStorage> copy;
    hr = StgCreateDocfile(temp.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, copy.Put());
    if (SUCCEEDED(hr)) hr = root_->CopyTo(0, nullptr, nullptr, copy.Get());
    if (SUCCEEDED(hr)) hr = copy->Commit(STGC_DEFAULT);
  }
  if (FAILED(hr)) {
    DeleteFileW(temp.c_str());
    return hr;
  }
  // Our own root holds the file without sharing its replacement: it goes
  // first, and comes back over whichever file is at the path afterwards.
  root_.Reset();
  if (MoveFileExW(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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
