/*
 * Routes popup menus, file dialogs, tick counts and monitor queries either to an installed
 * std::function or to the Windows API. Each setter swaps one global hook and hands back the
 * previous one, so a caller can put it back afterwards. The calls look at the hook each time they
 * run, so a swap takes effect from the next call, and installing an empty hook brings the system's
 * behaviour back.
 */
#include "framework/seams/seams.h"

#include <utility>
#include <vector>

#include "framework/window/window.h"

namespace ox {

namespace {
PopupMenuHook g_popupHook;
FileDialogHook g_fileHook;
ClockSource g_clock;
MonitorLayoutHook g_monitorHook;
}  // namespace

PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
  return std::exchange(g_popupHook, std::move(hook));
}

BOOL TrackPopupMenuSeam(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* rect) {
  // The exclusion rectangle goes to the system alone; PopupMenuRequest has no field for it.
  if (!g_popupHook) return ::TrackPopupMenu(menu, flags, x, y, 0, owner, rect);
  // The owner sees the menu's initialisation as with a real menu, so that
  // its command states are up to date when the hook looks at them.
  if (owner) {
    ::SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  UINT command = g_popupHook(PopupMenuRequest{menu, flags, POINT{x, y}, owner});
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  // Posted, not sent, so the owner handles the command after this call has returned. An answer of
  // 40 arrives as WM_COMMAND with wParam 40 and lParam 0, the form of a menu choice; an answer of
  // 0 posts nothing, yet the result is still TRUE.
  if (command && owner) ::PostMessageW(owner, WM_COMMAND, command, 0);
  return TRUE;
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
  return std::exchange(g_fileHook, std::move(hook));
}

CFileDialog::CFileDialog(BOOL open, const wchar_t* defaultExtension, const wchar_t* fileName,
                         DWORD flags, const wchar_t* filter, CWnd* parent)
    : owner_(parent ? parent->m_hWnd : nullptr) {
  request_.open = open != FALSE;
  // A std::wstring must not be built from a null pointer, so null arguments become empty texts;
  // DoModal turns empty ones back into null for the system.
  request_.defaultExtension = defaultExtension ? defaultExtension : L"";
  request_.initialPath = fileName ? fileName : L"";
  request_.flags = flags;
  request_.filter = filter ? filter : L"";
}

INT_PTR CFileDialog::DoModal() {
  // Read here and not in the constructor, because callers set m_title after construction.
  request_.title = m_title;
  if (g_fileHook) {
    path_ = g_fileHook(request_);
    return path_.empty() ? IDCANCEL : IDOK;
  }
  // The system's dialog: '|' separated pairs become NUL separated ones.
  std::wstring filter = request_.filter;
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  // The list must end in two NULs. "Text|*.txt" becomes Text NUL *.txt NUL, and the terminator of
  // c_str() supplies the second.
  filter.push_back(L'\0');
  std::vector<wchar_t> file(32768, L'\0');
  // Copies at most size - 1 characters, so the zero-filled buffer stays terminated even with an
  // overlong initial path.
  request_.initialPath.copy(file.data(), file.size() - 1);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = request_.filter.empty() ? nullptr : filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
  ofn.lpstrDefExt = request_.defaultExtension.empty() ? nullptr : request_.defaultExtension.c_str();
  ofn.Flags = request_.flags | OFN_EXPLORER;
  BOOL ok = request_.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  // Also reached when the dialog fails, for example on a path too long for the buffer; path_ then
  // keeps its earlier value.
  if (!ok) return IDCANCEL;
  path_ = file.data();
  return IDOK;
}

ClockSource SetClockSource(ClockSource clock) { return std::exchange(g_clock, std::move(clock)); }

ULONGLONG TickCount() { return g_clock ? g_clock() : GetTickCount64(); }

MonitorLayoutHook SetMonitorLayoutHook(MonitorLayoutHook hook) {
  return std::exchange(g_monitorHook, std::move(hook));
}

bool GetMonitorAreas(const RECT* nearTo, MonitorAreas* out) {
  if (g_monitorHook) return g_monitorHook(nearTo, out);
  // The primary monitor has its top left corner at (0, 0), so that point finds it.
  HMONITOR monitor = nearTo ? MonitorFromRect(nearTo, MONITOR_DEFAULTTONEAREST)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  // GetMonitorInfoW requires the size to be set beforehand.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
  out->monitor = info.rcMonitor;
  out->work = info.rcWork;
  out->primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  return true;
}

}  // namespace ox
