/*
 * Runs the wizard as a property sheet whose pages play one clip through different renderers and
 * let the user pick one. RunTuningWizard sets up the program, has the sheet test the machine,
 * which settles the pages to add, and then shows it. Previews report to their page through a sink;
 * a comparison page turns the reports into posted messages, so that both sides start and loop
 * together. The comparison pages and the last page pass their moves to the sheet, which stores the
 * choice, switches pages and writes the settings at the end.
 */
#include "tuning/tuning_sheet.h"

#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>

#include "common/display/monitor_id.h"
#include "core/lang/res_db.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"
#include "framework/handle/handle.h"
#include "framework/routing/cmd_target.h"
#include "tuning/tuning_resource.h"

namespace ox::tuning {

namespace {

// Ids of the property sheet's own buttons, needed because the pages hide, rename and move them
// directly.
constexpr int kBackButton = 0x3023;
constexpr int kNextButton = 0x3024;
constexpr UINT_PTR kStartTimer = 1;

// Fonts: 18 pt (titles), 11 pt, 10 pt bold, 11 pt bold, 8 pt.
enum { kFontTitle, kFont11, kFont10Bold, kFont11Bold, kFont8 };

HWND Item(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

void Show(HWND window, bool show) {
  if (window) ::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

// In the parent's client coordinates. A missing child gives an empty rectangle.
RECT ChildRect(HWND parent, HWND child) {
  RECT r = {};
  if (!child) return r;
  ::GetWindowRect(child, &r);
  // The null window stands for the screen, and the rectangle is passed as its two corner points.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void OpenHelp(HWND window, const std::wstring& target) {
  if (!target.empty()) ShellExecuteW(window, L"open", L"hh.exe", target.c_str(), nullptr, SW_SHOWNORMAL);
}

std::wstring WindowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

}  // namespace

std::wstring TuningText(const wchar_t* key) { return GetLanguageDB().GetText(key, L"video.tuning"); }

// ---- Page base ------------------------------------------------------------------

CTuningPage::CTuningPage(UINT templateId, PageKind kind, const wchar_t* helpKey)
    : CPropertyPage(templateId), kind_(kind), helpKey_(helpKey) {
  m_psp.dwFlags |= PSP_HASHELP;
  // A wizard shows its page's title as its caption: every page's is the
  // wizard's.
  m_strCaption = TuningText(L"text.title");
  // This command opens the page's topic from the language texts, while WM_HELP in the sheet opens
  // the help file at HelpTopic.
  AddCommand(ID_HELP, [this] { OpenHelp(m_hWnd, HelpTarget()); });
}

// The cast holds as long as tuning pages are added to a CTuningSheet and to no other kind of
// sheet.
CTuningSheet* CTuningPage::Sheet() const { return static_cast<CTuningSheet*>(GetParentSheet()); }

BOOL CTuningPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Texts that are language keys become their language texts; every
  // control's size in the template is kept for the layout.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT r = ChildRect(m_hWnd, child);
    // Must be read before a layout moves the control. Sizes are kept by id, so of several controls
    // with one id the last one counts.
    templateSizes_[::GetDlgCtrlID(child)] = {r.right - r.left, r.bottom - r.top};
    std::wstring text = WindowText(child);
    if (text.rfind(L"text.", 0) == 0 || text.rfind(L"msg.", 0) == 0)
      ::SetWindowTextW(child, TuningText(text.c_str()).c_str());
  }
  SetFont(IDC_TITLE, Sheet()->Font(kFontTitle));
  return TRUE;
}

BOOL CTuningPage::OnSetActive() {
  // A page made after the sheet was resized takes the pages' place.
  const RECT& place = Sheet()->PagePlace();
  RECT now = ChildRect(Sheet()->m_hWnd, m_hWnd);
  // The place is empty until the sheet has measured it in OnInitDialog; until then the page stays
  // where it is.
  if (!IsRectEmpty(&place) && !EqualRect(&place, &now)) Place(m_hWnd, place);
  return CPropertyPage::OnSetActive();
}

void CTuningPage::Relayout() {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  Layout(client.right, client.bottom);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

OptResult CTuningPage::OnSize(UINT, int cx, int cy) {
  // A size message can arrive before OnInitDialog has stored the template sizes; a layout made
  // then would shrink pictures and buttons to nothing.
  if (!templateSizes_.empty()) {
    Layout(cx, cy);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  return {};
}

// Dialog units depend on the dialog's font, so the dialog itself converts them to pixels.
int CTuningPage::DluX(int units) const {
  RECT r = {0, 0, units, 0};
  ::MapDialogRect(m_hWnd, &r);
  return r.right;
}

int CTuningPage::DluY(int units) const {
  RECT r = {0, 0, 0, units};
  ::MapDialogRect(m_hWnd, &r);
  return r.bottom;
}

SIZE CTuningPage::TemplateSize(int id) const {
  auto it = templateSizes_.find(id);
  return it == templateSizes_.end() ? SIZE{} : it->second;
}

void CTuningPage::Place(HWND window, const RECT& r) {
  if (window) ::MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Returns the lower edge of the placed text, so that calls can be stacked: the caller adds a gap
// and passes the sum as the next y. A missing control returns y unchanged and takes no room.
int CTuningPage::PlaceText(int id, int x, int y, int width, int minHeight) {
  HWND item = Item(m_hWnd, id);
  if (!item) return y;
  width = std::max(width, 0);
  int height = minHeight;
  const std::wstring text = WindowText(item);
  if (!text.empty()) {
    // Measured as the static draws it: its font, its width, words wrapped.
    CWnd itemWindow(item);
    CClientDC dc(&itemWindow);
    RECT need = {0, 0, width, 0};
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
    // A static with this style draws "&" as it stands. Measured without the flag, the "&" would
    // count as a shortcut mark and the lines could wrap elsewhere.
    if (GetWindowLongPtrW(item, GWL_STYLE) & SS_NOPREFIX) format |= DT_NOPREFIX;
    {
      // A new device context has the system font, whose widths would give a wrong height for this
      // control.
      CSelectObject select(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(item, WM_GETFONT, 0, 0)));
      DrawTextW(dc, text.c_str(), -1, &need, format);
    }
    height = std::max(height, static_cast<int>(need.bottom));
  }
  Place(item, {x, y, x + width, y + height});
  return y + height;
}

// Fits the preview into the area, centred sideways and held at the top. An area of 400 x 200 at
// 16:9 gives a preview of 355 x 200, moved 22 pixels to the right. The rectangle is returned so
// that a caption can be put right below it.
RECT CTuningPage::PlacePreview(IPreviewPlayer* preview, const RECT& area) {
  int ratio[2] = {0, 0};
  // With no ratio to be had, 0:0 makes FitPreview take the whole area. The page is laid out again
  // once its clip is ready.
  if (!preview || FAILED(preview->GetAspectRatio(ratio))) ratio[0] = ratio[1] = 0;
  const PreviewSize size =
      FitPreview(area.right - area.left, area.bottom - area.top, ratio[0], ratio[1]);
  const int left = area.left + (area.right - area.left - size.width) / 2;
  RECT r = {left, area.top, left + size.width, area.top + size.height};
  if (preview) Place(preview->GetHwnd(), r);
  return r;
}

// Takes the page's own help text, or the general one when that is empty. A leading ".\" means the
// language folder: ".\a.chm" becomes the program folder followed by "Language\a.chm". Nothing is
// put between the two, so GetProgramFolder has to end in a backslash.
std::wstring CTuningPage::HelpTarget() const {
  std::wstring topic = TuningText(helpKey_);
  if (topic.empty()) topic = TuningText(L"id.help");
  if (topic.rfind(L".\\", 0) == 0) topic = GetProgramFolder() + L"Language\\" + topic.substr(2);
  return topic;
}

// The sheet owns the box, so the whole wizard is blocked while it is open, not just the page.
int CTuningPage::Message(const wchar_t* key, UINT type) {
  return ShowMessageBox(Sheet()->m_hWnd, TuningText(key).c_str(), TuningText(L"text.title").c_str(),
                        type);
}

void CTuningPage::SetFont(int id, HFONT font) {
  if (HWND item = Item(m_hWnd, id); item && font)
    ::SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// ---- Pages with one preview -------------------------------------------------------

CSinglePreviewPage::CSinglePreviewPage(UINT templateId, PageKind kind, const wchar_t* helpKey,
                                       int previewId)
    : CTuningPage(templateId, kind, helpKey), previewId_(previewId) {}

// Released in the body, while this object is still a complete sink for an event the preview may
// send on its way out.
CSinglePreviewPage::~CSinglePreviewPage() { preview_.reset(); }

BOOL CSinglePreviewPage::OnInitDialog() {
  CTuningPage::OnInitDialog();
  SetFont(IDC_TEXT, Sheet()->Font(kFont11));
  SetFont(IDC_CAPTION, Sheet()->Font(kFont8));
  // The template's placeholder only lends its rectangle and is then hidden; the real preview
  // window takes its place.
  HWND placeholder = Item(m_hWnd, previewId_);
  RECT r = ChildRect(m_hWnd, placeholder);
  Show(placeholder, false);
  preview_ = Sheet()->Host().CreatePreview();
  if (preview_) {
    preview_->Create(m_hWnd, r, static_cast<UINT>(previewId_) + 100);
    preview_->SetSink(this);
  }
  // Size messages that came before the template sizes were stored laid out nothing, so the first
  // layout is made here.
  Relayout();
  return TRUE;
}

// Returns the lower edge of the text, from where the derived page lays out its own part. The
// picture keeps its template width and fills the full height.
int CSinglePreviewPage::LayoutHeading(int cx, int cy) {
  const SIZE picture = TemplateSize(IDC_PICTURE);
  Place(Item(m_hWnd, IDC_PICTURE), {0, 0, picture.cx, cy});
  const int left = picture.cx + DluX(10), width = cx - left - DluX(7);
  int bottom = PlaceText(IDC_TITLE, left, DluY(8), width);
  return PlaceText(IDC_TEXT, left, bottom + DluY(4), width);
}

// Only notes the renderer and sets the timer; OnTimer does the opening once the current message is
// done. A second call before the timer fires replaces the first, so the last renderer wins.
void CSinglePreviewPage::StartPreview(int renderer) {
  renderer_ = renderer;
  ::SetTimer(m_hWnd, kStartTimer, 1, nullptr);
}

// The timer goes too, or a start still due would open the clip again after the page was left.
void CSinglePreviewPage::StopPreview() {
  ::KillTimer(m_hWnd, kStartTimer);
  if (preview_) preview_->Stop();
}

OptResult CSinglePreviewPage::OnTimer(UINT_PTR id) {
  if (id != kStartTimer) return {};
  ::KillTimer(m_hWnd, kStartTimer);
  if (!preview_) return 0;
  preview_->Stop();
  // Set between Stop and Open, so that the clip is opened with this renderer.
  SetRendererCode(*preview_, renderer_);
  if (FAILED(preview_->Open(Sheet()->Clip()))) Message(L"msg.starterror", MB_ICONINFORMATION);
  return 0;
}

// Kind 1 carries a play state, kind 0 an error code. One round runs from Open to Ready, to Play,
// to kClipEnded and through the timer to Open again.
void CSinglePreviewPage::OnPreviewEvent(IPreviewPlayer* player, int kind, int value) {
  if (kind == 1 && value == kPlayStateReady) {
    Relayout();  // the clip's aspect ratio is known now
    player->Play();
  } else if (kind == 0 && value == kClipEnded) {
    // Through the timer, because this call comes from the very preview that would be stopped and
    // opened.
    StartPreview(renderer_);  // the clip loops
  } else if (kind == 0) {
    // The clip failed on its way (never opened again from here).
    Message(L"msg.starterror", MB_ICONINFORMATION);
  }
}

BOOL CSinglePreviewPage::OnKillActive() {
  StopPreview();
  return CTuningPage::OnKillActive();
}

// Cancelling destroys the page without a kill-active notice, so the preview has to be stopped here
// as well.
OptResult CSinglePreviewPage::OnDestroy() {
  StopPreview();
  return {};
}

// ---- Welcome ------------------------------------------------------------------------

CWelcomePage::CWelcomePage()
    : CSinglePreviewPage(IDD_WELCOME, PageKind::kWelcome, L"id.help.begin", IDC_PREVIEW) {}

BOOL CWelcomePage::OnSetActive() {
  CTuningSheet* sheet = Sheet();
  // Must come before a comparison page moves the Back button, since the gap remembered here is
  // what puts it back later.
  sheet->RememberBackPlace();
  sheet->SetWizardButtons(PSWIZB_NEXT);
  HWND back = Item(sheet->m_hWnd, kBackButton);
  Show(back, false);
  ::EnableWindow(back, FALSE);
  HWND next = Item(sheet->m_hWnd, kNextButton);
  ::SetWindowTextW(next, TuningText(L"text.start").c_str());
  Show(next, true);
  ::EnableWindow(next, TRUE);
  if (HWND icon = Item(m_hWnd, IDC_NOTICE_ICON))
    ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
  RefreshNotice(true);
  return CSinglePreviewPage::OnSetActive();
}

// With active false it updates the controls but starts no preview. Without a window there is
// nothing to update yet, and OnSetActive calls it again later.
void CWelcomePage::RefreshNotice(bool active) {
  if (!m_hWnd) return;
  CTuningSheet* sheet = Sheet();
  // Both renderers must work; if either fails, the notice takes the place of the preview and its
  // caption.
  bool capable = sheet->Vmr9Works() && sheet->DefaultRendererWorks();
  Show(Item(m_hWnd, IDC_NOTICE), !capable);
  Show(Item(m_hWnd, IDC_NOTICE_ICON), !capable);
  Show(Item(m_hWnd, IDC_CAPTION), capable);
  if (preview_) Show(preview_->GetHwnd(), capable);
  if (capable) {
    if (active) StartPreview(kRendererVmr);
  } else {
    StopPreview();
  }
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// The notice and the preview share the room under the text, as RefreshNotice shows just one of
// them. Both are placed each time, so a switch between them needs no new layout.
void CWelcomePage::Layout(int cx, int cy) {
  const int text = LayoutHeading(cx, cy);
  const int left = TemplateSize(IDC_PICTURE).cx + DluX(10), right = cx - DluX(7);
  // The notice with its icon, inside its frame, under the text. The icon
  // control takes the size of its icon (a template gives an icon none).
  const SIZE icon = {::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)};
  const int noticeTop = text + DluY(14);
  Place(Item(m_hWnd, IDC_NOTICE_ICON), {left + DluX(6), noticeTop, left + DluX(6) + icon.cx, noticeTop + icon.cy});
  PlaceText(IDC_NOTICE, left + DluX(6) + icon.cx + DluX(6), noticeTop, right - DluX(8) - (left + DluX(12) + icon.cx),
            icon.cy);
  // The preview over the rest, its caption under it.
  HWND caption = Item(m_hWnd, IDC_CAPTION);
  // Placed at the top only to learn its height, which the preview's area needs. It moves to its
  // real place once the preview's lower edge is known.
  const int captionHeight = PlaceText(IDC_CAPTION, left, 0, right - left);
  const RECT area = {left, text + DluY(6), right, cy - DluY(7) - captionHeight - DluY(2)};
  const RECT preview = PlacePreview(preview_.get(), area);
  Place(caption, {left, preview.bottom + DluY(2), right, preview.bottom + DluY(2) + captionHeight});
}

OptResult CWelcomePage::OnPaint() {
  CPaintDC dc(this);
  HWND notice = Item(m_hWnd, IDC_NOTICE);
  if (notice && ::IsWindowVisible(notice)) {
    // The notice inside a rounded frame with its icon.
    RECT r = ChildRect(m_hWnd, notice);
    RECT icon = ChildRect(m_hWnd, Item(m_hWnd, IDC_NOTICE_ICON));
    // The frame has to enclose the icon as well, which stands to the left of the text.
    r.left = std::min(r.left, icon.left);
    InflateRect(&r, 8, 8);
    CPen pen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    CSelectObject selectPen(dc, pen);
    CSelectObject selectBrush(dc, GetStockObject(NULL_BRUSH));
    dc.RoundRect(r, {20, 20});
  }
  return 0;
}

// Returning -1 keeps the wizard on this page; 0 lets the property sheet go on to the page added
// next.
LRESULT CWelcomePage::OnWizardNext() {
  if (!Sheet()->RecordMonitor()) {
    Message(L"msg.monitor.err", MB_ICONINFORMATION);
    return -1;
  }
  return 0;
}

// ---- Comparison -----------------------------------------------------------------------

CComparisonPage::CComparisonPage(PageKind kind)
    : CTuningPage(IDD_COMPARISON, kind, L"id.help.video") {
  AddCommand(IDC_SELECT_LEFT, [this] { Choose(0); });
  AddCommand(IDC_SELECT_RIGHT, [this] { Choose(1); });
}

CComparisonPage::~CComparisonPage() {
  for (auto& p : previews_) p.reset();
}

BOOL CComparisonPage::OnInitDialog() {
  CTuningPage::OnInitDialog();
  SetFont(IDC_SELECTION, Sheet()->Font(kFont11));
  SetFont(IDC_CHANGED, Sheet()->Font(kFont10Bold));
  const int ids[2] = {IDC_PREVIEW, IDC_PREVIEW_RIGHT};
  for (int side = 0; side < 2; ++side) {
    HWND placeholder = Item(m_hWnd, ids[side]);
    RECT r = ChildRect(m_hWnd, placeholder);
    Show(placeholder, false);
    previews_[side] = Sheet()->Host().CreatePreview();
    // A side without a preview stays null, and StartComparison later counts it as failed.
    if (!previews_[side]) continue;
    previews_[side]->Create(m_hWnd, r, static_cast<UINT>(ids[side]) + 100);
    previews_[side]->SetSink(this);
  }
  Relayout();
  return TRUE;
}

void CComparisonPage::Layout(int cx, int cy) {
  const int margin = DluX(7);
  // The title over the banner, which is as tall as the title needs.
  const int titleTop = DluY(2);
  const int titleBottom = PlaceText(IDC_TITLE, margin, titleTop, cx - 2 * margin);
  // At least the template's height, and taller when the title wraps; the gap above the title is
  // repeated below it.
  const int bannerHeight = std::max<int>(TemplateSize(IDC_BANNER).cy, titleBottom + titleTop);
  Place(Item(m_hWnd, IDC_BANNER), {0, 0, cx, bannerHeight});
  // Under the banner's line: the question and the note.
  int bottom = PlaceText(IDC_SELECTION, margin, bannerHeight + 5 + DluY(4), cx - 2 * margin);
  bottom = PlaceText(IDC_CHANGED, margin, bottom + DluY(2), cx - 2 * margin);
  // The two previews side by side over the rest, each with its button
  // under it at the page's bottom.
  const SIZE button = TemplateSize(IDC_SELECT_LEFT);
  const int buttonTop = cy - DluY(5) - button.cy;
  // Three margins: left, middle and right. With cx 500 and a margin of 10, each half is 235 wide
  // and the right one starts at 255.
  const int half = (cx - 3 * margin) / 2;
  const int ids[2] = {IDC_SELECT_LEFT, IDC_SELECT_RIGHT};
  for (int side = 0; side < 2; ++side) {
    const int left = margin + side * (half + margin);
    PlacePreview(previews_[side].get(), {left, bottom + DluY(4), left + half, buttonTop - DluY(4)});
    const int x = left + (half - button.cx) / 2;
    Place(Item(m_hWnd, ids[side]), {x, buttonTop, x + button.cx, buttonTop + button.cy});
  }
}

BOOL CComparisonPage::OnSetActive() {
  CTuningSheet* sheet = Sheet();
  sheet->SetWizardButtons(PSWIZB_BACK);
  // Next is hidden because the two choice buttons lead forward here, and Back moves into its
  // place.
  HWND next = Item(sheet->m_hWnd, kNextButton);
  Show(next, false);
  ::EnableWindow(next, FALSE);
  sheet->PlaceBackButton(true);
  HWND back = Item(sheet->m_hWnd, kBackButton);
  Show(back, true);
  ::EnableWindow(back, TRUE);
  Show(Item(m_hWnd, IDC_CHANGED), Kind() == PageKind::kSecondComparison);
  chosen_ = kRendererVmr;
  ::EnableWindow(Item(m_hWnd, IDC_SELECT_LEFT), FALSE);
  ::EnableWindow(Item(m_hWnd, IDC_SELECT_RIGHT), FALSE);
  ::SetTimer(m_hWnd, kStartTimer, 1, nullptr);
  return CTuningPage::OnSetActive();
}

void CComparisonPage::StopBoth() {
  ::KillTimer(m_hWnd, kStartTimer);
  // Idle previews have nothing to stop and are passed over.
  for (auto& p : previews_)
    if (p && p->GetPlayState() != kPlayStateIdle) p->Stop();
}

// Begins a round. The order matters: the sides are reset and old end messages dropped before a
// clip is opened. With the states at {0, 0}, ShouldRestart says yes, so an old end message would
// restart the new round at once.
void CComparisonPage::StartComparison() {
  StopBoth();
  sides_.Reset();
  // Ends still queued belong to the round that ends here.
  MSG queued;
  while (TakeQueuedMessage(&queued, m_hWnd, kMsgPreviewEnded, kMsgPreviewEnded)) {
  }
  for (int side = 0; side < 2; ++side) {
    IPreviewPlayer* p = previews_[side].get();
    if (p) SetRendererCode(*p, codes_[side]);
  }
  // A side that cannot open has failed; the first failure is told. The
  // other side is opened all the same, so that it plays and can be chosen.
  bool told = false;
  for (int side = 0; side < 2; ++side) {
    IPreviewPlayer* p = previews_[side].get();
    // A missing preview counts as a failed open, so the other side isn't left waiting for it.
    HRESULT hr = p ? p->Open(Sheet()->Clip()) : E_FAIL;
    if (SUCCEEDED(hr)) continue;
    sides_.OnError(side, hr);
    ::EnableWindow(Item(m_hWnd, side == 0 ? IDC_SELECT_LEFT : IDC_SELECT_RIGHT), FALSE);
    if (!told) Message(L"msg.starterror", MB_ICONINFORMATION);
    told = true;
    // The failed side will send no Ready of its own, so this message gives the other side its
    // chance to start. SidesToStart still holds it back until it is ready.
    PostMessage(kMsgPreviewReady);
  }
}

void CComparisonPage::OnPreviewEvent(IPreviewPlayer* player, int kind, int value) {
  // Any player but the left one is taken for the right side.
  int side = player == previews_[0].get() ? 0 : 1;
  ComparisonSides::Message message = ComparisonSides::kNone;
  HWND button = Item(m_hWnd, side == 0 ? IDC_SELECT_LEFT : IDC_SELECT_RIGHT);
  if (kind == 1) {
    message = sides_.OnPlayState(side, value);
    // Only Ready gives a message here, so a side can be chosen from the moment its clip is open.
    if (message != ComparisonSides::kNone) ::EnableWindow(button, TRUE);
    if (value == kPlayStateReady) Relayout();  // the clip's aspect ratio is known now
  } else if (kind == 0) {
    message = sides_.OnError(side, value);
    // The end of a clip leaves the state at 0 and the button as it is, so the user can still
    // choose between two rounds.
    if (sides_.State(side) == -1) ::EnableWindow(button, FALSE);
  }
  for (auto& p : previews_)
    if (p) ::InvalidateRect(p->GetHwnd(), nullptr, TRUE);
  // Posted, so that this event has returned to the preview before a side is played or the round
  // starts over.
  if (message == ComparisonSides::kReadyOrFailed) PostMessage(kMsgPreviewReady);
  if (message == ComparisonSides::kEnded) PostMessage(kMsgPreviewEnded);
}

OptResult CComparisonPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgPreviewReady) {
    // The first side to become ready gets an empty list here; the second one's message starts
    // both. A side is ready only through its own preview's event, so the pointer is set.
    for (int side : sides_.SidesToStart()) previews_[side]->Play();
    return 0;
  }
  if (message == kMsgPreviewEnded) {
    // The first end finds the other side still at 1 and does nothing; the second finds both at 0
    // and starts the next round.
    if (sides_.ShouldRestart()) StartComparison();
    return 0;
  }
  return CTuningPage::OnMessage(message, wParam, lParam);
}

OptResult CComparisonPage::OnTimer(UINT_PTR id) {
  if (id != kStartTimer) return {};
  ::KillTimer(m_hWnd, kStartTimer);
  StartComparison();
  return 0;
}

void CComparisonPage::Choose(int side) {
  chosen_ = codes_[side];
  // The code travels in wParam to the sheet's OnNext, which decides between the second comparison
  // and the last page.
  Sheet()->SendMessage(kMsgNext, static_cast<WPARAM>(chosen_));
}

BOOL CComparisonPage::OnKillActive() {
  StopBoth();
  return CTuningPage::OnKillActive();
}

BOOL CComparisonPage::OnQueryCancel() {
  return Message(L"msg.cancel", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

LRESULT CComparisonPage::OnWizardBack() {
  Sheet()->SendMessage(kMsgBack);
  // The sheet has already switched pages through kMsgBack; -1 keeps the property sheet from making
  // a step of its own.
  return -1;
}

OptResult CComparisonPage::OnPaint() {
  CPaintDC dc(this);
  // A silver line across the page 5 pixels under the banner.
  RECT banner = ChildRect(m_hWnd, Item(m_hWnd, IDC_BANNER));
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  CPen pen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
  CSelectObject select(dc, pen);
  dc.MoveTo(0, banner.bottom + 5);
  dc.LineTo(client.right, banner.bottom + 5);
  return 0;
}

OptResult CComparisonPage::OnDestroy() {
  StopBoth();
  return {};
}

// ---- Done ----------------------------------------------------------------------------------

CDonePage::CDonePage() : CSinglePreviewPage(IDD_DONE, PageKind::kDone, L"id.help.end", IDC_PREVIEW_DONE) {}

BOOL CDonePage::OnSetActive() {
  CTuningSheet* sheet = Sheet();
  sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  sheet->PlaceBackButton(false);
  HWND back = Item(sheet->m_hWnd, kBackButton);
  Show(back, true);
  ::EnableWindow(back, TRUE);
  HWND next = Item(sheet->m_hWnd, kNextButton);
  ::SetWindowTextW(next, TuningText(L"text.finish").c_str());
  Show(next, true);
  ::EnableWindow(next, TRUE);
  // OnNext stores the choice before it activates this page, so the preview plays with the renderer
  // just picked.
  StartPreview(sheet->Chosen());
  return CSinglePreviewPage::OnSetActive();
}

void CDonePage::Layout(int cx, int cy) {
  const int text = LayoutHeading(cx, cy);
  const int left = TemplateSize(IDC_PICTURE).cx + DluX(10), right = cx - DluX(7);
  // The closing note at the bottom, the preview over the room between.
  const int noteHeight = PlaceText(IDC_CAPTION, left, 0, right - left);
  const int noteTop = cy - DluY(7) - noteHeight;
  // The second call moves the note to the bottom, now that its height is known.
  PlaceText(IDC_CAPTION, left, noteTop, right - left);
  PlacePreview(preview_.get(), {left, text + DluY(6), right, noteTop - DluY(6)});
}

BOOL CDonePage::OnQueryCancel() {
  return Message(L"msg.cancel", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

LRESULT CDonePage::OnWizardBack() {
  Sheet()->SendMessage(kMsgBack);
  return -1;
}

LRESULT CDonePage::OnWizardNext() {
  // Posted, so that this notification has returned before Finish ends the dialog. The -1 keeps the
  // page in place, which also matters when saving fails and the wizard stays open.
  Sheet()->PostMessage(kMsgFinish);
  return -1;
}

// ---- Sheet ------------------------------------------------------------------------------------

CTuningSheet::CTuningSheet(ITuningHost& host, TuningOptions options)
    : CPropertySheet(L"Video Tuning Wizard"),
      host_(host),
      options_(std::move(options)),
      first_(PageKind::kFirstComparison),
      second_(PageKind::kSecondComparison) {
  SetWizardMode(false);
  // (The lightweight-wizard style is left out: Wine's property sheet refuses
  // to open with it.)
  ShowHelpButton(true);
  // The first comparison has fixed sides, while the second gets its codes in OnNext from the
  // user's first choice.
  first_.SetCodes(kRendererDefault, kRendererVmr);
  AddPage(&welcome_);
  // The system's default GUI font at the wizard's sizes.
  LOGFONTW base = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof base, &base);
  const int dpi = CClientDC(nullptr).GetDeviceCaps(LOGPIXELSY);
  // The rows must keep the order of the font enum, whose values index fonts_.
  const struct {
    int points, weight;
  } kFonts[5] = {{18, FW_NORMAL}, {11, FW_NORMAL}, {10, FW_BOLD}, {11, FW_BOLD}, {8, FW_NORMAL}};
  for (int i = 0; i < 5; ++i) {
    LOGFONTW f = base;
    // A negative height asks for the character height without its leading. A point is 1/72 inch,
    // so 18 points at 96 dpi give -24.
    f.lfHeight = -MulDiv(kFonts[i].points, dpi, 72);
    f.lfWeight = kFonts[i].weight;
    fonts_[i].CreateFontIndirect(f);
  }
  // Static, so it is loaded once and shared by any later sheet.
  static HBITMAP background =
      LoadBitmapW(CDialog::ResourceModule(), MAKEINTRESOURCEW(IDB_PREVIEW));
  SetPreviewBackground(background);
}

CTuningSheet::~CTuningSheet() {
  // Done in the body, while the pages and the other members still exist and can take the messages
  // this sends.
  if (m_hWnd) DestroyWindow();
}

CTuningPage* CTuningSheet::ActiveTuningPage() const {
  // The cast holds because this sheet adds nothing but its own tuning pages.
  return static_cast<CTuningPage*>(GetActivePage());
}

// Joins file and topic the way HTML Help expects, such as "TQTuning.CHM::/vtw_saving.html" on the
// last page. Without an active page, the welcome topic is used.
std::wstring CTuningSheet::HelpFileTopic() const {
  CTuningPage* page = ActiveTuningPage();
  return GetProgramFolder() + L"TQTuning.CHM::/" + HelpTopic(page ? page->Kind() : PageKind::kWelcome);
}

// Tests the machine and rebuilds the pages behind the welcome page, but only when a result has
// changed. evaluated_ lets the first run through even if both results equal the initial values.
void CTuningSheet::EvaluateCapabilities() {
  const bool vmr9 = host_.TestVmr9Graph(options_.clip) == 0;
  const bool defaultRenderer = host_.CanCreateDefaultRenderer();
  if (evaluated_ && vmr9 == vmr9Works_ && defaultRenderer == defaultRenderer_) return;
  evaluated_ = true;
  vmr9Works_ = vmr9;
  defaultRenderer_ = defaultRenderer;
  // All three go first, so that adding them again gives the order of PagesAfterWelcome. On the
  // first run none has been added, and RemovePage has to accept that.
  RemovePage(&first_);
  RemovePage(&second_);
  RemovePage(&done_);
  for (PageKind kind : PagesAfterWelcome(vmr9Works_)) {
    if (kind == PageKind::kFirstComparison) AddPage(&first_);
    if (kind == PageKind::kSecondComparison) AddPage(&second_);
    if (kind == PageKind::kDone) AddPage(&done_);
  }
  if (m_hWnd) welcome_.RefreshNotice(GetActivePage() == &welcome_);
}

// Notes the monitor nearest to the sheet and tells whether the sheet's upper-left and lower-right
// corners lie on one monitor. The device is stored even when the answer is no.
bool CTuningSheet::RecordMonitor() {
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  device_ = host_.MonitorDeviceNear(r);
  // The right and bottom edges lie one pixel outside the window: one that ends at 1920 has its
  // last pixel at 1919.
  return host_.MonitorDeviceAt({r.left, r.top}) == host_.MonitorDeviceAt({r.right - 1, r.bottom - 1});
}

void CTuningSheet::RememberBackPlace() {
  // Measured once only, because after the first comparison page Back may stand in Next's place.
  if (backPlaced_ || !m_hWnd) return;
  backPlaced_ = true;
  backPlace_ = ChildRect(m_hWnd, Item(m_hWnd, kBackButton));
  nextPlace_ = ChildRect(m_hWnd, Item(m_hWnd, kNextButton));
}

// Puts Back over Next, or at its old distance from it. With Back remembered at 300 and Next at
// 400, a Next now at 600 puts Back at 500. The size is taken from Next in both cases.
void CTuningSheet::PlaceBackButton(bool atNext) {
  RememberBackPlace();
  // The places move with the buttons when the sheet is resized.
  RECT next = ChildRect(m_hWnd, Item(m_hWnd, kNextButton));
  RECT back = next;
  if (!atNext) OffsetRect(&back, backPlace_.left - nextPlace_.left, backPlace_.top - nextPlace_.top);
  ::MoveWindow(Item(m_hWnd, kBackButton), back.left, back.top, back.right - back.left,
               back.bottom - back.top, TRUE);
}

BOOL CTuningSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  if (CAppBase* app = GetApp()) app->WriteProfileString(L"TQTuning", L"TuningFirstTime", L"0");
  SetTitle(TuningText(L"text.title").c_str());
  ::SetDlgItemTextW(m_hWnd, IDHELP, TuningText(L"text.help").c_str());
  ::SetDlgItemTextW(m_hWnd, IDCANCEL, TuningText(L"text.cancel").c_str());
  ::SetDlgItemTextW(m_hWnd, kBackButton, TuningText(L"text.back").c_str());
  // Resizable, never below the first size.
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_THICKFRAME);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT window, client;
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  // Measured after the frame style has changed. A nonzero minSize_ also tells OnSize and
  // OnGetMinMaxInfo that the sheet is set up, so lastClient_ has to be filled here too.
  minSize_ = {window.right - window.left, window.bottom - window.top};
  lastClient_ = {client.right, client.bottom};
  if (HWND page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND)))
    pagePlace_ = ChildRect(m_hWnd, page);
  // Centred on the monitor nearest to the command line's rectangle.
  RECT target = {};
  if (options_.target)
    target = {options_.target->left, options_.target->top,
              options_.target->left + options_.target->width,
              options_.target->top + options_.target->height};
  RECT area = host_.MonitorArea(target);
  ::SetWindowPos(m_hWnd, nullptr, (area.left + area.right - minSize_.cx) / 2,
               (area.top + area.bottom - minSize_.cy) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return TRUE;
}

void CTuningSheet::Activate(PageKind kind) {
  CPropertyPage* page = kind == PageKind::kWelcome            ? static_cast<CPropertyPage*>(&welcome_)
                        : kind == PageKind::kFirstComparison  ? static_cast<CPropertyPage*>(&first_)
                        : kind == PageKind::kSecondComparison ? static_cast<CPropertyPage*>(&second_)
                                                              : static_cast<CPropertyPage*>(&done_);
  SetActivePage(page);
  SetTitle(TuningText(L"text.title").c_str());
}

void CTuningSheet::OnNext(int code) {
  CTuningPage* page = ActiveTuningPage();
  if (!page) return;
  NextMove move = NextFromComparison(page->Kind(), code, vmr9Works_);
  if (move.chosen) chosen_ = *move.chosen;
  // The codes must be in place before the page is activated, as its timer starts the previews with
  // them.
  if (move.to == PageKind::kSecondComparison) second_.SetCodes(move.left, move.right);
  Activate(move.to);
}

void CTuningSheet::OnBack() {
  CTuningPage* page = ActiveTuningPage();
  if (page) Activate(BackFrom(page->Kind(), vmr9Works_));
}

void CTuningSheet::Finish() {
  CAppBase* app = GetApp();
  if (app) {
    RendererSettings s = SettingsForRenderer(chosen_);
    DisplayCaps caps = host_.GetDisplayCaps(device_);
    // The chain stops at the first write that fails. A new Finish writes all four values again.
    const bool saved =
        app->WriteProfileString(L"PlayerProperties", L"UseVMR9", std::to_wstring(s.useVmr9).c_str()) &&
        app->WriteProfileString(L"PlayerProperties", L"UseVMR", std::to_wstring(s.useVmr).c_str()) &&
        app->WriteProfileString(L"PlayerProperties", L"UseOverlay", std::to_wstring(s.useOverlay).c_str()) &&
        app->WriteProfileString(L"TQTuning", L"LastTuningMonitor",
                                FormatMonitorId(device_, caps.width, caps.height, caps.bits).c_str());
    // The choice is the wizard's whole outcome: when it cannot be stored
    // the wizard says so and stays, so that it can be finished again.
    if (!saved) {
      ShowMessageBox(m_hWnd, TuningText(L"msg.saveerror").c_str(), TuningText(L"text.title").c_str(),
                     MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  // Called directly to stop the page's preview before the dialog ends.
  if (CTuningPage* page = ActiveTuningPage()) page->OnKillActive();
  EndDialog(IDOK);
}

// Moves the children by the change since the last size, not to computed places. lastClient_ must
// therefore follow each change, or the next one would count part of the way twice.
void CTuningSheet::Relayout(int cx, int cy) {
  const int dx = cx - lastClient_.cx, dy = cy - lastClient_.cy;
  lastClient_ = {cx, cy};
  if (!dx && !dy) return;
  HWND page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    RECT r = ChildRect(m_hWnd, child);
    if (lstrcmpiW(cls, L"Button") == 0) {
      // Buttons keep their distance to the lower-right corner.
      OffsetRect(&r, dx, dy);
    } else if (lstrcmpiW(cls, L"Static") == 0) {
      // The line above the buttons moves down and stretches.
      OffsetRect(&r, 0, dy);
      r.right += dx;
    } else {
      // The pages grow.
      r.right += dx;
      r.bottom += dy;
    }
    ::MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  // Both places move alike, so the gap between Back and Next that PlaceBackButton uses stays the
  // same.
  OffsetRect(&backPlace_, dx, dy);
  OffsetRect(&nextPlace_, dx, dy);
  // Pages whose windows are made later read this place in OnSetActive.
  pagePlace_.right += dx;
  pagePlace_.bottom += dy;
  if (page) ::InvalidateRect(page, nullptr, TRUE);
}

OptResult CTuningSheet::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgNext:
      OnNext(static_cast<int>(wParam));
      return 0;
    case kMsgBack:
      OnBack();
      return 0;
    case kMsgFinish:
      Finish();
      return 0;
    case WM_HELP:
      // The help command (F1): the help file at the active page's topic.
      OpenHelp(m_hWnd, HelpFileTopic());
      return TRUE;
    case WM_EXITSIZEMOVE:
      // Capabilities are tried again once a move has ended, not on every
      // step of it.
      if (GetActivePage() == &welcome_) EvaluateCapabilities();
      break;
    default:
      break;
  }
  return CPropertySheet::OnMessage(message, wParam, lParam);
}

OptResult CTuningSheet::OnGetMinMaxInfo(MINMAXINFO* info) {
  // Until the sheet has measured itself, the system's own limits stand.
  if (minSize_.cx) info->ptMinTrackSize = {minSize_.cx, minSize_.cy};
  return 0;
}

OptResult CTuningSheet::OnSize(UINT, int cx, int cy) {
  if (minSize_.cx) Relayout(cx, cy);
  return {};
}

// Once the user has left the welcome page, holds the sheet on the monitor noted by RecordMonitor.
// Only the move is refused; a new size in the same message still goes through.
OptResult CTuningSheet::OnWindowPosChanging(WINDOWPOS* pos) {
  CPropertyPage* active = m_hWnd ? GetActivePage() : nullptr;
  if (active && active != &welcome_ && !device_.empty() && !(pos->flags & SWP_NOMOVE)) {
    RECT now;
    ::GetWindowRect(m_hWnd, &now);
    // With SWP_NOSIZE the structure's size fields are not meant to be used, so the current size
    // stands in for them.
    int w = (pos->flags & SWP_NOSIZE) ? now.right - now.left : pos->cx;
    int h = (pos->flags & SWP_NOSIZE) ? now.bottom - now.top : pos->cy;
    // Not onto another monitor, nor across two.
    if (host_.MonitorDeviceAt({pos->x, pos->y}) != device_ ||
        host_.MonitorDeviceAt({pos->x + w - 1, pos->y + h - 1}) != device_)
      pos->flags |= SWP_NOMOVE;
  }
  return {};
}

// ---- The program -----------------------------------------------------------------------------

int RunTuningWizard(const wchar_t* commandLine, ITuningHost& host) {
  const UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"VideoTuningMutex"));
  if (!mutex) return 0;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;  // another wizard runs
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CAppBase app;
  SetApp(&app);
  app.UseProgramFolderProfile(L"OXCore.ini");
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  GetLanguageDB().SetProductName(L"Ostrelbox");
  GetLanguageDB().SetSoftwareName(L"OstrelPlayer");
  int exitCode = 0;
  std::wstring path = GetLanguageFilePath();
  bool loaded = !path.empty() && GetLanguageDB().Open(path.c_str());
  std::wstring name;
  // Tried only when the configured language file is missing or can't be opened.
  if (!loaded && FindLanguageFile(&name, GetUserDefaultLangID(), 0x0409))
    loaded = GetLanguageDB().Open((GetProgramFolder() + L"Language\\" + name).c_str());
  if (!loaded) {
    wchar_t text[256] = {};
    // There are no language texts to draw on here, so the message comes from the program's own
    // string table.
    LoadStringW(CDialog::ResourceModule(), IDS_NO_LANGUAGE, text, 256);
    ShowMessageBox(nullptr, text, L"Video Tuning Wizard", MB_ICONERROR);
    exitCode = 1;
  } else {
    TuningOptions options;
    options.clip = GetProgramFolder() + L"TQTuning.WMV";
    options.target = ParseTargetRect(commandLine ? commandLine : L"");
    // The sheet lives in this block, so its previews are released before COM is closed below.
    CTuningSheet sheet(host, options);
    // Must come before DoModal: until it has run, the sheet holds only the welcome page.
    sheet.EvaluateCapabilities();
    sheet.DoModal();
  }
  // Only a successful start may be paired with this call; S_FALSE, COM already started on this
  // thread, counts as a success too.
  if (SUCCEEDED(com)) CoUninitialize();
  SetApp(nullptr);
  ReleaseMutex(mutex);
  return exitCode;
}

}  // namespace ox::tuning
