// Automation: IDispatch for our own objects from a table of members (name,
// dispatch id, typed parameters), and calling another object's methods and
// properties by name or id.
//
// Serving side:
//
//   class CExternal : public ox::ComObject<CExternal, ox::DispatchOf<CExternal>> {
//    public:
//     static constexpr ox::QiEntry kInterfaces[] = {
//         ox::QiEntryOf<CExternal, IDispatch>(IID_IDispatch)};
//     static std::span<const ox::DispatchMember> DispatchTable();
//     void FinishWizard(long result);
//     ...
//   };
//   std::span<const ox::DispatchMember> CExternal::DispatchTable() {
//     static const ox::DispatchMember table[] = {
//         ox::DispMethod<&CExternal::FinishWizard>(L"FinishWizard", 1),
//         ox::DispPropGet<&CExternal::GetTitle>(L"Title", 2),
//         ox::DispPropPut<&CExternal::SetTitle>(L"Title", 2),
//     };
//     return table;
//   }
//
// Parameter and result types come from the member's signature: long/int
// (VT_I4), unsigned (VT_UI4), short (VT_I2), bool (VT_BOOL), double (VT_R8),
// std::wstring (VT_BSTR), IDispatch* (VT_DISPATCH), Variant (any). Arguments
// are converted to those types (VariantChangeType) before the call; a
// member may also return an HRESULT through a final ox::DispResult.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/automation/variant.h"
#include "framework/com/com.h"

namespace ox {

// ---- The table -------------------------------------------------------------

struct DispatchMember {
  const wchar_t* name;
  DISPID id;
  WORD kind;       // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  VARTYPE result;  // VT_EMPTY: none
  const VARTYPE* params;
  UINT paramCount;
  // Calls the member on self with the arguments converted, in declaration
  // order; stores the result.
  HRESULT (*call)(void* self, VARIANT* args, VARIANT* result);
};

// The dispatch id of a name (compared without case); DISPID_UNKNOWN when
// the table does not have it.
DISPID FindDispatchId(std::span<const DispatchMember> table, const wchar_t* name);

// IDispatch::GetIDsOfNames and Invoke over a table. Invoke checks the kind
// (a property get may be asked for as a method too, as scripts do), the
// argument count (DISP_E_BADPARAMCOUNT) and converts every argument
// (DISP_E_TYPEMISMATCH with *argErr set to its DISPPARAMS index).
HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> table, LPOLESTR* names, UINT count,
                              DISPID* ids);
HRESULT DispatchInvoke(std::span<const DispatchMember> table, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, UINT* argErr);

// The type-information part of an IDispatch without type information.
template <class Base = IDispatch>
class NoTypeInfo : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return DISP_E_BADINDEX;
  }
};

// An IDispatch implementation for a class with a static DispatchTable().
template <class Derived, class Base = IDispatch>
class DispatchOf : public NoTypeInfo<Base> {
 public:
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    return DispatchGetIDsOfNames(Derived::DispatchTable(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* argErr) override {
    return DispatchInvoke(Derived::DispatchTable(), static_cast<Derived*>(this), id, flags, params,
                          result, argErr);
  }
};

// ---- Typed members ---------------------------------------------------------

// A member may end with this parameter to report a failure to the caller.
struct DispResult {
  HRESULT hr = S_OK;
};

namespace dispatch_detail {

template <class T>
struct VarTypeOf;
template <>
struct VarTypeOf<long> {
  static constexpr VARTYPE value = VT_I4;
};
template <>
struct VarTypeOf<int> {
  static constexpr VARTYPE value = VT_I4;
};
template <>
struct VarTypeOf<unsigned> {
  static constexpr VARTYPE value = VT_UI4;
};
template <>
struct VarTypeOf<short> {
  static constexpr VARTYPE value = VT_I2;
};
template <>
struct VarTypeOf<bool> {
  static constexpr VARTYPE value = VT_BOOL;
};
template <>
struct VarTypeOf<double> {
  static constexpr VARTYPE value = VT_R8;
};
template <>
struct VarTypeOf<std::wstring> {
  static constexpr VARTYPE value = VT_BSTR;
};
template <>
struct VarTypeOf<IDispatch*> {
  static constexpr VARTYPE value = VT_DISPATCH;
};
template <>
struct VarTypeOf<Variant> {
  static constexpr VARTYPE value = VT_VARIANT;
};
template <>
struct VarTypeOf<void> {
  static constexpr VARTYPE value = VT_EMPTY;
};

template <class T>
using Plain = std::remove_cvref_t<T>;

template <class T>
Plain<T> FromVariant(VARIANT& v) {
  using P = Plain<T>;
  if constexpr (std::is_same_v<P, long> || std::is_same_v<P, int>)
    return static_cast<P>(v.lVal);
  else if constexpr (std::is_same_v<P, unsigned>)
    return v.ulVal;
  else if constexpr (std::is_same_v<P, short>)
    return v.iVal;
  else if constexpr (std::is_same_v<P, bool>)
    return v.boolVal != VARIANT_FALSE;
  else if constexpr (std::is_same_v<P, double>)
    return v.dblVal;
  else if constexpr (std::is_same_v<P, std::wstring>)
    return v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
  else if constexpr (std::is_same_v<P, IDispatch*>)
    return v.pdispVal;
  else
    return Variant(v);
}

template <class R>
void ToVariant(R&& value, VARIANT* out) {
  if (!out) return;
  VariantInit(out);
  Variant v(std::forward<R>(value));
  *out = v.Detach();
}
inline void ToVariant(Variant&& value, VARIANT* out) {
  if (!out) return;
  *out = value.Detach();
}

template <class F>
struct Traits;
template <class C, class R, class... A>
struct Traits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<Plain<A>...>;
};

template <class Tuple>
struct WithoutResult;  // drops a trailing DispResult
template <class... A>
struct WithoutResult<std::tuple<A...>> {
  static constexpr bool kHasResult = (std::is_same_v<A, DispResult> || ...);
  static constexpr size_t kCount = sizeof...(A) - (kHasResult ? 1 : 0);
};

template <auto F>
struct Member {
  using T = Traits<decltype(F)>;
  using Args = typename T::Args;
  static constexpr bool kHasResult = WithoutResult<Args>::kHasResult;
  static constexpr size_t kCount = WithoutResult<Args>::kCount;

