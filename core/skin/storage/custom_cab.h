// The cabinet over our own archive (vx_archive.h). Reading an entry gives an
// in-memory deciphered copy (kept for the next rewrite only by a cabinet
// opened for writing); writes stay in memory until Commit, which
// writes the whole archive beside it ("<path>_tmp") and then replaces the
// archive with it in one step, so a failed commit leaves the archive as it
// was. The entries are enciphered under the CipherKey setting. CopyFile is
// not supported.
#pragma once

#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/vx_archive.h"
#include "core/skin/storage/vx_stream.h"
#include "framework/handle/handle.h"

namespace ox {

class CVXCustomCab : public CabinetBase<CVXCustomCab> {
 public:
  CVXCustomCab() = default;

  BOOL STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags, const wchar_t* password) override;
  BOOL STDMETHODCALLTYPE Close() override;
  BOOL STDMETHODCALLTYPE IsOpen() override { return open_; }
  HRESULT STDMETHODCALLTYPE CopyFile(const wchar_t*, std::wstring*, DWORD) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE OpenStream(const wchar_t* name, IStream** out, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Delete(const wchar_t* name) override;
  BOOL STDMETHODCALLTYPE Exists(const wchar_t* name) override;
  std::wstring STDMETHODCALLTYPE FindFirst() override;
  std::wstring STDMETHODCALLTYPE FindNext() override;
  std::wstring STDMETHODCALLTYPE GetPath() override { return path_; }
  HRESULT STDMETHODCALLTYPE Commit() override;

 protected:
  ~CVXCustomCab() override;

 private:
  struct Pending {
    bool deleted = false;
    std::wstring name;
    ComPtr<CVXBufferStream> stream;
  };

  // The committed entry of that name (the first in the archive's order when
  // several match), found through byName_.
  const VxArchiveEntry* Find(const std::wstring& name) const;
  void BuildIndex();
  bool ReadCommitted(const VxArchiveEntry& entry, std::vector<uint8_t>* content);
  bool Rewrite();

  std::wstring path_;
  DWORD flags_ = GENERIC_READ;
  bool open_ = false;
  UniqueHandle file_;
  uint64_t fileSize_ = 0;
  VxArchiveIndex index_;
  std::vector<std::wstring> names_;  // the entries' names, in archive order
  std::vector<uint32_t> byName_;     // entry numbers ordered by name, ties in archive order
  size_t cursor_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace ox
