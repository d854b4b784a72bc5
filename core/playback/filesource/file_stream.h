// A recorded ASF file as the reader filter's data source, in place of the
// stream transport: reads paced at 10 ms each, the end of the file reported
// as the reader's end code, and a rewind to the first data packet.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

// {E80C5B62-FA3D-4076-BAC7-8EE27329DC85}
inline constexpr IID IID_IFileStreamSeek = {
    0xE80C5B62, 0xFA3D, 0x4076, {0xBA, 0xC7, 0x8E, 0xE2, 0x73, 0x29, 0xDC, 0x85}};

struct IFileStreamSeek : public IUnknown {
  // Back to the first data packet (behind the header object and the data
  // object's 50-byte head); clears the end flag.
  virtual HRESULT STDMETHODCALLTYPE SeekToData() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
};

// Returned by Read when the file came back short (its end).
inline constexpr HRESULT kFileStreamEnd = static_cast<HRESULT>(0x93300005);

class CFileStream final : public ComObject<CFileStream, ISequentialStream, IFileStreamSeek> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CFileStream, ISequentialStream>(IID_ISequentialStream),
      QiEntryOf<CFileStream, IFileStreamSeek>(IID_IFileStreamSeek),
  };

  // Opens the file for reading (shared for reading, existing files only);
  // when it cannot be opened every read fails.
  explicit CFileStream(const std::wstring& path);

  bool IsOpen() const { return static_cast<bool>(file_); }
  bool AtEnd() const { return atEnd_; }
  // The most bytes one Read asks the file for (-1: no limit).
  void SetMaxChunk(int bytes) { maxChunk_ = bytes; }
  // The pause after each read (10 ms; tests may shorten it).
  void SetPaceMs(DWORD ms) { paceMs_ = ms; }

  // ISequentialStream: exactly n bytes and S_OK; the end of the file gives
  // kFileStreamEnd; E_FAIL when the file is not open or the read failed.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // IFileStreamSeek. E_FAIL when the file does not begin with an ASF
  // header object or cannot be read.
  HRESULT STDMETHODCALLTYPE SeekToData() override;
  HRESULT STDMETHODCALLTYPE Reserved() override { return S_OK; }

 protected:
  ~CFileStream() override;

 private:
  UniqueHandle file_;
  int maxChunk_ = -1;
  volatile BOOL atEnd_ = FALSE;
  DWORD paceMs_ = 10;
};

}  // namespace ox
