// The box dialogs of the player: the box password, the About box, the
// language check and the conflict dialog, and the entry points the main
// window's commands call (the box directory and the box properties live in
// box_directory.h).
#pragma once

#include <windows.h>

#include <string>

#include "core/box/box_model.h"
#include "core/skin/draw/draw_tool.h"
#include "core/skin/toolkit/base_dlg.h"
#include "framework/com/com.h"

namespace ox {

// Asks for the password of a box account when the box refused the stored
// credentials (or none are stored). OK hands the account and password to
// the box (remembered in the device profile when the user asks) and keeps
// the choice to remember in Main/SavePassword. The password edit never
// shows its text.
class CPasswordDlg : public CBaseDlg {
 public:
  CPasswordDlg(COstrelBox* box, CWnd* parent);
  ~CPasswordDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  ComPtr<COstrelBox> box_;
  std::wstring user_;
  std::wstring password_;
  int remember_ = 0;
};

// The About box: the application name, the program file's version, the
// theme's "img.about.back" as background; dragged by any point.
class CAboutBox : public CBaseDlg {
 public:
  explicit CAboutBox(CWnd* parent);
  ~CAboutBox() override;
  BOOL OnInitDialog() override;

 protected:
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnCtlColor(HDC dc, HWND control, UINT ctlColorMessage) override;

 private:
  ComPtr<IVXDrawTool> background_;
};

// Asks the user to confirm a newly chosen language, with a sample text read
// from that language's file (as data) so that the user sees whether the
// system can show it. The caller acts on IDOK.
class CCheckLanguageDlg : public CBaseDlg {
 public:
  CCheckLanguageDlg(const std::wstring& languageName, const std::wstring& languageFile, CWnd* parent);
  BOOL OnInitDialog() override;

 protected:
  OptResult OnCtlColor(HDC dc, HWND control, UINT ctlColorMessage) override;

 private:
  std::wstring name_;
  std::wstring file_;
};

// Shown when a box reports a conflicting connection: the box's information
// ('|'-separated parts the box sent, put into the language's "ids.info"
// by "%s" only) and the administrator password, which OK hands to the box
// for this connection only.
class CConflictManagerDlg : public CBaseDlg {
 public:
  CConflictManagerDlg(COstrelBox* box, const std::wstring& info, CWnd* parent);
  ~CConflictManagerDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCtlColor(HDC dc, HWND control, UINT ctlColorMessage) override;

 private:
  ComPtr<COstrelBox> box_;
  std::wstring info_;
  std::wstring password_;
};

// Entry points of the main window's commands and of the connection code.
// Each runs its dialog modally over parent and answers its result.
INT_PTR ShowAboutBox(CWnd* parent);
// IDOK when the user confirmed the language.
INT_PTR ShowCheckLanguage(const std::wstring& languageName, const std::wstring& languageFile, CWnd* parent);
INT_PTR ShowConflictDialog(COstrelBox* box, const std::wstring& info, CWnd* parent);
INT_PTR ShowPasswordDialog(COstrelBox* box, CWnd* parent);

}  // namespace ox
