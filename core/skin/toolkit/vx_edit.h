// An edit control that refuses typed characters by an allowed set, a
// forbidden set and a maximum length (a refused character beeps).
#pragma once

#include <windows.h>

#include <string>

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
  // that replaces a selection.
  virtual BOOL IsCharAllowed(wchar_t ch) const;

  UINT m_nMaxLength;
  UINT m_nOptions;
  std::wstring m_strAllowed;
  std::wstring m_strForbidden;

 protected:
  OptResult OnChar(UINT ch, UINT repeat, UINT flags) override;
  OptResult OnReflectedCommand(UINT code) override;
};

}  // namespace ox
