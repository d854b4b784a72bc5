#include "framework/com/com.h"

namespace ox {

HRESULT QueryInterfaceTable(void* self, const QiEntry* table, size_t count, REFIID iid,
                            void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count == 0) return E_NOINTERFACE;
  IUnknown* found = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) {
    found = table[0].cast(self);
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (IsEqualIID(iid, *table[i].iid)) {
        found = table[i].cast(self);
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *out = found;
  return S_OK;
}

}  // namespace ox
