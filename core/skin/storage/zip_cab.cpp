#include "core/skin/storage/zip_cab.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/log/log.h"
#include "core/skin/storage/vx_stream.h"
#include "framework/handle/handle.h"
#include "unzip.h"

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

std::wstring Folded(const wchar_t* name) {
  std::wstring key(name);
  if (!key.empty()) CharUpperBuffW(key.data(), DWORD(key.size()));
  return key;
}

// Extracted data is taken in steps of at most this much beyond what has been
// read: a size field claiming gigabytes costs nothing until the data is there.
constexpr size_t kExtractStep = size_t(16) << 20;

// The archive read through a mapped view of the file: the zip library reads
// its headers a few bytes at a time, and every read of its own would be a
// system call (and under Wine a round trip to the server).
struct MappedZip {
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(view.Get()); }

  UniqueHandle file;
  UniqueHandle mapping;
  UniqueMappedView view;
  uint64_t size = 0;
  uint64_t position = 0;
};

voidpf ZCALLBACK MappedOpen(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_WRITE)) return nullptr;
  std::unique_ptr<MappedZip> z(new (std::nothrow) MappedZip);
  if (!z) return nullptr;
  z->file.Reset(CreateFileW(static_cast<const wchar_t*>(filename), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (z->file && GetFileSizeEx(z->file, &size) && size.QuadPart > 0) {
    z->size = uint64_t(size.QuadPart);
    z->mapping.Reset(CreateFileMappingW(z->file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (z->mapping) z->view.Reset(MapViewOfFile(z->mapping, FILE_MAP_READ, 0, 0, 0));
  }
  if (!z->view) return nullptr;
  return z.release();  // the zip library's stream until MappedClose
}

uLong ZCALLBACK MappedRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* z = static_cast<MappedZip*>(stream);
  const uint64_t n = z->position < z->size ? std::min<uint64_t>(size, z->size - z->position) : 0;
  if (n) std::memcpy(buf, z->Bytes() + z->position, size_t(n));
  z->position += n;
  return uLong(n);
}

uLong ZCALLBACK MappedWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MappedTell(voidpf, voidpf stream) { return static_cast<MappedZip*>(stream)->position; }

long ZCALLBACK MappedSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* z = static_cast<MappedZip*>(stream);
  uint64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = z->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = z->size; break;
    default: return -1;
  }
  if (offset > z->size || base > z->size - offset) return -1;
  z->position = base + offset;
  return 0;
}

int ZCALLBACK MappedClose(voidpf, voidpf stream) {
  std::unique_ptr<MappedZip> z(static_cast<MappedZip*>(stream));  // view, mapping, file
  return 0;
}

int ZCALLBACK MappedError(voidpf, voidpf) { return 0; }

// An extracted entry that tells its cabinet when it goes.
class ZipEntryStream : public CVXBufferStream {
 public:
  explicit ZipEntryStream(std::shared_ptr<IStream*> slot) : slot_(std::move(slot)) {}

 protected:
  ~ZipEntryStream() override { *slot_ = nullptr; }

 private:
  std::shared_ptr<IStream*> slot_;
};

std::atomic<uint64_t> g_entryLimit{kDefaultZipEntryLimit};

constexpr unsigned long kEncrypted = 1;
constexpr unsigned long kUtf8Name = 1 << 11;

}  // namespace

void SetZipEntryLimit(uint64_t bytes) { g_entryLimit = bytes ? bytes : kDefaultZipEntryLimit; }
uint64_t ZipEntryLimit() { return g_entryLimit; }

CVXZip::~CVXZip() { Close(); }

