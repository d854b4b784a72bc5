// The default file system of the recorder: C runtime files. On Windows the
// wide name is used as it is (read sharing, as the recorder asks); elsewhere
// it is converted to UTF-8.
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

class StdioFile final : public IAsfFile {
 public:
  explicit StdioFile(FILE* f) : f_(f) {}
  ~StdioFile() override { Close(); }

  bool Write(const void* data, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (!f_) return false;
    *done = uint32_t(std::fwrite(data, 1, size, f_));
    return *done == size;
  }
  bool Read(void* data, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (!f_) return false;
    *done = uint32_t(std::fread(data, 1, size, f_));
    return *done == size || !std::ferror(f_);
  }
  bool Seek(uint64_t offset) override {
    if (!f_) return false;
#ifdef _WIN32
    return _fseeki64(f_, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(f_, off_t(offset), SEEK_SET) == 0;
#endif
  }
  bool Truncate(uint64_t size) override {
    if (!f_ || std::fflush(f_) != 0) return false;
#ifdef _WIN32
    return _chsize_s(_fileno(f_), int64_t(size)) == 0;
#else
    return ::ftruncate(fileno(f_), off_t(size)) == 0;
#endif
  }
  bool Close() override {
    if (!f_) return true;
    bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  FILE* f_;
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
    FILE* f = _fdopen(fd, "w+b");
    if (!f) {
      *error = errno;
      _close(fd);
      return nullptr;
    }
#else
    int fd = ::open(NarrowName(name).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
      *error = errno;
      ::close(fd);
      return nullptr;
    }
#endif
    return std::make_unique<StdioFile>(f);
  }
};

}  // namespace

IAsfFileSystem* StdioFileSystem() {
  static StdioFileSystemImpl fs;
  return &fs;
}

}  // namespace ox::asf
