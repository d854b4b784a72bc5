#include "core/skin/storage/zip_cab.h"

#include <cstdio>

#include "core/skin/storage/vx_stream.h"
#include "unzip.h"
// after unzip.h, which gives it the zlib types it needs
#include "iowin32.h"

namespace ox {
namespace {

std::string ToAnsi(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s.c_str(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.c_str(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(const char* s, UINT codePage) {
  int n = MultiByteToWideChar(codePage, 0, s, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, s, -1, out.data(), n);
  out.resize(size_t(n - 1));
  return out;
}

// A legal compound-file element name for an extracted entry: the end of the
// entry's name with the characters elements cannot hold replaced, and a
// number unique within the cabinet (30 characters at most).
std::wstring ElementName(const std::wstring& entry, unsigned counter) {
  std::wstring tail = entry.size() > 21 ? entry.substr(entry.size() - 21) : entry;
  for (wchar_t& c : tail) {
    if (c < 0x20 || c == L'/' || c == L'\\' || c == L':' || c == L'!') c = L'_';
  }
  wchar_t number[16];
  swprintf(number, std::size(number), L"%09u", counter % 1000000000u);
  return tail + number;
}

constexpr unsigned long kEncrypted = 1;
constexpr unsigned long kUtf8Name = 1 << 11;

}  // namespace

CVXZip::~CVXZip() { Close(); }

BOOL CVXZip::Open(const wchar_t* path, DWORD, const wchar_t* password) {
  if (zip_) return TRUE;
  if (!path || !*path) return FALSE;
  zlib_filefunc64_def files;
  fill_win32_filefunc64W(&files);
  zip_ = unzOpen2_64(path, &files);
  if (!zip_) return FALSE;
  if (FAILED(StgCreateDocfile(nullptr,
                              STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                              0, scratch_.Put()))) {
    Close();
    return FALSE;
  }
  path_ = path;
  // One pass over the directory: finding an entry later is a look-up, not a
  // walk through the archive.
  std::wstring name;
  for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
    unz64_file_pos pos;
    if (CurrentName(&name, nullptr) && unzGetFilePos64(zip_, &pos) == UNZ_OK) {
      positions_.push_back(Position{name, pos.pos_in_zip_directory, pos.num_of_file});
    }
  }
  // The password goes only to entries marked as encrypted, so it is kept
  // from the start: a package may mix plain and protected entries. With a
  // password, the package must give its property.xml.
  password_ = password ? ToAnsi(password) : std::string();
  ComPtr<IStream> probe;
  if (FAILED(OpenStream(kCabinetPropertyEntry, probe.Put(), GENERIC_READ)) && !password_.empty()) {
    Close();
    return FALSE;
  }
  return TRUE;
}

BOOL CVXZip::Close() {
  extracted_.clear();
  positions_.clear();
  if (zip_) unzClose(zip_);
  zip_ = nullptr;
  exports_.DeleteOwn();
  scratch_.Reset();
  password_.clear();
  return TRUE;
}

bool CVXZip::CurrentName(std::wstring* name, unsigned long* flag) {
  unz_file_info64 info;
  char raw[261];
  if (unzGetCurrentFileInfo64(zip_, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  raw[sizeof raw - 1] = '\0';
  *name = FromCodePage(raw, (info.flag & kUtf8Name) ? CP_UTF8 : CP_ACP);
  if (flag) *flag = info.flag;
  return true;
}

bool CVXZip::GoToEntry(const wchar_t* name) {
  for (const Position& p : positions_) {
    if (SameEntryName(p.name, name)) {
      unz64_file_pos pos;
      pos.pos_in_zip_directory = p.directoryOffset;
      pos.num_of_file = p.fileNumber;
      return unzGoToFilePos64(zip_, &pos) == UNZ_OK;
    }
  }
  return false;
}

BOOL CVXZip::Exists(const wchar_t* name) { return zip_ && name && *name && GoToEntry(name); }

std::wstring CVXZip::FindFirst() {
  std::wstring name;
  if (!zip_ || unzGoToFirstFile(zip_) != UNZ_OK || !CurrentName(&name, nullptr)) return {};
  return name;
}

std::wstring CVXZip::FindNext() {
  std::wstring name;
  if (!zip_ || unzGoToNextFile(zip_) != UNZ_OK || !CurrentName(&name, nullptr)) return {};
  return name;
}

HRESULT CVXZip::OpenStream(const wchar_t* name, IStream** out, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!zip_ || !scratch_ || !name || !*name) return E_FAIL;
  if ((flags & GENERIC_WRITE) && !(flags & GENERIC_READ)) return E_NOTIMPL;
  if (!(flags & (GENERIC_READ | GENERIC_WRITE))) return E_INVALIDARG;
  for (const Extracted& e : extracted_) {
    if (SameEntryName(e.name, name)) return e.stream.CopyTo(out);
  }
  ComPtr<IStream> stream;
  HRESULT hr = Extract(name, &stream);
  if (FAILED(hr)) return hr;
  return stream.CopyTo(out);
}

HRESULT CVXZip::Extract(const std::wstring& name, ComPtr<IStream>* out) {
  if (!GoToEntry(name.c_str())) return E_FAIL;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return E_FAIL;
  const bool encrypted = info.flag & kEncrypted;
  if (encrypted && password_.empty()) return E_FAIL;
  if (unzOpenCurrentFilePassword(zip_, encrypted ? password_.c_str() : nullptr) != UNZ_OK) return E_FAIL;

  const std::wstring element = ElementName(name, ++counter_);
  ComPtr<IStream> stream;
  HRESULT hr = scratch_->CreateStream(element.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                      0, 0, stream.Put());
  ULARGE_INTEGER size;
  size.QuadPart = info.uncompressed_size;
  if (SUCCEEDED(hr)) hr = stream->SetSize(size);
  uint64_t total = 0;
  if (SUCCEEDED(hr)) {
    std::vector<char> chunk(kVxCopyChunk);
    for (;;) {
      int n = unzReadCurrentFile(zip_, chunk.data(), unsigned(chunk.size()));
      if (n < 0) {
        hr = E_FAIL;
        break;
      }
      if (n == 0) break;
      total += unsigned(n);
      ULONG put = 0;
      hr = stream->Write(chunk.data(), ULONG(n), &put);
      if (SUCCEEDED(hr) && put != ULONG(n)) hr = E_FAIL;
      if (FAILED(hr)) break;
    }
  }
  // The checksum decides as much as the size: damaged or wrongly deciphered
  // data never passes as the entry.
  const int closed = unzCloseCurrentFile(zip_);
  if (SUCCEEDED(hr) && (total != info.uncompressed_size || closed != UNZ_OK)) hr = E_FAIL;
  if (FAILED(hr)) {
    stream.Reset();
    scratch_->DestroyElement(element.c_str());
    return hr;
  }
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  extracted_.push_back(Extracted{name, element, stream});
  *out = std::move(stream);
  return S_OK;
}

HRESULT CVXZip::CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) {
  if (!path) return E_POINTER;
  if (flags & GENERIC_WRITE) return E_NOTIMPL;
  ComPtr<IStream> entry;
  HRESULT hr = OpenStream(name, entry.Put(), GENERIC_READ);
  if (FAILED(hr)) return hr;
  if (!path->empty() && GetFileAttributesW(path->c_str()) == INVALID_FILE_ATTRIBUTES) path->clear();
  if (path->empty()) {
    *path = exports_.NewPath();
    if (path->empty()) return E_FAIL;
  }
  ComPtr<CVXFileStream> target = make_com<CVXFileStream>();
  if (!target->Open(path->c_str(), GENERIC_WRITE)) return E_FAIL;
  ULARGE_INTEGER read, written;
  return VxCopyStream(entry.Get(), target.Get(), &read, &written);
}

}  // namespace ox
