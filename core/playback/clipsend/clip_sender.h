// The work of the clip-and-send wizard's copy page, apart from its
// controls: cut the marked range, upload the clip, poster and project text
// by FTP into the upload URL's folder, and call the trigger URL. Runs on the
// user-interface thread; progress reaches the view, which dispatches the
// waiting window messages so that a cancel can come in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/filetransfer/file_transfer.h"

namespace ox::clipsend {

// The wizard's own result codes.
inline constexpr uint32_t kResultOpenFailed = 0xA0000000;
inline constexpr uint32_t kResultPlaybackAborted = 0xA0000001;
inline constexpr uint32_t kResultNotSeekable = 0xA0000002;
inline constexpr uint32_t kResultNoDuration = 0xA0000003;
inline constexpr uint32_t kResultClipSize = 0xA0000005;
inline constexpr uint32_t kResultProjectFiles = 0xA0000006;
inline constexpr uint32_t kResultConnect = 0xA0000007;
inline constexpr uint32_t kResultUpload = 0xA0000008;
inline constexpr uint32_t kResultTrigger = 0xA0000009;

// A result: the code, a second code, and a text given with it.
struct ClipResult {
  uint32_t code = 0;
  uint32_t second = 0;
  std::wstring text;
};

// The settings of profile section "ClipAndSend" the copy page uses.
struct ClipSendSettings {
  std::wstring uploadUrl;
  bool passive = false;
  std::wstring user;
  std::wstring password;  // unprotected
  std::wstring triggerUrl;
  bool emailSend = false;
};
// Reads them from the application's profile ("upload.pwd" may be stored
// protected; a plain value is taken as it is).
ClipSendSettings ReadClipSendSettings();

// Cuts a time range of a recording into a new file: 0, or the cutter's
// result code; progress in percent.
class IClipCutter {
 public:
  virtual ~IClipCutter() = default;
  virtual int32_t Cut(const std::wstring& source, const std::wstring& destination, uint32_t startMs,
                      uint32_t endMs, const std::function<void(int percent)>& progress) = 0;
};

// The copy page's controls as the work sees them.
class ICopyView {
 public:
  virtual void SetStatus(const std::wstring& text) = 0;      // the upload step (1181)
  virtual void SetCutText(const std::wstring& text) = 0;     // the cut's text (1182)
  virtual void SetUploadText(const std::wstring& text) = 0;  // the upload percent (1183)
  virtual void SetCutBar(int percent) = 0;                   // 1315
  virtual void SetUploadBar(int percent) = 0;                // 1316
  virtual void ShowUpload() = 0;                             // the upload's controls shown
  // Dispatches the window messages waiting (a cancel may come in).
  virtual void Pump() = 0;
  // The text of a key of the page's language section.
  virtual std::wstring Text(const wchar_t* key) = 0;

 protected:
  ~ICopyView() = default;
};

class CClipSender : private IFileTransferNotify {
 public:
  enum State { kIdle = 0, kCutting = 1, kUploading = 2, kFinishing = 3 };
  explicit CClipSender(ICopyView& view);
  ~CClipSender();
  State GetState() const { return state_; }

  // Each step: true when it went through, else its result.
  bool Cut(IClipCutter& cutter, const std::wstring& source, const std::wstring& clip,
           uint32_t startMs, uint32_t endMs, ClipResult* result);
  // Uploads the files in order (an empty name is skipped) into the folder of
  // the upload URL.
  bool Upload(const ClipSendSettings& settings, const std::vector<std::wstring>& files,
              ClipResult* result);
  // Fetches the trigger URL with the project name when e-mail is on and the
  // trigger is set; an HTTP status of 400 or more fails.
  bool Trigger(const ClipSendSettings& settings, const std::wstring& projectName, ClipResult* result);
  // Ends a running transfer (from the nested message loop of a progress
  // call).
  void Abort();

 private:
  void OnTransferNotify(int what) override;
  ClipResult TransferFailure(uint32_t code);

  ICopyView& view_;
  State state_ = kIdle;
  CFileTransfer transfer_;
  bool notifying_ = false;
};

// The result text of a code: the cutter's and the wizard's own texts of
// language section "ClipAndSend", else the system's message; then
// "Error code: ..."; then "wizard.err.ex" with the text given, or with the
// text of the second code.
std::wstring ResultText(uint32_t code, uint32_t second, const std::wstring& text);

}  // namespace ox::clipsend
