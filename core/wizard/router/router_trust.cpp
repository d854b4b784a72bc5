/*
 * Opens a file that others may only read meanwhile, and judges it through that one handle.
 * CheckRouterLibraryTrust looks at the machine field, then hashes the file and searches the pin
 * setting, and turns to VerifySignature when no pin matches; a pinned file therefore needs no
 * signature. ReadAt and HashFile share the handle's file position, so both set it before reading.
 * The verdict holds for the held bytes, so a caller must keep the CHeldFile open until it has used
 * them.
 */
#include "core/wizard/router/router_trust.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <vector>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/util/wide.h"
#include "core/wizard/router/router_rules.h"
#include "framework/app/app.h"

namespace ox {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 1, "ROUTER"}; }

// Without an application object the setting reads as empty: no pin matches then, and no particular
// signer is asked for.
std::wstring TrustSetting(const wchar_t* key) {
  CAppBase* app = GetApp();
  return app ? app->GetProfileString(kRouterTrustSection, key, L"") : std::wstring();
}

// The SHA-256 of the whole file, read through its held handle.
bool HashFile(const CHeldFile& file, uint8_t digest[32]) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // From here ok carries the first failure past the later steps to the one place where both
  // handles are released; hash stays null if it could not be created.
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  std::vector<uint8_t> buffer(64 * 1024);
  LARGE_INTEGER start = {};
  // The machine check has already moved the file position; without the rewind the digest would
  // miss the start of the file.
  ok = ok && SetFilePointerEx(file.handle(), start, nullptr, FILE_BEGIN);
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file.handle(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
      ok = false;
    } else if (got == 0) {
      // A successful read of zero bytes is the end of the file.
      break;
    } else {
      ok = BCryptHashData(hash, buffer.data(), got, 0) == 0;
    }
  }
  ok = ok && BCryptFinishHash(hash, digest, 32, 0) == 0;
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

// The platform's verification of the file's signature; with a signer set,
// the signing certificate must be that one.
HRESULT VerifySignature(const CHeldFile& file, const std::wstring& signer) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.path().c_str();
  fileInfo.hFile = file.handle();  // the held bytes, not the name again
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // Keeps the verification state alive so that the signer can be examined below; it has to be
  // released by the WTD_STATEACTION_CLOSE call at the end, whatever the verdict.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HRESULT hr = HRESULT(WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
  CRYPT_PROVIDER_DATA* provider = SUCCEEDED(hr) ? WTHelperProvDataFromStateData(data.hWVTStateData) : nullptr;
  CRYPT_PROVIDER_SGNR* signature = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (SUCCEEDED(hr)) {
    // The signer's chain once more under the base policy: Wine's
    // verification accepts a signature whose root nobody trusts (seen with
    // Wine 8 and a self-signed signer); Windows refuses it there already.
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof para;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    // A true return says just that the policy could be evaluated; the verdict itself is in
    // status.dwError.
    if (!signature || !signature->pChainContext ||
        !CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, signature->pChainContext, &para, &status)) {
      hr = TRUST_E_NOSIGNATURE;
    } else if (status.dwError != 0) {
      hr = HRESULT(status.dwError);
    }
  }
  if (SUCCEEDED(hr) && !signer.empty()) {
    // Refused until a thumbprint matches, so a missing certificate or a failed property call stays
    // a refusal.
    hr = TRUST_E_SUBJECT_NOT_TRUSTED;
    CRYPT_PROVIDER_CERT* certificate = signature ? WTHelperGetProvCertFromChain(signature, 0) : nullptr;
    if (certificate && certificate->pCert) {
      const std::u16string wanted = ToU16(signer);
      BYTE sha1[20];
      DWORD size = sizeof sha1;
      // An entry matches by its full length, so a 40-digit setting can match here and a 64-digit
      // one in the SHA-256 comparison below.
      if (CertGetCertificateContextProperty(certificate->pCert, CERT_SHA1_HASH_PROP_ID, sha1, &size) &&
          size == 20 && router::DigestListHas(wanted, sha1, 20)) {
        hr = S_OK;
      }
      BYTE sha256[32];
      // The call above used size for its own result, so it is set again.
      size = sizeof sha256;
      if (CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pCert->pbCertEncoded,
                                certificate->pCert->cbCertEncoded, sha256, &size) &&
          size == 32 && router::DigestListHas(wanted, sha256, 32)) {
        hr = S_OK;
      }
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  // provider, signature and certificate belong to the state released here and must not be used
  // afterwards. The return value is dropped so that hr keeps the verdict.
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return hr;
}

}  // namespace

HRESULT CHeldFile::Open(const std::wstring& path) {
  // A failed Open thus leaves the object empty instead of holding the former file.
  Close();
  // Readers only: no writer and no deletion (nor renaming) while held.
  file_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) return HRESULT_FROM_WIN32(GetLastError());
  path_ = path;
  return S_OK;
}

void CHeldFile::Close() {
  file_.Reset();
  path_.clear();
}

// Moves the handle's file position although the method is const. Near the end of a file ReadFile
// succeeds with fewer bytes, which the comparison of got with size turns into false.
bool CHeldFile::ReadAt(uint64_t offset, void* out, DWORD size) const {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  DWORD got = 0;
  return file_ && SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) &&
         ReadFile(file_, out, size, &got, nullptr) && got == size;
}

HRESULT CheckRouterLibraryTrust(const CHeldFile& file) {
  uint16_t machine = 0;
  const bool image = router::ReadPeMachine(
      [&](uint32_t offset, void* out, uint32_t size) { return file.ReadAt(offset, out, size); }, &machine);
  if (!image || machine != router::kMachineX64) {
    if (image) {
      Log().Print("%ws refused: machine 0x%04X, this program needs x64 (0x8664)\n", file.path().c_str(),
                  machine);
    } else {
      Log().Print("%ws refused: no program library (no PE header)\n", file.path().c_str());
    }
    return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
  }
  uint8_t digest[32];
  if (!HashFile(file, digest)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Log().Print("%ws refused: cannot read it (0x%08X)\n", file.path().c_str(), unsigned(hr));
    // HashFile can fail without a last error being set, and HRESULT_FROM_WIN32(0) is S_OK; E_FAIL
    // keeps such a refusal from reading as acceptance.
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (router::DigestListHas(ToU16(TrustSetting(kRouterTrustPins)), digest, sizeof digest)) return S_OK;
  const HRESULT hr = VerifySignature(file, TrustSetting(kRouterTrustSigner));
  if (FAILED(hr)) {
    Log().Print("%ws refused: neither pinned nor signed by a trusted signer (0x%08X)\n",
                file.path().c_str(), unsigned(hr));
  }
  return hr;
}

// A file that could not be read or hashed also gets the "untrusted" text, as just the bad-format
// result is told apart.
const wchar_t* RouterTrustStatusKey(HRESULT refusal) {
  return refusal == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) ? L"hint.router.library.machine"
                                                              : L"hint.router.library.untrusted";
}

}  // namespace ox
