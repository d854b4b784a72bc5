// The streams that carry package entries: CVXFileStream over a disk file,
// CVXBufferStream over a growable memory buffer, and CVXStream, which
// forwards to another stream it does not own. All three answer IStream,
// ISequentialStream and IUnknown, and share one CopyTo: it always copies the
// whole source from its start into the target (resized to the source's size)
// in 20480-byte chunks, then puts both back at their start; the count
// argument is not consulted. UI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

inline constexpr ULONG kVxCopyChunk = 20480;
inline constexpr uint32_t kVxBufferStep = 2048;

// The copy behind every stream's CopyTo. Both out counts are required.
HRESULT VxCopyStream(IStream* source, IStream* target, ULARGE_INTEGER* read,
                     ULARGE_INTEGER* written);

// An import of the file at path into a cabinet's entry: the file is opened
// first (missing: the given error; unreadable: E_FAIL), and only then the
// entry, through openEntry. A copy that fails is reverted, a complete one
// committed.
HRESULT VxImportFile(const std::wstring& path, HRESULT missing,
                     const std::function<HRESULT(ComPtr<IStream>*)>& openEntry);

// Forwards every operation except CopyTo to the inner stream; without one,
// E_FAIL. The holder keeps the inner stream alive.
class CVXStream : public ComObject<CVXStream, IStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CVXStream, IStream>(IID_IStream),
      QiEntryOf<CVXStream, ISequentialStream>(IID_ISequentialStream)};

  explicit CVXStream(IStream* inner = nullptr) : inner_(inner) {}
  void SetInner(IStream* inner) { inner_ = inner; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER off, ULARGE_INTEGER cb, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER off, ULARGE_INTEGER cb, DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override;

 private:
  IStream* inner_;  // not owned
};

// What the file and buffer streams share: their interfaces, the shared
// CopyTo, and the answers for what they do not support (SetSize, Commit and
// Revert succeed without effect; locking and Clone are not implemented).
template <class Derived>
class CVXStreamBase : public ComObject<Derived, IStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<Derived, IStream>(IID_IStream),
      QiEntryOf<Derived, ISequentialStream>(IID_ISequentialStream)};

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return VxCopyStream(this, target, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// A disk file.
class CVXFileStream : public CVXStreamBase<CVXFileStream> {
 public:
  CVXFileStream() = default;
  // GENERIC_WRITE creates (or truncates) the file for reading and writing,
  // shared with everyone; otherwise it opens read-only, denying writers.
  BOOL Open(const wchar_t* path, DWORD flags);
  // Writes into a new file beside path instead (a temporary file of its
  // folder); the file at path stays as it is until the new one replaces it
  // in one step: at Commit, or when the stream is let go after writes that
  // all succeeded. Revert, or a write that failed, makes the release drop
  // the new file. After a replace the stream goes on in the replaced file.
  BOOL OpenReplacing(const wchar_t* path);

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  // Replacing: replaces the file (its error when that fails); else S_OK.
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  // Replacing: what was written is dropped at release; else S_OK.
  HRESULT STDMETHODCALLTYPE Revert() override;

 protected:
  ~CVXFileStream() override;

 private:
  void CloseFile();
  HRESULT Replace();

  UniqueHandle file_;
  std::wstring path_;
  std::wstring pendingPath_;  // replacing: the new file beside path_
  bool failed_ = false;       // a write failed, or Revert: never replace
};

// A growable memory buffer with a logical length and a position. Every Write
// marks it modified and not saved; the package archive's rewrite marks it
// saved once its content is in the file.
class CVXBufferStream : public CVXStreamBase<CVXBufferStream> {
 public:
  static constexpr uint32_t kModified = 1;
  static constexpr uint32_t kSaved = 2;

  CVXBufferStream() = default;
  // mode GENERIC_WRITE: empty with a capacity of 2048 bytes (data must be
  // null); otherwise a copy of data's size bytes (zeros when data is null).
  BOOL Init(const void* data, uint32_t size, DWORD mode);
  // For reading: takes the bytes as they are (fewer than 4 GiB).
  BOOL Adopt(std::vector<uint8_t>&& bytes);

  uint32_t state() const { return state_; }
  void MarkSaved() { state_ |= kSaved; }
  const uint8_t* data() const { return data_.data(); }
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return uint32_t(data_.size()); }
  uint32_t position() const { return position_; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;

 private:
  bool init_ = false;
  std::vector<uint8_t> data_;  // its size is the capacity
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  DWORD mode_ = 0;
  uint32_t state_ = 0;
};

}  // namespace ox
