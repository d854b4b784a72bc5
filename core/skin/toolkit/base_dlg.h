// The bases of every dialog, property page and property sheet of the
// program. Their templates carry language keys ("id.caption", "id.ok" ...)
// instead of words: when the window is initialised, every text of the
// window and of its direct children that starts with "id." (exactly so: an
// upper-case "ID." is left alone) is replaced by the language text of that
// key, taken from the dialog's own section of the language strings, else
// from the common section "strings".
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/dialog/dialog.h"
#include "framework/dialog/property_sheet.h"

namespace ox {

// A dialog of the program: white background, texts from the language
// strings, Help (IDHELP) opening the language's "help.link".
class CBaseDlg : public CDialog {
 public:
  CBaseDlg(UINT templateId, CWnd* parent, const wchar_t* section);
  ~CBaseDlg() override;

  // With a section, the language text of key there. Without one, the text
  // in the dialog's own section, and when that is empty the text in
  // "strings".
  virtual std::wstring GetString(const wchar_t* key, const wchar_t* section = nullptr) const;
  // With a section, the integer of key there (default 0). Without one, the
  // value in the own section when the key is there, else in "strings".
  virtual int GetInt(const wchar_t* key, const wchar_t* section = nullptr) const;

  const std::wstring& GetSection() const { return section_; }

  // Runs the layer's initialisation (which exchanges the data to the
  // controls), replaces the "id." texts, then exchanges the data once more
  // so that bound values win over replaced texts. TRUE.
  BOOL OnInitDialog() override;

 protected:
  // The dialog background and static controls: the stock white brush with
  // a transparent text background.
  OptResult OnCtlColor(HDC dc, HWND control, UINT ctlColorMessage) override;
  virtual void OnHelp();

 private:
  std::wstring section_;
};

// A property page of the program. Its tab text is set by the sheet (the
// page's "id.caption").
class CBasePropPage : public CPropertyPage {
 public:
  // A page made by the program without a template of its own: template 0,
  // section "strings".
  CBasePropPage();
  CBasePropPage(UINT templateId, const wchar_t* section);
  ~CBasePropPage() override;

  virtual std::wstring GetString(const wchar_t* key, const wchar_t* section = nullptr) const;
  virtual int GetInt(const wchar_t* key, const wchar_t* section = nullptr) const;

  const std::wstring& GetSection() const { return section_; }

  // The layer's initialisation, then the "id." texts replaced. TRUE.
  BOOL OnInitDialog() override;

 protected:
  // ID_HELP (the sheet's Help button): the page's "help.link".
  virtual void OnHelp();

 private:
  std::wstring section_;
};

// A property sheet of the program; every page added to it is a
// CBasePropPage. Each tab shows the "id.caption" text of its page's own
// section (no fallback to "strings": a page without one gets an empty tab).
class CBasePropertySheet : public CPropertySheet {
 public:
  explicit CBasePropertySheet(const wchar_t* caption = L"", CWnd* parent = nullptr,
                              UINT startPage = 0);
  ~CBasePropertySheet() override;

  void AddPage(CBasePropPage* page) { CPropertySheet::AddPage(page); }
  // The layer's result; 0 when the sheet has no tab control.
  BOOL OnInitDialog() override;
};

// Enables or disables a dialog's control and, when asked, the window before
// it in z-order (its label). FALSE when the control does not exist.
BOOL EnableDlgItem(HWND dialog, int id, BOOL enable, BOOL alsoPrevious);
// The same with showing and hiding.
BOOL ShowDlgItem(HWND dialog, int id, BOOL show, BOOL alsoPrevious);

// The language texts every base uses: key of section, or (section null) of
// own, then "strings".
std::wstring GetDialogString(const std::wstring& own, const wchar_t* key, const wchar_t* section);
int GetDialogInt(const std::wstring& own, const wchar_t* key, const wchar_t* section);
// Replaces the "id." text of window and of its direct children through
// lookup.
void ReplaceKeyTexts(HWND window, const std::function<std::wstring(const wchar_t* key)>& lookup);

}  // namespace ox
