// The tuning wizard's sheet and pages: a welcome page with a preview, one
// or two renderer comparisons and a done page; Finish writes the chosen
// renderer and the display it was chosen on into the program's settings.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/dialog/property_sheet.h"
#include "framework/gdi/gdi.h"
#include "tuning/tuning_host.h"
#include "tuning/tuning_rules.h"

namespace ox::tuning {

// Messages between the pages and the sheet, and of a page to itself.
inline constexpr UINT kMsgPreviewReady = 0x0B09;  // a side became ready or failed
inline constexpr UINT kMsgPreviewEnded = 0x0B0A;  // a side's clip ended
inline constexpr UINT kMsgNext = 0x0B0B;          // wParam: the chosen renderer code
inline constexpr UINT kMsgBack = 0x0B0C;
inline constexpr UINT kMsgFinish = 0x0B0D;

// The language text of key in section "video.tuning".
std::wstring TuningText(const wchar_t* key);

class CTuningSheet;

class CTuningPage : public CPropertyPage {
 public:
  CTuningPage(UINT templateId, PageKind kind, const wchar_t* helpKey);
  PageKind Kind() const { return kind_; }
  CTuningSheet* Sheet() const;
  BOOL OnInitDialog() override;
  // What the Help button (the command ID_HELP) opens with hh.exe: the page's help key (else
  // "id.help"); a value beginning ".\\" is taken in the program's Language
  // folder.
  std::wstring HelpTarget() const;
  BOOL OnSetActive() override;

 protected:
  // Shows a message box with the wizard's title as caption.
  int Message(const wchar_t* key, UINT type);
  void SetFont(int id, HFONT font);
  // Places the page's controls for its client size: texts as tall as
  // their fonts make them, previews as large as the room left allows at
  // the clip's aspect ratio. Again whenever the page is sized.
  virtual void Layout(int cx, int cy) = 0;
  void Relayout();
  OptResult OnSize(UINT type, int cx, int cy) override;
  // Dialog units of the page's font in pixels.
  int DluX(int units) const;
  int DluY(int units) const;
  // Places control id at (x, y) with its width, as tall as its text needs
  // there (at least minHeight); the control's bottom.
  int PlaceText(int id, int x, int y, int width, int minHeight = 0);
  // Places a preview window in an area at the preview's aspect ratio,
  // centred across the area and at its top; the place taken.
  RECT PlacePreview(IPreviewPlayer* preview, const RECT& area);
  void Place(HWND window, const RECT& r);
  // The template's size of a control, in pixels.
  SIZE TemplateSize(int id) const;

 private:
  PageKind kind_;
  const wchar_t* helpKey_;
  std::map<int, SIZE> templateSizes_;
};

// A page that shows one preview that loops (the welcome and done pages).
class CSinglePreviewPage : public CTuningPage, public IPreviewSink {
 public:
  CSinglePreviewPage(UINT templateId, PageKind kind, const wchar_t* helpKey, int previewId);
  ~CSinglePreviewPage() override;
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  void OnPreviewEvent(IPreviewPlayer* player, int kind, int value) override;
  IPreviewPlayer* Preview() const { return preview_.get(); }

 protected:
  void StartPreview(int renderer);  // on timer 1 after 1 ms
  void StopPreview();
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnDestroy() override;
  // Places the picture on the left and the title and text beside it; the
  // bottom of the text.
  int LayoutHeading(int cx, int cy);
  int previewId_;
  int renderer_ = 0;
  std::unique_ptr<IPreviewPlayer> preview_;
};

class CWelcomePage : public CSinglePreviewPage {
 public:
  CWelcomePage();
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  // Shows the preview when both capabilities are present, else the notice.
  void RefreshNotice(bool active);

