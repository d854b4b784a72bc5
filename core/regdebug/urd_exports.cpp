// The register-debugger exports of OXCore. Each runs the library's load
// sequence first (once, at the first call of any export), the log with it:
// the debugger is no copy of the player, so no running copy is asked first.
#define OX_BUILDING_OXCORE
#include "core/oxcore.h"

#include "core/app/ostrel_app.h"
#include "core/regdebug/urd_bar.h"

namespace {
void Load() {
  ox::EnsureCoreLoaded();
  ox::OpenCoreLog();
}
}  // namespace

OXCORE_API int __cdecl UrdOpen() {
  Load();
  return ox::CURDBar::Get().Open();
}

OXCORE_API int __cdecl UrdClose() {
  Load();
  return ox::CURDBar::Get().Close();
}

OXCORE_API int __cdecl UrdGetStatus(char* buffer) {
  Load();
  return ox::CURDBar::Get().GetStatus(buffer);
}

OXCORE_API int __cdecl UrdGetReg(int addressLength, int dataLength, const BYTE* address,
                                 BYTE* data) {
  Load();
  return ox::CURDBar::Get().Access(false, addressLength, dataLength, address, data);
}

OXCORE_API int __cdecl UrdSetReg(int addressLength, int dataLength, const BYTE* address,
                                 const BYTE* data) {
  Load();
  // A write only reads the data.
  return ox::CURDBar::Get().Access(true, addressLength, dataLength, address,
                                   const_cast<BYTE*>(data));
}
