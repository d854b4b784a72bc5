// A zip archive as a read-only cabinet. Entries are extracted whole on first
// use into memory; a further open of an entry while a stream of it is held
// hands out the same stream, and the extracted data lives as long as a
// stream of it is held (the cabinet keeps none). The package password is
// applied only to entries whose encrypted flag is set, and an entry whose
// checksum does not match fails to open. When a password is given, Open
// requires "property.xml" to read with it.
//
// Zip data is outside input that can claim any size: an entry that would
// inflate past the package entry limit (ZipEntryLimit, 64 MiB unless the
// setting says otherwise) or to more than 200 times its stored size beyond
// its first MiB is refused with ERROR_FILE_TOO_LARGE and a log line naming
// it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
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
  struct Position {
    uint64_t directoryOffset;  // the file's place in the archive's directory
    uint64_t fileNumber;
    // The stream of the entry while one is held (cleared by the stream as it
    // goes, which may be after the cabinet).
    std::shared_ptr<IStream*> extracted;
  };
  // The entry of that name (compared ignoring case), or null.
  Position* Find(const wchar_t* name);
  // The current file's name; false when there is none.
  bool CurrentName(std::wstring* name, unsigned long* flag);
  bool GoToEntry(const wchar_t* name);
  HRESULT Extract(const wchar_t* name, Position* entry, ComPtr<IStream>* out);

  void* zip_ = nullptr;  // unzFile
  // Every file, read once at Open, by its name folded to upper case; the
  // first of several files of one name wins, as a walk would find it.
  std::unordered_map<std::wstring, Position> positions_;
  std::wstring path_;
  std::string password_;  // in the ANSI code page; empty: none
  CabinetExports exports_;
};

}  // namespace ox