 protected:
  void Layout(int cx, int cy) override;
  OptResult OnPaint() override;
};

class CComparisonPage : public CTuningPage, public IPreviewSink {
 public:
  explicit CComparisonPage(PageKind kind);
  ~CComparisonPage() override;
  void SetCodes(int left, int right) {
    codes_[0] = left;
    codes_[1] = right;
  }
  int Code(int side) const { return codes_[side]; }
  int Chosen() const { return chosen_; }
  const ComparisonSides& Sides() const { return sides_; }
  IPreviewPlayer* Preview(int side) const { return previews_[side].get(); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnQueryCancel() override;
  LRESULT OnWizardBack() override;
  void OnPreviewEvent(IPreviewPlayer* player, int kind, int value) override;

 protected:
  void StartComparison();
  void StopBoth();
  // The side's select button: its renderer is chosen, the sheet goes on.
  void Choose(int side);
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnPaint() override;
  OptResult OnDestroy() override;
  void Layout(int cx, int cy) override;

 private:
  int codes_[2] = {kRendererDefault, kRendererVmr};
  int chosen_ = kRendererVmr;
  ComparisonSides sides_;
  std::unique_ptr<IPreviewPlayer> previews_[2];
};

class CDonePage : public CSinglePreviewPage {
 public:
  CDonePage();
  BOOL OnSetActive() override;
  BOOL OnQueryCancel() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;

 protected:
  void Layout(int cx, int cy) override;
};

struct TuningOptions {
  std::wstring clip;                  // the sample clip
  std::optional<TargetRect> target;   // from the command line
};

class CTuningSheet : public CPropertySheet {
 public:
  CTuningSheet(ITuningHost& host, TuningOptions options);
  ~CTuningSheet() override;

  ITuningHost& Host() { return host_; }
  const std::wstring& Clip() const { return options_.clip; }
  bool Vmr9Works() const { return vmr9Works_; }
  bool DefaultRendererWorks() const { return defaultRenderer_; }
  int Chosen() const { return chosen_; }
  const std::wstring& Device() const { return device_; }
  HFONT Font(int index) const { return fonts_[index]; }
  CWelcomePage& Welcome() { return welcome_; }
  CComparisonPage& FirstComparison() { return first_; }
  CComparisonPage& SecondComparison() { return second_; }
  CDonePage& Done() { return done_; }
  CTuningPage* ActiveTuningPage() const;
  // What the help command (F1) opens with hh.exe: "TQTuning.CHM" in the
  // program folder at the active page's topic.
  std::wstring HelpFileTopic() const;

  // Tries the renderer test graph and the default renderer; when a result
  // changed, the pages after the welcome page are made again.
  void EvaluateCapabilities();
  // Records the device of the monitor that holds the sheet; false when the
  // sheet spans two monitors.
  bool RecordMonitor();
  // Where the wizard's buttons were first (the Back button's own place).
  void RememberBackPlace();
  void PlaceBackButton(bool atNext);
  // Where the pages lie in the sheet now (client coordinates): a page made
  // after the sheet was resized takes this place.
  const RECT& PagePlace() const { return pagePlace_; }

  BOOL OnInitDialog() override;

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnGetMinMaxInfo(MINMAXINFO* info) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnWindowPosChanging(WINDOWPOS* pos) override;

 private:
  void OnNext(int code);
  void OnBack();
  void Finish();
  void Activate(PageKind kind);
  void Relayout(int cx, int cy);

  ITuningHost& host_;
  TuningOptions options_;
  bool evaluated_ = false;
  bool vmr9Works_ = false;
  bool defaultRenderer_ = false;
  int chosen_ = kRendererDefault;
  std::wstring device_;
  SIZE minSize_ = {};
  SIZE lastClient_ = {};
  bool backPlaced_ = false;
  RECT backPlace_ = {}, nextPlace_ = {};
  RECT pagePlace_ = {};
  CFont fonts_[5];
  CWelcomePage welcome_;
  CComparisonPage first_;
  CComparisonPage second_;
  CDonePage done_;
};

// The program: single instance, language strings, the sheet run modally.
// Returns the process's exit code.
int RunTuningWizard(const wchar_t* commandLine, ITuningHost& host);

}  // namespace ox::tuning