BOOL CVXZip::Open(const wchar_t* path, DWORD, const wchar_t* password) {
  if (zip_) return TRUE;
  if (!path || !*path) return FALSE;
  zlib_filefunc64_def files = {MappedOpen, MappedRead, MappedWrite, MappedTell, MappedSeek, MappedClose,
                               MappedError, nullptr};
  zip_ = unzOpen2_64(path, &files);
  if (!zip_) return FALSE;
  path_ = path;
  // One pass over the directory: finding an entry later is a look-up, not a
  // walk through the archive.
  std::wstring name;
  for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
    unz64_file_pos pos;
    if (CurrentName(&name, nullptr) && unzGetFilePos64(zip_, &pos) == UNZ_OK) {
      positions_.emplace(Folded(name.c_str()),
                         Position{pos.pos_in_zip_directory, pos.num_of_file, std::make_shared<IStream*>(nullptr)});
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
  positions_.clear();
  if (zip_) unzClose(zip_);
  zip_ = nullptr;
  exports_.DeleteOwn();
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

CVXZip::Position* CVXZip::Find(const wchar_t* name) {
  auto it = positions_.find(Folded(name));
  return it == positions_.end() ? nullptr : &it->second;
}

bool CVXZip::GoToEntry(const wchar_t* name) {
  const Position* p = Find(name);
  if (!p) return false;
  unz64_file_pos pos;
  pos.pos_in_zip_directory = p->directoryOffset;
  pos.num_of_file = p->fileNumber;
  return unzGoToFilePos64(zip_, &pos) == UNZ_OK;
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
  if (!zip_ || !name || !*name) return E_FAIL;
  if ((flags & GENERIC_WRITE) && !(flags & GENERIC_READ)) return E_NOTIMPL;
  if (!(flags & (GENERIC_READ | GENERIC_WRITE))) return E_INVALIDARG;
  Position* entry = Find(name);
  if (!entry) return E_FAIL;
  if (IStream* held = *entry->extracted) return RetainCom(held).CopyTo(out);
  ComPtr<IStream> stream;
  HRESULT hr = Extract(name, entry, &stream);
  if (FAILED(hr)) return hr;
  return stream.CopyTo(out);
}

// Inflates the entry straight into the memory its stream keeps: one pass,
// no copy through a scratch file.
HRESULT CVXZip::Extract(const wchar_t* name, Position* entry, ComPtr<IStream>* out) {
  // Every refusal names the entry.
  auto refuse = [&](HRESULT hr, const char* why) {
    LogTarget{GetDebugLog(), 1, kCabinetLogTag}.Print("Package %ws: entry \"%ws\" %s; refused\n", path_.c_str(), name,
                                                      why);
    return hr;
  };
  unz64_file_pos pos;
  pos.pos_in_zip_directory = entry->directoryOffset;
  pos.num_of_file = entry->fileNumber;
  if (unzGoToFilePos64(zip_, &pos) != UNZ_OK) return refuse(E_FAIL, "cannot be found in the archive's directory");
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return refuse(E_FAIL, "has a damaged header");
  // The bounds come before a byte is inflated; reading stops at the
  // recorded size, so data that claims less cannot take more.
  const uint64_t limit = ZipEntryLimit();
  const uint64_t ratioLimit = kZipRatioFreeBytes + kZipMaxRatio * info.compressed_size;
  if (info.uncompressed_size > limit || info.uncompressed_size > ratioLimit) {
    const bool byRatio = info.uncompressed_size <= limit;
    LogTarget{GetDebugLog(), 1, kCabinetLogTag}.Print(
        "Package %ws: entry \"%ws\" inflates to %llu bytes from %llu, past %s (%llu bytes); refused\n",
        path_.c_str(), name, static_cast<unsigned long long>(info.uncompressed_size),
        static_cast<unsigned long long>(info.compressed_size),
        byRatio ? "200 times its stored size beyond its first MiB" : "the package entry limit",
        static_cast<unsigned long long>(byRatio ? ratioLimit : limit));
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  // A memory stream holds at most 4 GiB less one byte.
  if (info.uncompressed_size >= 0xFFFFFFFFull) return refuse(E_FAIL, "is recorded as 4 GiB or more");
  const size_t size = size_t(info.uncompressed_size);
  const bool encrypted = info.flag & kEncrypted;
  if (encrypted && password_.empty()) return refuse(E_FAIL, "is encrypted and the package has no password");
  if (unzOpenCurrentFilePassword(zip_, encrypted ? password_.c_str() : nullptr) != UNZ_OK)
    return refuse(E_FAIL, "cannot be opened");
  // The recorded stored size is only a claim: the ratio is held against
  // the stored bytes actually read so far (the zip library reads them in
  // blocks of 16 KiB, and each read below inflates at most kReadStep).
  const uint64_t start = unzGetCurrentFileZStreamPos64(zip_);
  constexpr size_t kReadStep = size_t(1) << 20;

  HRESULT hr = S_OK;
  const char* why = nullptr;
  std::vector<uint8_t> bytes;
  size_t total = 0;
  uint64_t stored = 0;
  try {
    bytes.resize(std::min(size, kExtractStep));
    for (;;) {
      if (total == bytes.size()) {
        if (total == size) {
          // Data beyond the recorded size is as wrong as data short of it.
          uint8_t extra;
          if (unzReadCurrentFile(zip_, &extra, 1) != 0) {
            hr = E_FAIL;
            why = "holds more data than its recorded size";
          }
          break;
        }
        bytes.resize(std::min(size, total + kExtractStep));
      }
      const int n = unzReadCurrentFile(zip_, bytes.data() + total, unsigned(std::min(bytes.size() - total, kReadStep)));
      if (n < 0) {
        hr = E_FAIL;
        why = "has damaged data";
        break;
      }
      if (n == 0) break;
      total += size_t(n);
      stored = unzGetCurrentFileZStreamPos64(zip_) - start;
      if (total > kZipRatioFreeBytes + kZipMaxRatio * stored) {
        hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
    why = "does not fit in memory";
  }
  // The checksum decides as much as the size: damaged or wrongly deciphered
  // data never passes as the entry.
  const int closed = unzCloseCurrentFile(zip_);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
    LogTarget{GetDebugLog(), 1, kCabinetLogTag}.Print(
        "Package %ws: entry \"%ws\" inflated %llu bytes from %llu stored bytes read (it records %llu), past 200 times "
        "what was read beyond its first MiB; refused\n",
        path_.c_str(), name, static_cast<unsigned long long>(total), static_cast<unsigned long long>(stored),
        static_cast<unsigned long long>(info.compressed_size));
    return hr;
  }
  if (SUCCEEDED(hr) && total != size) {
    hr = E_FAIL;
    why = "holds less data than its recorded size";
  } else if (SUCCEEDED(hr) && closed != UNZ_OK) {
    hr = E_FAIL;
    why = encrypted ? "does not match its checksum (damaged, or another password)" : "does not match its checksum";
  }
  if (FAILED(hr)) return refuse(hr, why);
  ComPtr<ZipEntryStream> stream = make_com<ZipEntryStream>(entry->extracted);
  if (!stream->Adopt(std::move(bytes))) return E_OUTOFMEMORY;
  *entry->extracted = stream.Get();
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
