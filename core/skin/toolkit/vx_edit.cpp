#include "core/skin/toolkit/vx_edit.h"

#include <cwctype>

namespace ox {

CVXEdit::CVXEdit(UINT maxLength, UINT options, const wchar_t* allowed, const wchar_t* forbidden)
    : m_nMaxLength(maxLength),
      m_nOptions(options),
      m_strAllowed(allowed ? allowed : L""),
      m_strForbidden(forbidden ? forbidden : L"") {}

CVXEdit::~CVXEdit() = default;

namespace {

// Backspace and the control keys (Ctrl+C copies, Ctrl+V pastes, Ctrl+X
// cuts, Ctrl+Z undoes: the edit control reads them as characters) edit the
// text; they are no characters of it.
bool IsControlCharacter(wchar_t ch) { return ch < 0x20 || ch == 0x7F; }

// The clipboard's text, or nothing.
std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace

BOOL CVXEdit::IsCharAllowed(wchar_t ch) const {
  if (IsControlCharacter(ch)) return TRUE;
  if (!m_strAllowed.empty() && m_strAllowed.find(ch) == std::wstring::npos) return FALSE;
  if (!m_strForbidden.empty() && m_strForbidden.find(ch) != std::wstring::npos) return FALSE;
  if (m_nMaxLength == 0) return TRUE;
  if (static_cast<UINT>(GetWindowTextLengthW(m_hWnd)) < m_nMaxLength) return TRUE;
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start != end;
}

void CVXEdit::ApplyLengthLimit() {
  if (m_nMaxLength && GetLimitText() != m_nMaxLength) SetLimitText(m_nMaxLength);
}

OptResult CVXEdit::OnCreate(CREATESTRUCTW*) {
  const LRESULT result = Default();
  if (result != -1) ApplyLengthLimit();
  return result;
}

OptResult CVXEdit::OnChar(UINT ch, UINT, UINT) {
  ApplyLengthLimit();
  if (IsCharAllowed(static_cast<wchar_t>(ch))) return {};
  MessageBeep(0xFFFFFFFF);
  return 0;
}

void CVXEdit::PasteFiltered() {
  ApplyLengthLimit();
  if (GetStyle() & ES_READONLY) return;
  std::wstring pasted = ClipboardText(m_hWnd);
  // A one-line field takes the first line, as the edit control does.
  const bool multiLine = (GetStyle() & ES_MULTILINE) != 0;
  if (!multiLine) pasted = pasted.substr(0, pasted.find_first_of(L"\r\n"));
  // The room left once the selection is replaced.
  int start = 0, end = 0;
  GetSel(start, end);
  const size_t kept = static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) - static_cast<size_t>(end - start);
  const size_t limit = m_nMaxLength ? m_nMaxLength : GetLimitText();
  const size_t room = limit > kept ? limit - kept : 0;
  std::wstring accepted;
  bool dropped = false;
  for (wchar_t ch : pasted) {
    const bool lineBreak = multiLine && (ch == L'\r' || ch == L'\n');
    // Against the text as it is before the paste: the sets decide, the
    // room is counted here.
    if (accepted.size() >= room || (!lineBreak && (IsControlCharacter(ch) || !IsCharAllowed(ch)))) {
      dropped = true;
      if (accepted.size() >= room) break;
      continue;
    }
    accepted += ch;
  }
  if (!accepted.empty()) ReplaceSel(accepted.c_str(), TRUE);
  if (dropped) MessageBeep(0xFFFFFFFF);
}

OptResult CVXEdit::OnKeyDown(UINT key, UINT, UINT) {
  // Shift+Insert pastes without a WM_PASTE in some edit controls (Wine's).
  if (key == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000)) {
    PasteFiltered();
    return 0;
  }
  return {};
}

OptResult CVXEdit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PASTE) {
    PasteFiltered();
    return 0;
  }
  return CEdit::OnMessage(message, wParam, lParam);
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
