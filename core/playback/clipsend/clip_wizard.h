// The clip-and-send wizard: a modeless Wizard97 sheet whose pages play a
// recording and set marks and a poster (edit), take the clip's description
// (info), cut and upload it (copy) and show the result with the preview
// address (finish). Offered only when its feature switch is on. What it
// needs of the machine (the file player, the cutter, the browser) comes
// through ClipSendTools; the process's wizard gets the program's own
// (MakeClipSendTools) unless other tools were set.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/playback/clipsend/clip_sender.h"
#include "core/skin/toolkit/base_dlg.h"
#include "framework/dialog/property_sheet.h"
#include "framework/gdi/gdi.h"

namespace ox::clipsend {

// The file player of the edit page.
class IClipPlayer {
 public:
  virtual ~IClipPlayer() = default;
  // Opens the recording (with VMR9 asked for); graph events are announced
  // to notify as message.
  virtual HRESULT Open(const std::wstring& path, HWND notify, UINT message) = 0;
  virtual HRESULT GetDuration(uint32_t* ms) = 0;
  virtual bool CanSeek() = 0;
  // The video window takes the place of the placeholder control.
  virtual HRESULT AttachVideoWindow(HWND placeholder) = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Seek(uint32_t ms) = 0;
  virtual uint32_t GetPosition() = 0;
  virtual HRESULT PlayRange(uint32_t startMs, uint32_t endMs) = 0;
  virtual HRESULT Stop() = 0;
  // The picture on show as a bitmap file.
  virtual HRESULT Snapshot(const std::wstring& bitmapPath) = 0;
  // The next graph event (false when none).
  virtual bool GetEvent(long* code, LONG_PTR* param) = 0;
  virtual void Close() = 0;
};

struct ClipSendTools {
  std::function<std::unique_ptr<IClipPlayer>()> makePlayer;
  IClipCutter* cutter = nullptr;
  // Opens a web address in the browser.
  std::function<void(const std::wstring& url)> openUrl;
};

// The program's tools (clip_tools.cpp): the clip file player on the
// platform's filter graph, the ASF clip cutter, the shell for web addresses.
ClipSendTools MakeClipSendTools();

// The temporary names of one round.
struct ProjectFiles {
  std::wstring name, base, text, xml, poster, clip;
};
// The names for the setting "project.name": used when it is a plain file
// name, else (also when empty) a new GUID text in braces; in folder.
ProjectFiles MakeProjectFiles(const std::wstring& setting, const std::wstring& folder);
void DeleteProjectFiles(const ProjectFiles& files);

class CNSWizard;

// A page of the wizard: a page of the program whose "id." texts are
// language texts of its section; its Wizard97 header texts are its
// "header.title" and "header.subtitle".
class CNSPageBase : public CBasePropPage {
 public:
  CNSPageBase(UINT templateId, const wchar_t* section);
  CNSWizard* GetWizard() const;
  static std::wstring GetSetting(const wchar_t* key);
  static void SetSetting(const wchar_t* key, const std::wstring& value);
  static std::wstring GetWizardText(const wchar_t* key);
  void SetError(uint32_t code, uint32_t second, const std::wstring& text);
  void ShowPoster(int control);
  // The sheet itself never cancels: the pages decide.
  BOOL OnQueryCancel() override;

 protected:
  void SetItemText(int id, const std::wstring& text);
};

class CNSPageEdit : public CNSPageBase {
 public:
  CNSPageEdit();
  ~CNSPageEdit() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  void SetStartMark() { SetMarks(Position(), -1); }
  void SetEndMark() { SetMarks(-1, Position()); }
  bool Playing() const { return playing_; }
  uint32_t Duration() const { return duration_; }

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnHScroll(UINT code, UINT pos, HWND bar) override;

