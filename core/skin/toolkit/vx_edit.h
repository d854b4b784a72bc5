// An edit control that refuses typed characters by an allowed set, a
// forbidden set and a maximum length (a refused character beeps). Pasted
// text (WM_PASTE: the context menu, Shift+Insert, Ctrl+V) is filtered the
// same way and cut to the room left; the control's own limit
// (EM_LIMITTEXT) is the maximum length, so no other way in passes it.
// Control characters (Ctrl+C, Ctrl+V, Ctrl+X, backspace) are commands to
// the control, never refused. A character given as a code point
// (WM_UNICHAR) meets the same filter, and a character outside the basic
// plane goes in whole or not at all: the length never ends on half of one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "framework/controls/controls.h"

namespace ox {

enum VXEditOptions : UINT {
  kVXEditTrimLeadingBlanks = 0x01,  // white space at the start is removed after every change
};

class CVXEdit : public CEdit {
 public:
  // maxLength 0: no limit; a null or empty set: no rule.
  CVXEdit(UINT maxLength = 0, UINT options = 0, const wchar_t* allowed = nullptr,
          const wchar_t* forbidden = nullptr);
  ~CVXEdit() override;

  // Not in a non-empty allowed set, or in the forbidden set: refused. With
  // a maximum length, a full text takes only backspace, or a character
  // that replaces a selection. A control character is always allowed; half
  // a surrogate pair never is (IsTextAllowed judges the pair).
  virtual BOOL IsCharAllowed(wchar_t ch) const;
  // The same for one whole character, one or two UTF-16 units: the sets
  // hold it as it is, and the room left takes all of it.
  BOOL IsTextAllowed(std::wstring_view character) const;

  UINT m_nMaxLength;
  UINT m_nOptions;
  std::wstring m_strAllowed;
  std::wstring m_strForbidden;

 protected:
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnChar(UINT ch, UINT repeat, UINT flags) override;
  OptResult OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  OptResult OnReflectedCommand(UINT code) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The control's limit is the maximum length (a control taken over from
  // a dialog gets it at its first character or paste).
  void ApplyLengthLimit();
  // Inserts the clipboard's text as far as the filter and the room let it.
  void PasteFiltered();
  // Whether the allowed and forbidden sets let the character in.
  bool SetsAllow(std::wstring_view character) const;
  // A code point of WM_UNICHAR through the filter.
  bool UnicodeCharAllowed(UINT32 codePoint);

  wchar_t pendingHigh_ = 0;  // the first half of a typed pair, until its second
};

}  // namespace ox
