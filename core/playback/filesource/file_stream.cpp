#include "core/playback/filesource/file_stream.h"

#include <cstring>

namespace ox {
namespace {

// The ASF Header Object's identifier, as it lies in the file.
constexpr BYTE kAsfHeaderId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// The head of the Data Object before its first packet.
constexpr DWORD kDataObjectHead = 50;

}  // namespace

CFileStream::CFileStream(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {}

CFileStream::~CFileStream() = default;

HRESULT CFileStream::Read(void* buffer, ULONG n, ULONG* read) {
  if (read) *read = 0;
  // One read asks for at most maxChunk bytes; the end of the file is a read
  // that brought fewer than it asked for (not fewer than n: a cut read is
  // no end).
  DWORD ask = (maxChunk_ >= 1 && static_cast<ULONG>(maxChunk_) < n) ? maxChunk_ : n;
  DWORD got = 0;
  BOOL ok = file_ && ReadFile(file_, buffer, ask, &got, nullptr);
  if (ok && got != ask) {
    atEnd_ = TRUE;
    return kFileStreamEnd;
  }
  if (paceMs_) Sleep(paceMs_);
  if (read) *read = got;
  // A read cut to maxChunk is whole when it brought what it asked for.
  return ok && got == ask ? S_OK : E_FAIL;
}

HRESULT CFileStream::SeekToData() {
  atEnd_ = FALSE;
  if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return E_FAIL;
  BYTE head[24];
  DWORD got = 0;
  if (!ReadFile(file_, head, sizeof head, &got, nullptr) || got != sizeof head) return E_FAIL;
  // A file that is not ASF would be positioned at an arbitrary offset.
  if (std::memcmp(head, kAsfHeaderId, sizeof kAsfHeaderId) != 0) return E_FAIL;
  DWORD size = 0;
  std::memcpy(&size, head + 16, sizeof size);
  LONG high = 0;
  if (SetFilePointer(file_, size + kDataObjectHead, &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR)
    return E_FAIL;
  return S_OK;
}

}  // namespace ox
