// The list of known boxes: every box of the box manager that is found on
// the network or stored, each drawn with its state image and overlay, its
// name in bold and (large icons) a second line telling whether it was found
// on the network or is a stored shortcut, with its status. It follows the
// manager's changes and can keep discovery running while it is shown.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "core/box/box_model.h"
#include "core/skin/draw/draw_tool.h"
#include "framework/com/com.h"
#include "framework/controls/controls.h"
#include "framework/gdi/gdi.h"

namespace ox {

// The box-state images (bitmap 113 with 48-pixel images when large, else
// 114 with 24-pixel ones), images 3, 4 and 5 as overlays 1, 2 and 3; null
// when the bitmap cannot be loaded. The caller owns the list.
HIMAGELIST LoadBoxStateImageList(int cx, bool large);

class CDeviceList : public CListCtrl, public IOstrelBoxCallback {
 public:
  CDeviceList();
  ~CDeviceList() override;

  // Report view, single selection, selection always shown, no header.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Readies the list (run by WM_CREATE with large icons; a dialog's bound
  // control calls it itself): one column, the state images, the list's
  // background tool, the manager's callbacks, one discovery round and the
  // items. 0, or the failure.
  HRESULT Init(bool smallIcons);
  // Starts or stops continuous discovery in the manager (when that
  // changes); FALSE when the manager refuses.
  BOOL EnableDiscovery(BOOL enable, DWORD intervalMs = 1000);
  // Fills the list again, keeping the selected box selected; TRUE when it
  // is not empty.
  BOOL Refresh();
  // The box of item (< 0: the selected item); null when none. Not counted.
  COstrelBox* GetBox(int item = -1) const;
  int FindBox(COstrelBox* box) const;
  BOOL SelectItem(int index, BOOL ensureVisible);
  // Adds a found or stored box at its sorted place; its index (an already
  // listed box's own), or -1.
  int AddBox(COstrelBox* box);
  void RemoveBox(COstrelBox* box);

  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override;

  // The context menu (0 none) and the command posted to the owner on a
  // double-click (0 none).
  void SetContextMenu(UINT menuId) { contextMenu_ = menuId; }
  void SetDefaultCommand(UINT command) { defaultCommand_ = command; }
  UINT GetDefaultCommand() const { return defaultCommand_; }
  void SetMinColumnWidth(int width) { minColumnWidth_ = width; }
  bool HasBackgroundTool() const { return background_ != nullptr; }
  bool SmallIcons() const { return smallIcons_; }
  // The empty-list text (the language's "ids.devlist.empty" by default).
  void SetEmptyText(const std::wstring& text) { emptyText_ = text; }

 protected:
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnDestroy() override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnPaint() override;
  OptResult OnContextMenu(HWND window, POINT screenPt) override;
  OptResult OnReflectedNotify(NMHDR* header) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM);
  void UpdatePosition(COstrelBox* box, int index);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void DrawItem(HDC dc, int item, COstrelBox* box);
  void FitColumn();
  void PostToOwner(UINT command);

  UINT contextMenu_ = 0;
  UINT defaultCommand_ = 0;
  int minColumnWidth_ = 0;
  std::wstring emptyText_;
  std::wstring backgroundId_ = L"img.box.list.back";
  ComPtr<IVXDrawTool> background_;
  CFont boldFont_;
  CImageList states_;
  bool discovery_ = false;
  bool smallIcons_ = false;
  bool advised_ = false;
  bool orderCheckPending_ = false;
};

}  // namespace ox
