// The favourites toolbar's windows: the import dialog (a group package file
// to import), the group properties dialog (name and description of a new
// or existing group), the drop-down panel that holds every favourite's
// button in a grid over the toolbar, and the favourite dialog that adds or
// changes a channel or control favourite. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/skin/toolkit/base_dlg.h"
#include "core/skin/window/drag_drop.h"
#include "core/ui/favourites/favorite_item.h"
#include "core/ui/favourites/logo_list.h"

namespace ox {

class CVXFvrToolBar;
class CVXFvrToolBarBase;

// The command that fills the favourite dialog's logo list, and its timer.
inline constexpr UINT kCmdFillLogoList = 83;
inline constexpr UINT_PTR kFillLogoListTimer = 4660;
inline constexpr UINT kFillLogoListDelayMs = 500;
// The preview strip and its button.
inline constexpr UINT kPreviewStripId = 151;
inline constexpr UINT kPreviewButtonId = 42500;
inline constexpr int kMaxNumberLength = 14;

// Whether a text typed into the number edit is kept: only the characters
// "0123456789-".
bool IsChannelNumberText(const std::wstring& text);

class CFvrListImportDlg : public CBaseDlg {
 public:
  explicit CFvrListImportDlg(CWnd* parent);
  BOOL OnInitDialog() override;

  BOOL fileMode = TRUE;
  std::wstring filePath;
  std::wstring url;

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void ReadControls();
  void UpdateOk();
  void Browse();
};

struct GroupProperties {
  bool isNew = false;
  std::wstring name;
  std::wstring description;
};

class CFvrListPropDlg : public CBaseDlg {
 public:
  CFvrListPropDlg(GroupProperties* record, CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  GroupProperties* record_;
};

class CFVRTBDropDownDlg : public CDialog {
 public:
  explicit CFVRTBDropDownDlg(CVXFvrToolBar* toolbar);
  ~CFVRTBDropDownDlg() override;

  // The panel (hidden) owned by the toolbar, with its strip.
  BOOL CreatePanel();
  CVXFvrToolBarBase* strip() const { return strip_.get(); }

  int Columns() const;
  int Rows() const;
  // Width and signed height (see DropDownPanelSize).
  SIZE PanelSize() const;
  BOOL NeedsScroll() const;
  // Places the panel over the toolbar and shows it (hidden when nothing
  // fits); FALSE when hidden.
  BOOL ShowPanel();
  BOOL Arrange();
  BOOL Wheel(BOOL down);
  void SetStayOpen(BOOL stay) { stayOpen_ = stay; }
  BOOL stayOpen() const { return stayOpen_; }
  int firstRow() const { return firstRow_; }
  int maxRow() const { return maxRow_; }

  CVXDropTarget dropTarget;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}
  OptResult OnVScroll(UINT code, UINT pos, HWND bar) override;
  OptResult OnRButtonDown(UINT flags, POINT pt) override;
  OptResult OnActivate(UINT state, HWND other, BOOL minimized) override;
  OptResult OnActivateApp(BOOL active, DWORD threadId) override;
  OptResult OnMouseWheel(UINT flags, short delta, POINT screenPt) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnDestroy() override;

 private:
  void ScrollTo(int row);

  CVXFvrToolBar* toolbar_;
  std::unique_ptr<CVXFvrToolBarBase> strip_;
  BOOL stayOpen_ = FALSE;
  int firstRow_ = 0, minRow_ = 0, maxRow_ = 0;
};

class CFVRControlProperties : public CBaseDlg {
 public:
  CFVRControlProperties(CVXFvrToolBar* toolbar, CWnd* parent);
  ~CFVRControlProperties() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  // A command of the main window while the dialog is open: the control
  // favourite's command.
  BOOL SelectCommand(UINT id);
  // The picture taken into the open group package: its entry, or empty.
  std::wstring CopyPicture(const std::wstring& source, const std::wstring& name);

  FavoriteItem* item = nullptr;
  BOOL modifyMode = FALSE;

  // The state the controls exchange (for tests as well).
  int type() const { return type_; }
  const std::wstring& number() const { return number_; }
  const std::wstring& id() const { return id_; }
  const std::wstring& imageSource() const { return imageSource_; }
  CFVRTBListCtrl& logoList() { return logos_; }
  CVXFvrToolBarBase* preview() const { return preview_.get(); }
  // Fills the logo list from the libraries (command 83).
  void FillLogoList();
  // Takes the logo at index of the list.
  void ChooseLogo(int index);

 protected:
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnPaint() override;

 private:
  void ReadControls();
  void FillControls();
  void TypeLayout();
  void ClearFields();
  void BuildPreviewButton();
  void UpdatePreview(const std::wstring& picture);
  void OnNumberChanged();
  void OnLabelChanged();
  void Browse();
  void ShowCommandMenu();

  CVXFvrToolBar* toolbar_;
  BOOL firstPaint_ = FALSE;
  int type_ = kFavoriteChannel;
  std::wstring id_, caption_, number_, description_, searchText_, imageSource_;
  std::wstring lastNumber_;
  ComPtr<IVXCabinet> logoPackage_;
  std::unique_ptr<CVXFvrToolBarBase> preview_;
  CFVRTBListCtrl logos_;
  RECT checkRect_ = {};
  bool filling_ = false;
};

}  // namespace ox
