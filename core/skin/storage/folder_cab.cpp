/*
 * Serves the files of one directory as cabinet entries, holding little more than the folder path,
 * the access flags and one search handle. Open must succeed before streams or copies are handed
 * out, and an entry name is checked before it is joined to the folder path. CopyFile builds on
 * OpenStream in both directions. Both listing calls share the one handle, so a new listing ends
 * the one before.
 */
#include "core/skin/storage/folder_cab.h"

#include "core/skin/storage/vx_stream.h"

namespace ox {

CVXCabFolder::~CVXCabFolder() { EndListing(); }

BOOL CVXCabFolder::Open(const wchar_t* path, DWORD flags, const wchar_t*) {
  // A second Open keeps the current folder and ignores the new path; Close has to come first.
  if (open_) return TRUE;
  if (!path) return FALSE;
  path_ = path;
  while (path_.size() > 1 && (path_.back() == L'\\' || path_.back() == L'/')) path_.pop_back();
  flags_ = flags;
  DWORD a = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would accept a missing
  // path.
  open_ = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  return open_;
}

BOOL CVXCabFolder::Close() {
  EndListing();
  open_ = false;
  return TRUE;
}

HRESULT CVXCabFolder::OpenStream(const wchar_t* name, IStream** out, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!open_) return E_FAIL;
  if ((flags & GENERIC_WRITE) && !(flags_ & GENERIC_WRITE)) return E_ACCESSDENIED;
  if (!IsContainedEntryName(name)) return E_INVALIDARG;
  ComPtr<CVXFileStream> stream = make_com<CVXFileStream>();
  const std::wstring path = EntryPath(name);
  // GENERIC_WRITE decides, even when GENERIC_READ is set with it.
  if (!((flags & GENERIC_WRITE) ? stream->OpenReplacing(path.c_str()) : stream->Open(path.c_str(), flags)))
    return E_FAIL;
  return ComPtr<IStream>(stream).CopyTo(out);
}

HRESULT CVXCabFolder::Delete(const wchar_t* name) {
  if (!name || !*name) return E_FAIL;
  if (!IsContainedEntryName(name)) return E_INVALIDARG;
  const std::wstring file = EntryPath(name);
  // A missing file and a read-only cabinet give the same code; E_FAIL is left for a deletion that
  // Windows refuses.
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES || !(flags_ & GENERIC_WRITE)) {
    return E_ACCESSDENIED;
  }
  return DeleteFileW(file.c_str()) ? S_OK : E_FAIL;
}

BOOL CVXCabFolder::Exists(const wchar_t* name) {
  return IsContainedEntryName(name) && GetFileAttributesW(EntryPath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CVXCabFolder::EndListing() {
  find_.Reset();
}

std::wstring CVXCabFolder::FindFirst() {
  EndListing();
  WIN32_FIND_DATAW data;
  find_.Reset(FindFirstFileW((path_ + L"\\*.*").c_str(), &data));
  return !find_ ? std::wstring() : std::wstring(data.cFileName);
}

std::wstring CVXCabFolder::FindNext() {
  WIN32_FIND_DATAW data;
  if (find_ && FindNextFileW(find_, &data)) return data.cFileName;
  // Once the handle is gone, further calls return an empty name until FindFirst starts again.
  EndListing();
  return {};
}

HRESULT CVXCabFolder::CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) {
  if (!open_) return E_FAIL;
  if (!path) return E_POINTER;
  if (!IsContainedEntryName(name)) return E_INVALIDARG;
  ULARGE_INTEGER read, written;
  if (flags & GENERIC_READ) {
    if (!Exists(name)) return E_ACCESSDENIED;
    // With no target given, the caller gets the entry's own file, not a copy: changing or deleting
    // it changes the cabinet.
    if (path->empty()) {
      *path = EntryPath(name);
      return S_OK;
    }
    ComPtr<IStream> entry;
    HRESULT hr = OpenStream(name, entry.Put(), GENERIC_READ);
    if (FAILED(hr)) return hr;
    ComPtr<CVXFileStream> target = make_com<CVXFileStream>();
    if (!target->Open(path->c_str(), GENERIC_WRITE)) return E_FAIL;
    return VxCopyStream(entry.Get(), target.Get(), &read, &written);
  }
  if (!(flags & GENERIC_WRITE)) return E_FAIL;
  // The source first: the entry is replaced only by a complete copy.
  return VxImportFile(*path, E_FAIL,
                      [&](ComPtr<IStream>* entry) { return OpenStream(name, entry->Put(), GENERIC_WRITE); });
}

}  // namespace ox
