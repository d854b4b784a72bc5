// A zip archive as a read-only cabinet. Entries are extracted whole on first
// use into a nameless temporary compound file; later opens of the same entry
// hand out the same stream. The package password is applied only to entries
// whose encrypted flag is set, and an entry whose checksum does not match
// fails to open. When a password is given, Open requires "property.xml" to
// read with it.
#pragma once

#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/cabinet_exports.h"

namespace ox {

class CVXZip : public CabinetBase<CVXZip> {
 public:
  CVXZip() = default;

  BOOL STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags, const wchar_t* password) override;
  BOOL STDMETHODCALLTYPE Close() override;
  BOOL STDMETHODCALLTYPE IsOpen() override { return zip_ != nullptr; }
  HRESULT STDMETHODCALLTYPE CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE OpenStream(const wchar_t* name, IStream** out, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Delete(const wchar_t*) override { return E_NOTIMPL; }
  BOOL STDMETHODCALLTYPE Exists(const wchar_t* name) override;
  std::wstring STDMETHODCALLTYPE FindFirst() override;
  std::wstring STDMETHODCALLTYPE FindNext() override;
  std::wstring STDMETHODCALLTYPE GetPath() override { return path_; }
  HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

 protected:
  ~CVXZip() override;

 private:
  struct Extracted {
    std::wstring name;
    std::wstring element;
    ComPtr<IStream> stream;
  };

  // The current file's name; false when there is none.
  bool CurrentName(std::wstring* name, unsigned long* flag);
  bool GoToEntry(const wchar_t* name);
  HRESULT Extract(const std::wstring& name, ComPtr<IStream>* out);

  struct Position {
    std::wstring name;
    uint64_t directoryOffset;  // the file's place in the archive's directory
    uint64_t fileNumber;
  };

  void* zip_ = nullptr;  // unzFile
  std::vector<Position> positions_;  // every file, read once at Open
  std::wstring path_;
  std::string password_;  // in the ANSI code page; empty: none
  ComPtr<IStorage> scratch_;
  std::vector<Extracted> extracted_;
  unsigned counter_ = 0;
  CabinetExports exports_;
};

}  // namespace ox
