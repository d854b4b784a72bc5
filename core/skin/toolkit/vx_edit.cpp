#include "core/skin/toolkit/vx_edit.h"

#include <cwctype>

namespace ox {

CVXEdit::CVXEdit(UINT maxLength, UINT options, const wchar_t* allowed, const wchar_t* forbidden)
    : m_nMaxLength(maxLength),
      m_nOptions(options),
      m_strAllowed(allowed ? allowed : L""),
      m_strForbidden(forbidden ? forbidden : L"") {}

CVXEdit::~CVXEdit() = default;

BOOL CVXEdit::IsCharAllowed(wchar_t ch) const {
  constexpr wchar_t kBackspace = 8;
  // Backspace edits the text; it is no character of the text, so the sets
  // do not refuse it (a digits-only field must still let the user delete).
  if (ch != kBackspace) {
    if (!m_strAllowed.empty() && m_strAllowed.find(ch) == std::wstring::npos) return FALSE;
    if (!m_strForbidden.empty() && m_strForbidden.find(ch) != std::wstring::npos) return FALSE;
  }
  if (m_nMaxLength == 0) return TRUE;
  if (static_cast<UINT>(GetWindowTextLengthW(m_hWnd)) < m_nMaxLength || ch == kBackspace)
    return TRUE;
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start != end;
}

OptResult CVXEdit::OnChar(UINT ch, UINT, UINT) {
  if (IsCharAllowed(static_cast<wchar_t>(ch))) return {};
  MessageBeep(0xFFFFFFFF);
  return 0;
}

OptResult CVXEdit::OnReflectedCommand(UINT code) {
  if (code == EN_CHANGE && (m_nOptions & kVXEditTrimLeadingBlanks)) {
    std::wstring text = GetWindowText();
    if (!text.empty() && text[0] == L' ') {
      size_t first = 0;
      while (first < text.size() && std::iswspace(text[first])) ++first;
      SetWindowText(text.substr(first));
    }
  }
  return {};  // the parent sees the change too
}

}  // namespace ox