  template <size_t... I>
  static constexpr auto Types(std::index_sequence<I...>) {
    return std::array<VARTYPE, sizeof...(I) + 1>{VarTypeOf<std::tuple_element_t<I, Args>>::value...,
                                                 VT_EMPTY};
  }
  static constexpr auto kTypes = Types(std::make_index_sequence<kCount>{});

  template <size_t... I>
  static HRESULT CallWith(void* self, VARIANT* args, VARIANT* result, std::index_sequence<I...>) {
    auto* object = static_cast<typename T::Class*>(self);
    DispResult status;
    auto invoke = [&]() -> decltype(auto) {
      if constexpr (kHasResult)
        return (object->*F)(FromVariant<std::tuple_element_t<I, Args>>(args[I])..., status);
      else
        return (object->*F)(FromVariant<std::tuple_element_t<I, Args>>(args[I])...);
    };
    if constexpr (std::is_void_v<typename T::Result>) {
      invoke();
    } else {
      ToVariant(invoke(), result);
    }
    return status.hr;
  }
  static HRESULT Call(void* self, VARIANT* args, VARIANT* result) {
    return CallWith(self, args, result, std::make_index_sequence<kCount>{});
  }
};

template <auto F>
constexpr DispatchMember Make(const wchar_t* name, DISPID id, WORD kind) {
  using M = Member<F>;
  return DispatchMember{name,
                        id,
                        kind,
                        VarTypeOf<typename M::T::Result>::value,
                        M::kTypes.data(),
                        static_cast<UINT>(M::kCount),
                        &M::Call};
}

}  // namespace dispatch_detail

template <auto F>
constexpr DispatchMember DispMethod(const wchar_t* name, DISPID id) {
  return dispatch_detail::Make<F>(name, id, DISPATCH_METHOD);
}
template <auto F>
constexpr DispatchMember DispPropGet(const wchar_t* name, DISPID id) {
  return dispatch_detail::Make<F>(name, id, DISPATCH_PROPERTYGET);
}
template <auto F>
constexpr DispatchMember DispPropPut(const wchar_t* name, DISPID id) {
  return dispatch_detail::Make<F>(name, id, DISPATCH_PROPERTYPUT);
}

// ---- Calling an object -----------------------------------------------------

// The dispatch id of a name on an object (DISPID_UNKNOWN when unknown).
DISPID GetDispatchId(IDispatch* object, const wchar_t* name);

// Invokes id on object with the arguments in declaration order; for a
// property put the single argument is the value. The result is stored when
// result is not null.
HRESULT InvokeHelper(IDispatch* object, DISPID id, WORD flags, std::vector<Variant> args,
                     Variant* result = nullptr);

// By name: a method call, a property get and a property put.
HRESULT CallMethod(IDispatch* object, const wchar_t* name, std::vector<Variant> args,
                   Variant* result = nullptr);
HRESULT GetProperty(IDispatch* object, const wchar_t* name, Variant* value);
HRESULT SetProperty(IDispatch* object, const wchar_t* name, Variant value);

}  // namespace ox
