// A directory as a cabinet: its files are the entries. Entry names come from
// package content, so a name that could leave the folder or open a device
// is refused (IsContainedEntryName); relative sub-folders are allowed. An entry opened for
// writing is written beside its file, which it replaces when the stream is
// committed or let go after a complete write (see
// CVXFileStream::OpenReplacing): a save that fails leaves the old file.
// The cabinet's Commit has nothing to do.
#pragma once

#include <string>

#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/package_compat.h"
#include "core/util/wide.h"
#include "framework/handle/handle.h"

namespace ox {

// Whether name stays inside the package's folder (false for null).
inline bool IsContainedEntryName(const wchar_t* name) { return name && IsContainedEntryName(AsU16(name)); }

class CVXCabFolder : public CabinetBase<CVXCabFolder> {
 public:
  CVXCabFolder() = default;

  BOOL STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags, const wchar_t* password) override;
  BOOL STDMETHODCALLTYPE Close() override;
  BOOL STDMETHODCALLTYPE IsOpen() override { return open_; }
  HRESULT STDMETHODCALLTYPE CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE OpenStream(const wchar_t* name, IStream** out, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Delete(const wchar_t* name) override;
  BOOL STDMETHODCALLTYPE Exists(const wchar_t* name) override;
  std::wstring STDMETHODCALLTYPE FindFirst() override;
  std::wstring STDMETHODCALLTYPE FindNext() override;
  std::wstring STDMETHODCALLTYPE GetPath() override { return path_; }
  HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

 protected:
  ~CVXCabFolder() override;

 private:
  std::wstring EntryPath(const wchar_t* name) const { return path_ + L"\\" + name; }
  void EndListing();

  std::wstring path_;
  DWORD flags_ = GENERIC_READ;
  bool open_ = false;
  UniqueFindHandle find_;
};

}  // namespace ox
