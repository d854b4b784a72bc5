// Seams for the calls that block on a user: popup menus, file dialogs,
// the clock and the layout of the monitors. (Message boxes go through ShowMessageBox of the application
// layer, modal dialogs and sheets through ModalDriver of the dialogs.)
// Each call asks a hook a test installed instead of blocking; without a
// hook the system's call runs.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <string>

namespace ox {

class CWnd;

// Popup menus: TrackPopupMenuSeam (and CMenu::TrackPopupMenu) asks the installed hook (when
// any) instead of showing the menu. The hook gets the menu and answers the
// command "chosen" (0: none); with TPM_RETURNCMD that is the result,
// otherwise it is posted to the owner as WM_COMMAND.
struct PopupMenuRequest {
  HMENU menu;
  UINT flags;
  POINT point;
  HWND owner;
};
using PopupMenuHook = std::function<UINT(const PopupMenuRequest&)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);
BOOL TrackPopupMenuSeam(HMENU menu, UINT flags, int x, int y, HWND owner,
                        const RECT* rect = nullptr);

// File dialogs: the open and save dialogs of the layer ask the installed
// hook (when any): it gets the dialog's settings and answers the chosen
// path (empty: cancelled).
struct FileDialogRequest {
  bool open;
  std::wstring title;
  std::wstring filter;  // pairs separated by '|', as the class library writes them
  std::wstring initialPath;
  std::wstring defaultExtension;
  DWORD flags;
};
using FileDialogHook = std::function<std::wstring(const FileDialogRequest&)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

class CFileDialog {
 public:
  CFileDialog(BOOL open, const wchar_t* defaultExtension = nullptr,
              const wchar_t* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
              CWnd* parent = nullptr);
  INT_PTR DoModal();  // IDOK or IDCANCEL
  std::wstring GetPathName() const { return path_; }
  std::wstring m_title;

 private:
  FileDialogRequest request_;
  HWND owner_;
  std::wstring path_;
};

// The clock of the layer and the code above it (milliseconds, like
// GetTickCount64); a test may install its own.
using ClockSource = std::function<ULONGLONG()>;
ClockSource SetClockSource(ClockSource clock);
ULONGLONG TickCount();

// The monitors: a monitor's full area and work area, and whether it is the
// primary one. GetMonitorAreas answers for the monitor nearest a rectangle
// (null: the primary monitor), through the installed hook when there is
// one (a test's own layout of monitors); false when there is no monitor.
struct MonitorAreas {
  RECT monitor;
  RECT work;
  bool primary;
};
using MonitorLayoutHook = std::function<bool(const RECT* nearTo, MonitorAreas* out)>;
MonitorLayoutHook SetMonitorLayoutHook(MonitorLayoutHook hook);
bool GetMonitorAreas(const RECT* nearTo, MonitorAreas* out);

}  // namespace ox
