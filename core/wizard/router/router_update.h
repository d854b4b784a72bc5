// Brings the router configuration library of the program folder up to date
// from the update server named by the setting "NetSetup"/"UpdateURL". The
// router page's worker runs it with the page's transfer (which the page
// aborts on cancel) and status sink.
//
// What the download may decide is bounded: only absolute http/https
// addresses are fetched; the update description writes only into the
// program's section "NetSetup" and only keys with plain names
// (router_rules.h IsPlainIniKey); the library's name and folder are fixed;
// the temporary files are this program's own. A new library is installed
// only when it passes the trust check of router_trust.h (an x64 file,
// pinned or signed by the trusted signer), the bytes checked being the
// bytes installed.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ox {

class CFileTransfer;
class CRouterWorkContext;

class IRouterUpdateStatus {
 public:
  // A status text of the router page's section: "hint.update.check" while
  // the description is fetched, "hint.update.progress" when the library
  // download starts (a progress format, or a plain status text), and for a
  // library that is refused RouterTrustStatusKey of the refusal
  // ("hint.router.library.machine": it does not fit this program).
  virtual void OnRouterUpdateStatus(const wchar_t* key) = 0;
  // The library download ended (any progress format stops).
  virtual void OnRouterLibraryDownloadEnded() = 0;

 protected:
  ~IRouterUpdateStatus() = default;
};

// The largest update description and library this update downloads.
inline constexpr uint64_t kRouterUpdateDescriptionLimit = 1u << 20;
inline constexpr uint64_t kRouterLibraryLimit = 32u << 20;

// 0 when no update URL is set or after an update, 1 when the installed
// library is up to date, else a failure: the download's, E_INVALIDARG for
// an update URL that is no absolute web address, E_FAIL for a description
// without a usable "RouterKit.DLL" section or a library refused by the
// trust check (HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) for one built for
// another machine), E_ABORT when context was cancelled between the steps,
// or why the library could not be replaced (the installed one then stays).
// Set the context's cancel before aborting the transfer, so that a cancel
// between two downloads is not lost.
HRESULT UpdateRouterLibrary(CFileTransfer* transfer, IRouterUpdateStatus* status,
                            const CRouterWorkContext* context);

}  // namespace ox
