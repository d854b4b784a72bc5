// An OLE compound file as a cabinet: its stream elements are the entries.
// The root storage is transacted, so written streams and deletions reach the
// file through Commit. A new compound file is created only where nothing is
// at the path. Listing is not supported (FindFirst is always empty).
#pragma once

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
  std::wstring path_;
  ComPtr<IStorage> root_;
  CabinetExports exports_;
};

}  // namespace ox
