// The trust check every copy of the router configuration library passes
// before it is installed or loaded. The file is opened so that nobody may
// write or delete it while the handle is held, and the bytes checked are
// the bytes then installed or loaded:
//   - its machine must be x64 (this program is 64-bit; anything else is
//     HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), logged with the machine);
//   - its SHA-256 is in the pin list, or the platform's trust verification
//     accepts its signature (whole chain, no user interface) and, when a
//     signer is set, the signing certificate's thumbprint equals it.
// Pins and signer are settings of section "RouterKitTrust" of OXCore.ini,
// which the library's update description never writes (it may only write
// "NetSetup").
#pragma once

#include <windows.h>

#include <string>

#include "framework/handle/handle.h"

namespace ox {

// The settings of the trust check.
inline constexpr wchar_t kRouterTrustSection[] = L"RouterKitTrust";
// SHA-256 digests (64 hexadecimal digits each, separated by blanks, ',' or
// ';') of library files accepted as they are.
inline constexpr wchar_t kRouterTrustPins[] = L"SHA256";
// The SHA-1 (40 digits) or SHA-256 (64 digits) thumbprint of the one
// certificate a signed library must be signed with; empty: any signer the
// platform trusts.
inline constexpr wchar_t kRouterTrustSigner[] = L"Signer";

// An open file that nobody else may write or delete while it is held.
class CHeldFile {
 public:
  CHeldFile() = default;
  ~CHeldFile() { Close(); }
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  // Opens an existing file for reading; others may only read it.
  HRESULT Open(const std::wstring& path);
  void Close();
  HANDLE handle() const { return file_; }
  const std::wstring& path() const { return path_; }
  // Reads size bytes at offset: false when the file has fewer.
  bool ReadAt(uint64_t offset, void* out, DWORD size) const;

 private:
  UniqueHandle file_;
  std::wstring path_;
};

// Checks the held file as described above: S_OK, or why it is refused
// (HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) for a file that is no x64
// image; the platform's verification result, or TRUST_E_SUBJECT_NOT_TRUSTED
// for a signer other than the set one). Each refusal is logged with the
// file's path.
HRESULT CheckRouterLibraryTrust(const CHeldFile& file);

// The status text key (of the router page's section) for a refusal of the
// trust check: "hint.router.library.machine" for a library that does not
// fit this program, else "hint.router.library.untrusted".
const wchar_t* RouterTrustStatusKey(HRESULT refusal);

}  // namespace ox
