#include "core/skin/storage/storage_cab.h"

#include "core/skin/storage/vx_stream.h"

namespace ox {

CVXStorage::~CVXStorage() { Close(); }

BOOL CVXStorage::Open(const wchar_t* path, DWORD flags, const wchar_t*) {
  if (root_) return TRUE;
  if (!path || !*path) return FALSE;
  const bool readOnly = (flags & GENERIC_READ) && !(flags & GENERIC_WRITE);
  HRESULT hr = StgOpenStorage(path, nullptr,
                              STGM_TRANSACTED | STGM_SHARE_DENY_NONE | (readOnly ? STGM_READ : STGM_READWRITE),
                              nullptr, 0, root_.Put());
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
  path_ = path;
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
  if (flags & GENERIC_WRITE) {
    hr = root_->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return hr;
  }
  *out = stream.Detach();
  return S_OK;
}

HRESULT CVXStorage::Delete(const wchar_t* name) {
  if (!root_ || !name || !*name) return E_FAIL;
  HRESULT hr = root_->DestroyElement(name);
  if (FAILED(hr)) return hr;
  return root_->Commit(STGC_DEFAULT);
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

HRESULT CVXStorage::Commit() { return root_ ? root_->Commit(STGC_DEFAULT) : E_FAIL; }

HRESULT CVXStorage::CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) {
  if (!path) return E_POINTER;
  ComPtr<IStream> entry;
  HRESULT hr = OpenStream(name, entry.Put(), flags);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER read, written;
  if (flags & GENERIC_READ) {
    if (path->empty()) {
      *path = exports_.NewPath();
      if (path->empty()) return E_FAIL;
    }
    ComPtr<CVXFileStream> target = make_com<CVXFileStream>();
    if (!target->Open(path->c_str(), GENERIC_WRITE)) return E_FAIL;
    return VxCopyStream(entry.Get(), target.Get(), &read, &written);
  }
  if (GetFileAttributesW(path->c_str()) == INVALID_FILE_ATTRIBUTES) return E_ACCESSDENIED;
  ComPtr<CVXFileStream> source = make_com<CVXFileStream>();
  if (!source->Open(path->c_str(), GENERIC_READ)) return E_FAIL;
  return source->CopyTo(entry.Get(), ULARGE_INTEGER{}, &read, &written);
}

}  // namespace ox
