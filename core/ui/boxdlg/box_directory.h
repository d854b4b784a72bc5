// The box directory (pick the box to watch, add one by finder id or
// address, edit or remove a stored one) and the box property sheet with
// its connection, configuration-task and information pages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/box/box_model.h"
#include "core/skin/controls/small_controls.h"
#include "core/skin/toolkit/base_dlg.h"
#include "core/skin/toolkit/vx_edit.h"
#include "core/ui/boxdlg/device_list.h"
#include "framework/com/com.h"

namespace ox {

class CBoxDirectoryDlg : public CBaseDlg {
 public:
  // preselect (may be null) is selected when the dialog opens.
  CBoxDirectoryDlg(CWnd* parent, COstrelBox* preselect, bool smallIcons);
  ~CBoxDirectoryDlg() override;

  // The box chosen with "watch" (null otherwise). Not counted.
  COstrelBox* GetChosenBox() const { return chosen_.Get(); }
  CDeviceList& list() { return list_; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnKickIdle(UINT reason, LONG count) override;

 private:
  void UpdateButtons();
  void OnRemove();
  void OnProperties();
  void OnAdd();
  void OnConfigure();

  CDeviceList list_;
  ComPtr<COstrelBox> chosen_;
  bool needsUpdate_ = false;
  bool smallIcons_ = false;
};

// The connection page: alias, finder id, direct address and port, account
// and password. For a new box (no box) the entered id and data are read
// back by the caller.
class CBoxPropPgConnect : public CBasePropPage {
 public:
  CBoxPropPgConnect(COstrelBox* box, const BoxConnectInfo& info, const std::wstring& discoveredName);
  ~CBoxPropPgConnect() override;

  const BoxConnectInfo& info() const { return info_; }
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void EnableAddress();
  ComPtr<COstrelBox> box_;
  BoxConnectInfo info_;
  std::wstring discoveredName_;
  CVXEdit alias_{50};
};

// The configuration tasks: links into the setup wizard and the online
// account dialog for the box.
class CBoxPropPgConfig : public CBasePropPage {
 public:
  explicit CBoxPropPgConfig(COstrelBox* box);
  ~CBoxPropPgConfig() override;
  BOOL OnInitDialog() override;

 private:
  // The setup wizard for the box with one task.
  void RunTask(uint32_t task);
  ComPtr<COstrelBox> box_;
};

// The information page: the box's configuration read through a session of
// its own and shown as a two-column list; a refused login asks for the
// password and tries again.
class CBoxPropPgInfo : public CBasePropPage, public IOXSessionCallback {
 public:
  explicit CBoxPropPgInfo(COstrelBox* box);
  ~CBoxPropPgInfo() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override;

  CPropList& list() { return list_; }
  COstrelBoxSession* session() const { return session_.Get(); }
  // The status line as shown (for the page's users and tests).
  std::wstring StatusText() const;

 protected:
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnDestroy() override;

 private:
  void Refresh();
  void EndSession();
  void ShowStatus(const std::wstring& text, bool failed);

  CPropList list_;
  ComPtr<COstrelBox> box_;
  ComPtr<COstrelBoxSession> session_;
  bool askPassword_ = false;
};

// Runs the box properties over parent: for a box its pages, for none a new
// entry. TRUE when the entered data was stored; *out (may be null) gets the
// box (the new one for a new entry) with one reference.
BOOL RunBoxProperties(COstrelBox* box, CWnd* parent, ComPtr<COstrelBox>* out = nullptr);

// The box directory over parent, preselect selected (may be null); IDOK
// with *chosen (may be null) set to the chosen box with one reference,
// IDCANCEL, or -1 when the list could not be made. The main window's
// "choose box" command and the register debugger's "Connect..." open it.
INT_PTR ShowBoxDirectory(CWnd* parent, COstrelBox* preselect, bool smallIcons,
                         ComPtr<COstrelBox>* chosen);

}  // namespace ox
