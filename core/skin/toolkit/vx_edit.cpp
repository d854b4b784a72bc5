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
  // Half a character is never one: a surrogate comes in only with its
  // other half (IsTextAllowed).
  if (IS_HIGH_SURROGATE(ch) || IS_LOW_SURROGATE(ch)) return FALSE;
  return IsTextAllowed(std::wstring_view(&ch, 1));
}

BOOL CVXEdit::IsTextAllowed(std::wstring_view character) const {
  if (character.empty()) return FALSE;
  if (character.size() == 1 && IsControlCharacter(character[0])) return TRUE;
  if (!SetsAllow(character)) return FALSE;
  if (m_nMaxLength == 0) return TRUE;
  // The room for the whole character once a selection is replaced.
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const size_t kept = static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) - (end - start);
  return kept + character.size() <= m_nMaxLength;
}

bool CVXEdit::SetsAllow(std::wstring_view character) const {
  if (!m_strAllowed.empty() && m_strAllowed.find(character) == std::wstring::npos) return false;
  return m_strForbidden.empty() || m_strForbidden.find(character) == std::wstring::npos;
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
  const wchar_t c = static_cast<wchar_t>(ch);
  // A character outside the basic plane comes as two messages: the first
  // half waits for the second, and the pair is judged and put in whole.
  if (IS_HIGH_SURROGATE(c)) {
    pendingHigh_ = c;
    return 0;
  }
  if (IS_LOW_SURROGATE(c)) {
    const wchar_t pair[2] = {pendingHigh_, c};
    const bool whole = pendingHigh_ != 0;
    pendingHigh_ = 0;
    if (whole && IsTextAllowed(std::wstring_view(pair, 2))) {
      ReplaceSel(std::wstring(pair, 2).c_str(), TRUE);
    } else {
      MessageBeep(0xFFFFFFFF);
    }
    return 0;
  }
  pendingHigh_ = 0;
  if (IsCharAllowed(c)) return {};
  MessageBeep(0xFFFFFFFF);
  return 0;
}

// A character given as its code point (WM_UNICHAR, which the edit control
// takes as typed): the same filter as a typed one.
bool CVXEdit::UnicodeCharAllowed(UINT32 codePoint) {
  ApplyLengthLimit();
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  if (codePoint < 0x10000) return IsCharAllowed(static_cast<wchar_t>(codePoint)) != FALSE;
  const UINT32 v = codePoint - 0x10000;
  const wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
  return IsTextAllowed(std::wstring_view(pair, 2)) != FALSE;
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
  for (size_t i = 0; i < pasted.size(); ++i) {
    // One whole character at a time: a surrogate pair together, a lone
    // half of one never.
    size_t units = 1;
    if (IS_HIGH_SURROGATE(pasted[i]) && i + 1 < pasted.size() && IS_LOW_SURROGATE(pasted[i + 1])) units = 2;
    const std::wstring_view character(pasted.data() + i, units);
    i += units - 1;
    const wchar_t ch = character[0];
    const bool lineBreak = multiLine && (ch == L'\r' || ch == L'\n');
    // Against the text as it is before the paste: the sets decide (the
    // room aside), the room is counted here.
    const bool half = units == 1 && (IS_HIGH_SURROGATE(ch) || IS_LOW_SURROGATE(ch));
    const bool allowed = lineBreak || (!half && !IsControlCharacter(ch) && SetsAllow(character));
    if (accepted.size() + units > room) {
      dropped = true;
      break;
    }
    if (!allowed) {
      dropped = true;
      continue;
    }
    accepted += character;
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
  if (message == WM_UNICHAR && wParam != UNICODE_NOCHAR && !UnicodeCharAllowed(static_cast<UINT32>(wParam))) {
    MessageBeep(0xFFFFFFFF);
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
