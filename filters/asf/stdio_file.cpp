// The default file system of the recorder: the C runtime's file descriptors,
// without stdio's buffering. On Windows the wide name is used as it is
// (read sharing, as the recorder asks); elsewhere it is converted to UTF-8.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "filters/asf/asf_types.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace ox::asf {

std::string NarrowName(const std::wstring& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    uint32_t c = uint32_t(name[i]);
    // UTF-16 surrogate pairs (wchar_t is 16 bits on Windows).
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size()) {
      uint32_t low = uint32_t(name[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

#ifdef _WIN32
int SysWrite(int fd, const void* p, uint32_t n) { return _write(fd, p, n); }
int SysRead(int fd, void* p, uint32_t n) { return _read(fd, p, n); }
bool SysSeek(int fd, uint64_t offset) { return _lseeki64(fd, int64_t(offset), SEEK_SET) >= 0; }
bool SysTruncate(int fd, uint64_t size) { return _chsize_s(fd, int64_t(size)) == 0; }
bool SysClose(int fd) { return _close(fd) == 0; }
#else
int SysWrite(int fd, const void* p, uint32_t n) { return int(::write(fd, p, n)); }
int SysRead(int fd, void* p, uint32_t n) { return int(::read(fd, p, n)); }
bool SysSeek(int fd, uint64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET) >= 0; }
bool SysTruncate(int fd, uint64_t size) { return ::ftruncate(fd, off_t(size)) == 0; }
bool SysClose(int fd) { return ::close(fd) == 0; }
#endif

// Unbuffered: every write reaches the system at once, so a failure (a full
// disk) shows on the write that met it, and what was written is on disk.
class DescriptorFile final : public IAsfFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override { Close(); }

  bool Write(const void* data, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (fd_ < 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (*done < size) {
      const int n = SysWrite(fd_, p + *done, size - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      *done += uint32_t(n);
    }
    return true;
  }
  // Reads up to size bytes; fewer only at the end of the file.
  bool Read(void* data, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (fd_ < 0) return false;
    uint8_t* p = static_cast<uint8_t*>(data);
    while (*done < size) {
      const int n = SysRead(fd_, p + *done, size - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      *done += uint32_t(n);
    }
    return true;
  }
  bool Seek(uint64_t offset) override { return fd_ >= 0 && SysSeek(fd_, offset); }
  bool Truncate(uint64_t size) override { return fd_ >= 0 && SysTruncate(fd_, size); }
  bool Close() override {
    if (fd_ < 0) return true;
    const bool ok = SysClose(fd_);
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

class StdioFileSystemImpl final : public IAsfFileSystem {
 public:
  std::unique_ptr<IAsfFile> Create(const std::wstring& name, bool exclusive, int* error) override {
    *error = 0;
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
#ifdef _WIN32
    int fd = -1;
    errno_t e = _wsopen_s(&fd, name.c_str(), flags | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (e != 0 || fd < 0) {
      *error = e ? int(e) : errno;
      return nullptr;
    }
#else
    int fd = ::open(NarrowName(name).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
#endif
    return std::make_unique<DescriptorFile>(fd);
  }
};

}  // namespace

IAsfFileSystem* StdioFileSystem() {
  static StdioFileSystemImpl fs;
  return &fs;
}

}  // namespace ox::asf
