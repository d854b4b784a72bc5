/*
 * Binds the wizard's interfaces to the program's real player, cutter and shell. The player adapter
 * queues graph events as the file player reports them, and the page drains that queue through
 * GetEvent. The cutter adapter turns the ASF cutter's callback into the progress function the copy
 * page passes in. MakeClipSendTools bundles these for the wizard, which calls them only through
 * the bundle.
 */
#include "core/playback/clipsend/clip_tools.h"

#include <shellapi.h>

#include <deque>
#include <utility>

#include "core/playback/clipsend/clip_text.h"
#include "core/playback/cutter/asf_clip_cutter.h"

namespace ox::clipsend {

namespace {

// The graph's events reach the player's callback after the player's own
// handling (a completion stops it, an abort closes it); the page takes
// them one by one when the graph announced them.
class CClipFilePlayer final : public IClipPlayer, private IFilePlayerCallback {
 public:
  explicit CClipFilePlayer(ClipGraphFactory factory) : player_(std::move(factory)) {}
  ~CClipFilePlayer() override { player_.Close(); }

  HRESULT Open(const std::wstring& path, HWND notify, UINT message) override {
    HRESULT hr = player_.Open(path.c_str(), CFilePlayer::kOpenMixingRenderer9);
    if (FAILED(hr)) return hr;
    // Events left from a file opened before must not be taken for events of this one.
    events_.clear();
    return player_.SetEventSink(this, notify, message);
  }
  HRESULT GetDuration(uint32_t* ms) override {
    int32_t duration = 0;
    const HRESULT hr = player_.GetDuration(&duration);
    // A negative duration becomes 0, which the edit page treats as having no duration.
    if (SUCCEEDED(hr)) *ms = duration > 0 ? static_cast<uint32_t>(duration) : 0;
    return hr;
  }
  bool CanSeek() override { return player_.CanSeek() != FALSE; }
  HRESULT AttachVideoWindow(HWND placeholder) override { return player_.AttachVideoWindow(placeholder); }
  HRESULT Pause() override { return player_.Pause(); }
  HRESULT Seek(uint32_t ms) override { return player_.Seek(static_cast<int32_t>(ms)); }
  uint32_t GetPosition() override {
    int32_t ms = 0;
    // A failed query and a negative position both read as 0, so callers need no error path.
    return SUCCEEDED(player_.GetPosition(&ms)) && ms > 0 ? static_cast<uint32_t>(ms) : 0;
  }
  HRESULT PlayRange(uint32_t startMs, uint32_t endMs) override {
    const HRESULT hr = player_.SetMarks(static_cast<int32_t>(startMs), static_cast<int32_t>(endMs));
    // The marks must be in place before PlayMarked, which plays the range between them.
    return FAILED(hr) ? hr : player_.PlayMarked();
  }
  HRESULT Stop() override { return player_.Stop(); }
  HRESULT Snapshot(const std::wstring& bitmapPath) override { return player_.SaveSnapshot(bitmapPath.c_str()); }
  bool GetEvent(long* code, LONG_PTR* param) override {
    // ProcessEvents fills the queue through OnPlayerEvent, so it is called only once the queue has
    // run dry. This keeps the events in order.
    if (events_.empty()) player_.ProcessEvents();
    if (events_.empty()) return false;
    *code = events_.front().first;
    *param = events_.front().second;
    events_.pop_front();
    return true;
  }
  void Close() override { player_.Close(); }

 private:
  HRESULT OnPlayerEvent(BOOL before, long code, LONG_PTR param1, LONG_PTR) override {
    // The callback also comes before the player's own handling; queuing only the later call enters
    // an event once.
    if (!before) events_.emplace_back(code, param1);
    return S_OK;
  }

  CFilePlayer player_;
  std::deque<std::pair<long, LONG_PTR>> events_;
};

class CAsfClipCutter final : public IClipCutter {
 public:
  int32_t Cut(const std::wstring& source, const std::wstring& destination, uint32_t startMs, uint32_t endMs,
              const std::function<void(int percent)>& progress) override {
    struct Progress final : playback::IAsfClipCallback {
      const std::function<void(int)>* sink;
      void OnProgress(int32_t percent) override {
        // An empty std::function would throw when called, so progress is optional.
        if (*sink) (*sink)(percent);
      }
    } callback;
    callback.sink = &progress;
    // CutAsfClip reports a lead-in through this variable; its value is not passed on.
    uint32_t leadIn = 0;
    return playback::CutAsfClip(source, destination, startMs, endMs, &leadIn, &callback);
  }
};

}  // namespace

std::unique_ptr<IClipPlayer> MakeClipFilePlayer(ClipGraphFactory factory) {
  return std::make_unique<CClipFilePlayer>(std::move(factory));
}

IClipCutter& AsfClipCutter() {
  // One shared cutter, made on first use. It holds no state, and callers must not delete it.
  static CAsfClipCutter cutter;
  return cutter;
}

void OpenUrlInShell(const std::wstring& url) {
  // The shell's "open" verb would also start programs and local files, so other addresses are
  // silently ignored.
  if (IsWebUrl(url)) ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

ClipSendTools MakeClipSendTools() {
  ClipSendTools tools;
  tools.makePlayer = [] { return MakeClipFilePlayer(); };
  tools.cutter = &AsfClipCutter();
  tools.openUrl = OpenUrlInShell;
  return tools;
}

}  // namespace ox::clipsend
