// Property sheets and wizards: comctl32's sheet over our page objects.
//
// Each CPropertyPage becomes the window object of its page when comctl32
// creates the page; the sheet's notifications reach it as virtual calls
// (OnSetActive, OnKillActive, OnApply, OnWizardNext ...). A modal sheet is
// a modeless sheet run in our own modal loop (RunModalLoop): idle time
// reaches the active page as WM_KICKIDLE and the sheet's PreTranslateMessage
// sees its keys; the loop ends when the sheet has no current page any more
// (OK, Cancel or Finish pressed).
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "framework/dialog/dialog.h"

namespace ox {

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  // A page of the template (a dialog resource of the application's
  // resource module); with captionId, the tab text is that string.
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  ~CPropertyPage() override;

  // The page's description for comctl32 (flags such as PSP_HIDEHEADER,
  // PSP_HASHELP or PSP_USETITLE may be changed before the sheet is made).
  PROPSHEETPAGEW m_psp = {};
  // Wizard97 header texts (used when not empty).
  std::wstring m_strHeaderTitle;
  std::wstring m_strHeaderSubTitle;
  // The tab text (PSP_USETITLE when not empty).
  std::wstring m_strCaption;

  // The sheet's notifications. OnSetActive: FALSE (or -1) skips the page in
  // the direction of travel; the base exchanges data to the controls (not
  // on the first activation, which OnInitDialog did). OnKillActive: FALSE
  // keeps the page; the base exchanges data back (a failed exchange keeps
  // the page and the focus on the control). OnWizardBack/OnWizardNext: 0
  // goes on, -1 stays, a dialog resource id jumps to that page.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();  // calls OnOK; TRUE
  virtual void OnReset();  // calls OnCancel
  void OnOK() override;    // the changes are applied: not modified any more
  void OnCancel() override {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }

  // Tells the sheet the page has (or no longer has) changes to apply.
  void SetModified(BOOL changed = TRUE);
  bool IsModified() const { return modified_; }
  CPropertySheet* GetParentSheet() const { return sheet_; }

  // Keys are the sheet's (it runs the dialog navigation of its pages).
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  OptResult OnNotify(const NMHDR& header) override;

  // Fills m_psp for a sheet (called by the sheet).
  PROPSHEETPAGEW& PreparePage(CPropertySheet* sheet);

 private:
  static INT_PTR CALLBACK PageDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  CPropertySheet* sheet_ = nullptr;
  bool firstSetActive_ = true;
  bool modified_ = false;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(const wchar_t* caption = L"", CWnd* parent = nullptr, UINT startPage = 0);
  ~CPropertySheet() override;

  // The sheet's description for comctl32 (flags such as PSH_WIZARD97,
  // PSH_HASHELP, PSH_HEADER with hbmHeader may be set before it is made).
  PROPSHEETHEADERW m_psh = {};

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  // The page shown (the start page before the sheet exists).
  int GetActiveIndex() const;
  CPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetTitle(const wchar_t* title);
  CWnd* GetTabControl() const;

  // Wizard mode (Wizard97 style unless asked otherwise).
  void SetWizardMode(bool wizard97 = true);
  bool IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0; }
  void SetWizardButtons(DWORD flags);
  void PressButton(int button);
  void SetFinishText(const wchar_t* text);
  // Wizard97 header texts of a page (shown at once for the active page).
  void SetHeaderTitle(int index, const wchar_t* title);
  void SetHeaderSubTitle(int index, const wchar_t* subTitle);

  // The Apply and Help buttons: before the sheet exists these set or clear
  // its flags; afterwards the button is shown or hidden (and disabled).
  void ShowApplyButton(bool show);
  void ShowHelpButton(bool show);

  // Modeless; the sheet window is this object.
  virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1),
                      DWORD exStyle = 0);
  // Modal in our own loop: IDOK (OK or Finish), IDCANCEL, IDABORT when the
  // loop was ended otherwise, -1 when the sheet could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(int result);
  bool IsModal() const { return modal_; }

  // After comctl32 initialised the sheet.
  virtual BOOL OnInitDialog() { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  OptResult OnInitDialogMessage(HWND focus, LPARAM param) override;
  // Idle time of the modal loop goes to the active page.
  OptResult OnKickIdle(UINT reason, LONG count) override;
  // Note which of OK, Cancel and Finish ended the sheet: clicked, or
  // pressed with PSM_PRESSBUTTON (which comctl32 runs without a command).
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  CWnd* m_pParentWnd = nullptr;

 private:
  BOOL CreateSheet(HWND parent);
  std::vector<CPropertyPage*> pages_;
  std::wstring caption_;
  bool modal_ = false;
  bool continueModal_ = false;
  int result_ = 0;
  UINT lastButton_ = 0;
};

}  // namespace ox
