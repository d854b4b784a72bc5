/*
 * Both directions of late-bound calls are handled here, on top of conversions that let the system
 * coerce a VARIANT. For incoming calls, a name is looked up in a member table to get an id, then
 * an invoke picks the entry for that id and call kind, converts the arguments and calls through
 * the entry's function pointer. For outgoing calls, the by-name functions ask the object for the
 * id and hand over to one helper that packs the arguments. Arguments are in declaration order in
 * the C++ vectors but reversed in DISPPARAMS, so each direction turns them round once.
 */
#include "framework/automation/dispatch.h"

namespace ox {

long Variant::ToLong(long fallback) const {
  // A plain VARIANT is enough, since a VT_I4 value owns nothing that must be freed.
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&v_), 0, VT_I4))) return fallback;
  return v.lVal;
}

bool Variant::ToBool(bool fallback) const {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&v_), 0, VT_BOOL))) return fallback;
  return v.boolVal != VARIANT_FALSE;
}

std::wstring Variant::ToString() const {
  Variant v;
  if (FAILED(VariantChangeType(v.get(), const_cast<VARIANT*>(&v_), 0, VT_BSTR))) return {};
  // Taking the length from SysStringLen keeps characters after an embedded null; a null BSTR
  // counts as empty text.
  return v.get()->bstrVal ? std::wstring(v.get()->bstrVal, SysStringLen(v.get()->bstrVal))
                          : std::wstring();
}

DISPID FindDispatchId(std::span<const DispatchMember> table, const wchar_t* name) {
  if (!name) return DISPID_UNKNOWN;
  for (const DispatchMember& m : table) {
    // The ordinal comparison does not depend on the user's locale. The first match wins, so a
    // property's get and put entries must share one id.
    if (CompareStringOrdinal(m.name, -1, name, -1, TRUE) == CSTR_EQUAL) return m.id;
  }
  return DISPID_UNKNOWN;
}

HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> table, LPOLESTR* names, UINT count,
                              DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  // One unknown name fails the whole call, but the loop goes on so that every slot of ids is
  // filled.
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    // Only the member itself is named; its parameters have no names.
    ids[i] = i == 0 ? FindDispatchId(table, names[i]) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// Picks the entry for an id by call kind. A put flag outranks the others; then a method is
// preferred, and a property get answers when there is no method. For example, METHOD | PROPERTYGET
// on a property with get and put entries yields the get. Null means an unknown id or no entry of a
// fitting kind.
const DispatchMember* Choose(std::span<const DispatchMember> table, DISPID id, WORD flags) {
  const DispatchMember *method = nullptr, *get = nullptr, *put = nullptr;
  bool known = false;
  for (const DispatchMember& m : table) {
    if (m.id != id) continue;
    known = true;
    if (m.kind == DISPATCH_METHOD) method = &m;
    if (m.kind == DISPATCH_PROPERTYGET) get = &m;
    if (m.kind == DISPATCH_PROPERTYPUT) put = &m;
  }
  if (!known) return nullptr;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return put;
  if ((flags & DISPATCH_METHOD) && method) return method;
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return get;
  return nullptr;
}

}  // namespace

HRESULT DispatchInvoke(std::span<const DispatchMember> table, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, UINT* argErr) {
  const DispatchMember* m = Choose(table, id, flags);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none = {};
  if (!params) params = &none;
  UINT named = params->cNamedArgs;
  // A put may carry its value under the name DISPID_PROPERTYPUT or with no named argument; other
  // kinds accept no names.
  if (m->kind == DISPATCH_PROPERTYPUT) {
    if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      if (named) return DISP_E_PARAMNOTOPTIONAL;
    }
  } else if (named) {
    return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != m->paramCount) return DISP_E_BADPARAMCOUNT;

  // DISPPARAMS holds the arguments last first.
  std::vector<Variant> args(m->paramCount);
  for (UINT i = 0; i < m->paramCount; ++i) {
    // With two arguments, parameter 0 is read from slot 1 and parameter 1 from slot 0.
    UINT slot = params->cArgs - 1 - i;
    VARIANT& src = params->rgvarg[slot];
    // Copies the value and follows VT_BYREF, so the conversion below works on our own copy and
    // leaves the caller's arguments unchanged. A VT_VARIANT parameter takes whatever type arrives.
    HRESULT hr = VariantCopyInd(args[i].get(), &src);
    if (SUCCEEDED(hr) && m->params[i] != VT_VARIANT && args[i].vt() != m->params[i])
      hr = VariantChangeType(args[i].get(), args[i].get(), 0, m->params[i]);
    if (FAILED(hr)) {
      if (argErr) *argErr = slot;
      return DISP_E_TYPEMISMATCH;
    }
  }
  // The extra element keeps data() pointing at real storage when the member has no parameters.
  std::vector<VARIANT> raw(m->paramCount + 1);
  for (UINT i = 0; i < m->paramCount; ++i) raw[i] = *args[i].get();  // borrowed, cleared by args
  // Takes the result when the caller wants none. A caller's own result is initialised without
  // being cleared first, so it must not hold a value that needs freeing.
  Variant ignored;
  if (!result)
    result = ignored.get();
  else
    VariantInit(result);
  // Nothing the member throws may unwind into the caller (often a script
  // engine or another process).
  try {
    // A failure the member reports through DispResult is returned unchanged.
    return m->call(self, raw.data(), result);
  } catch (...) {
    return DISP_E_EXCEPTION;
  }
}

// Each failure, a null object included, becomes DISPID_UNKNOWN, so the by-name functions below
// report DISP_E_UNKNOWNNAME for it.
DISPID GetDispatchId(IDispatch* object, const wchar_t* name) {
  if (!object || !name) return DISPID_UNKNOWN;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)))
    return DISPID_UNKNOWN;
  return id;
}

HRESULT InvokeHelper(IDispatch* object, DISPID id, WORD flags, std::vector<Variant> args,
                     Variant* result) {
  if (!object) return E_POINTER;
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // These are bitwise copies that share strings and objects with args, which stays the owner; they
  // must not be cleared here.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->get());
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  DISPID put = DISPID_PROPERTYPUT;
  // Automation requires the new value of a property put to be a named argument with this id. The
  // local put must outlive the Invoke call, as params points at it.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  Variant ignored;
  EXCEPINFO excep = {};
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params,
                              result ? result->Put() : ignored.Put(), &excep, &argErr);
  // The caller owns the strings an object puts in EXCEPINFO; SysFreeString accepts null for those
  // left unset.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

HRESULT CallMethod(IDispatch* object, const wchar_t* name, std::vector<Variant> args,
                   Variant* result) {
  DISPID id = GetDispatchId(object, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  return InvokeHelper(object, id, DISPATCH_METHOD, std::move(args), result);
}

HRESULT GetProperty(IDispatch* object, const wchar_t* name, Variant* value) {
  DISPID id = GetDispatchId(object, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  return InvokeHelper(object, id, DISPATCH_PROPERTYGET, {}, value);
}

HRESULT SetProperty(IDispatch* object, const wchar_t* name, Variant value) {
  DISPID id = GetDispatchId(object, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  std::vector<Variant> args;
  // Moved in with push_back because an initializer list would copy the value.
  args.push_back(std::move(value));
  return InvokeHelper(object, id, DISPATCH_PROPERTYPUT, std::move(args));
}

}  // namespace ox
