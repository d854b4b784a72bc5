// Owning wrappers for the automation types: BSTR and VARIANT.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/com/com_ptr.h"

namespace ox {

// A BSTR freed with the object.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr& other) : s_(other.s_ ? SysAllocStringLen(other.s_, other.length()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  // Takes over a BSTR the caller owns.
  [[nodiscard]] static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR Get() const { return s_; }
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
  UINT length() const { return SysStringLen(s_); }
  std::wstring str() const { return s_ ? std::wstring(s_, length()) : std::wstring(); }

 private:
  BSTR s_ = nullptr;
};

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
