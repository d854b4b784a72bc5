// A BSTR owned for its lifetime: made from a wide text (null counts as
// empty), or filled through put() by a call that returns one.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace ox {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : b_(SysAllocString(text ? text : L"")) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  // Frees the held string and gives the slot to a call that fills it.
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::wstring str() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace ox