 private:
  int32_t Position();
  void SetMarks(int32_t start, int32_t end);
  void ShowMarks();
  void StartPlaying();
  void StopPlaying();
  void TakePoster();
  std::unique_ptr<IClipPlayer> player_;
  uint32_t duration_ = 0;
  int32_t start_ = -1, end_ = -1;
  bool playing_ = false;
};

class CNSPageInfo : public CNSPageBase {
 public:
  CNSPageInfo();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;

 private:
  void EnableMail();
  bool WriteProjectFiles();
};

class CNSPageCopy : public CNSPageBase, private ICopyView {
 public:
  CNSPageCopy();
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnQueryCancel() override;
  CClipSender::State GetState() const { return sender_.GetState(); }

 private:
  void Run();
  void SetStatus(const std::wstring& text) override { SetItemText(1181, text); }
  void SetCutText(const std::wstring& text) override { SetItemText(1182, text); }
  void SetUploadText(const std::wstring& text) override { SetItemText(1183, text); }
  void SetCutBar(int percent) override;
  void SetUploadBar(int percent) override;
  void ShowUpload() override;
  void Pump() override;
  std::wstring Text(const wchar_t* key) override { return GetString(key); }
  CClipSender sender_;
};

class CNSPageFinish : public CNSPageBase {
 public:
  CNSPageFinish();
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;
  const std::wstring& PreviewUrl() const { return previewUrl_; }

 private:
  std::wstring previewUrl_;
};

class CNSWizard : public CPropertySheet {
 public:
  explicit CNSWizard(ClipSendTools tools);
  ~CNSWizard() override;

  // Brings an open wizard forward (0), else opens it modeless on the
  // recording (whether it was made).
  BOOL Show(const std::wstring& recording);
  // Closes the window (the object goes with it) or deletes the object.
  void CloseInstance();

  // Only the first result of a round is kept; then the finish page shows.
  void SetResult(uint32_t code, uint32_t second, const std::wstring& text);
  bool HasResult() const { return hasResult_; }
  uint32_t Result() const { return result_; }
  const std::wstring& ResultTextOfRound() const { return resultText_; }
  // A new round: names, marks, result.
  void NewRound();
  // Cancel asked by a page other than the copy page.
  void Cancel();
  void GoTo(CPropertyPage* page);

  const std::wstring& Recording() const { return recording_; }
  const ProjectFiles& Files() const { return files_; }
  const ClipSendTools& Tools() const { return tools_; }
  uint32_t start = 0, end = 0;
  HFONT BoldFont();

  CNSPageEdit& Edit() { return edit_; }
  CNSPageInfo& Info() { return info_; }
  CNSPageCopy& Copy() { return copy_; }
  CNSPageFinish& Finish() { return finish_; }

  BOOL OnInitDialog() override;
  // The header area of the inner pages: the band, the title and the subtitle
  // of the program's other wizards (wizard_header.h), with the wizard's
  // picture at its right, in client coordinates; empty on the finish page,
  // which shows the watermark instead.
  RECT HeaderArea();

 protected:
  // The sheet paints the header of the inner pages itself; the system's
  // sheet paints the finish page's watermark.
  OptResult OnPaint() override;
  void PostNcDestroy() override;

 private:
  ClipSendTools tools_;
  std::wstring recording_;
  ProjectFiles files_;
  bool hasResult_ = false;
  uint32_t result_ = 0;
  std::wstring resultText_;
  CFont bold_, title_;
  CBitmap header_, watermark_, band_;
  bool ownedByWindow_ = false;
  CNSPageEdit edit_;
  CNSPageInfo info_;
  CNSPageCopy copy_;
  CNSPageFinish finish_;
};

// The one wizard of the process, made on first use (null when it cannot be
// made) with the program's tools, or those SetClipSendTools set.
CNSWizard* GetClipAndSendWizard();
void SetClipSendTools(ClipSendTools tools);
// The wizard that exists, or null.
CNSWizard* FindClipAndSendWizard();

}  // namespace ox::clipsend
