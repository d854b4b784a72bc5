// Owning wrappers for the automation types: VARIANT here, BSTR in
// framework/com/bstr.h (included for the users of both).
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/com/com_ptr.h"
#include "framework/com/bstr.h"

namespace ox {

// A VARIANT cleared (VariantClear) with the object.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant& other) {
    VariantInit(&v_);
    VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
  }
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant& operator=(Variant other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  explicit Variant(const VARIANT& v) {
    VariantInit(&v_);
    VariantCopy(&v_, const_cast<VARIANT*>(&v));
  }
  Variant(int value) : Variant() { v_.vt = VT_I4, v_.lVal = value; }
  Variant(long value) : Variant() { v_.vt = VT_I4, v_.lVal = value; }
  Variant(unsigned value) : Variant() { v_.vt = VT_UI4, v_.ulVal = value; }
  Variant(short value) : Variant() { v_.vt = VT_I2, v_.iVal = value; }
  Variant(bool value) : Variant() {
    v_.vt = VT_BOOL, v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  Variant(double value) : Variant() { v_.vt = VT_R8, v_.dblVal = value; }
  Variant(std::wstring_view text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  Variant(const wchar_t* text) : Variant(std::wstring_view(text ? text : L"")) {}
  Variant(const std::wstring& text) : Variant(std::wstring_view(text)) {}
  // A reference of its own to the object (VT_DISPATCH / VT_UNKNOWN).
  Variant(IDispatch* object) : Variant() { v_.vt = VT_DISPATCH, v_.pdispVal = RetainRaw(object); }
  Variant(IUnknown* object) : Variant() { v_.vt = VT_UNKNOWN, v_.punkVal = RetainRaw(object); }

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT* Put() {
    VariantClear(&v_);
    return &v_;
  }
  VARTYPE vt() const { return v_.vt; }
  bool empty() const { return v_.vt == VT_EMPTY; }
  // Gives up ownership.
  [[nodiscard]] VARIANT Detach() {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
  }

  // The value converted (VariantChangeType); false when it does not convert.
  bool ChangeType(VARTYPE type) { return SUCCEEDED(VariantChangeType(&v_, &v_, 0, type)); }
  // Converted copies; the fallback when the value does not convert.
  long ToLong(long fallback = 0) const;
  bool ToBool(bool fallback = false) const;
  std::wstring ToString() const;

 private:
  VARIANT v_;
};

}  // namespace ox
