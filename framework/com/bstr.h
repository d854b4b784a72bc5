// A BSTR owned for its lifetime: made from a wide text (a null pointer
// counts as empty), filled through Put() by a call that returns one, or
// taken over from a caller that owns one.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace ox {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  explicit Bstr(const wchar_t* text) : Bstr(std::wstring_view(text ? text : L"")) {}
  explicit Bstr(const std::wstring& text) : Bstr(std::wstring_view(text)) {}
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
  // Frees the held string and gives the slot to a call that fills it.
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

}  // namespace ox
