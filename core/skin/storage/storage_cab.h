// An OLE compound file as a cabinet: its stream elements are the entries.
// The root storage is transacted: written streams, imports and deletions
// live in the transaction and reach the file only through Commit (Delete
// commits at once). Commit writes the storage beside the file ("<path>_tmp":
// a copy of the file with the touched entries put right) and then replaces
// the file with it, so a commit that fails leaves the file as it was and the
// changes pending; with nothing touched it writes nothing. One writer at a
// time; readers open beside it and see what is committed (the file cannot be
// replaced while one holds it). A new compound file is created only where
// nothing is at the path. Listing is not supported (FindFirst is always
// empty).
#pragma once

#include <set>
#include <string>

#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/cabinet_exports.h"

namespace ox {

class CVXStorage : public CabinetBase<CVXStorage> {
 public:
  CVXStorage() = default;

  BOOL STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags, const wchar_t* password) override;
  BOOL STDMETHODCALLTYPE Close() override;
  BOOL STDMETHODCALLTYPE IsOpen() override { return root_ != nullptr; }
  HRESULT STDMETHODCALLTYPE CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE OpenStream(const wchar_t* name, IStream** out, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Delete(const wchar_t* name) override;
  BOOL STDMETHODCALLTYPE Exists(const wchar_t* name) override;
  std::wstring STDMETHODCALLTYPE FindFirst() override { return {}; }
  std::wstring STDMETHODCALLTYPE FindNext() override { return {}; }
  std::wstring STDMETHODCALLTYPE GetPath() override { return path_; }
  HRESULT STDMETHODCALLTYPE Commit() override;

 protected:
  ~CVXStorage() override;

 private:
  HRESULT OpenRoot();
  // The two ways a commit writes the transaction's view to temp.
  HRESULT WriteChangedCopy(const std::wstring& temp);
  HRESULT WriteWholeCopy(const std::wstring& temp);
  // Makes the transaction of a fresh root hold what the storage at path
  // holds (the changes a failed replace would otherwise lose).
  HRESULT RestorePending(const std::wstring& path);

  std::wstring path_;
  bool readOnly_ = true;
  // Entries written or deleted since the last commit.
  std::set<std::wstring> touched_;
  // The file is not what the transaction started from (a new file, or one
  // shared with another writer): a commit writes the view whole.
  bool writeWhole_ = false;
  ComPtr<IStorage> root_;
  CabinetExports exports_;
};

}  // namespace ox
