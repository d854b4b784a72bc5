// The rules of the video tuning wizard that need no window: its command
// line, the settings a chosen renderer writes, the page order, the play
// state names of its previews and the side-by-side start and loop of the
// renderer comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ox::tuning {

// Renderer codes: the player's property ids, 0 for its default renderer.
inline constexpr int kRendererDefault = 0;
inline constexpr int kRendererVmr9 = 512;
inline constexpr int kRendererVmr = 513;
inline constexpr int kRendererOverlay = 514;

// The target rectangle of the command line: the text after its last blank
// (the whole text when it has none) as "left,top,width,height" in decimal.
// Anything but exactly four integers gives nothing.
struct TargetRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const TargetRect&) const = default;
};
std::optional<TargetRect> ParseTargetRect(std::wstring_view commandLine);

// [PlayerProperties] values written on Finish for a chosen renderer.
struct RendererSettings {
  int useVmr9 = 0, useVmr = 0, useOverlay = 0;
  bool operator==(const RendererSettings&) const = default;
};
RendererSettings SettingsForRenderer(int code);

// The text a preview shows for its play state 1..8, "???" otherwise.
const wchar_t* PlayStateName(int state);
inline constexpr int kPlayStateIdle = 1;
inline constexpr int kPlayStateStarting = 2;
inline constexpr int kPlayStateStreaming = 4;
inline constexpr int kPlayStateReady = 8;
// The error a preview reports when its clip has played to the end.
inline constexpr int32_t kClipEnded = static_cast<int32_t>(0x93300005);
// The failure of a clip shorter than its header says (cut off while it
// was copied): HRESULT_FROM_WIN32(ERROR_HANDLE_EOF).
inline constexpr int32_t kClipCut = static_cast<int32_t>(0x80070026);

// The file size a clip's header declares (its file properties), read from
// the clip's first bytes; -1 when they hold no such header.
int64_t DeclaredClipSize(std::span<const uint8_t> head);

// ---- Pages and moves ------------------------------------------------------

// Page kinds (also the help and navigation numbers).
enum class PageKind { kWelcome = 0, kFirstComparison = 1, kSecondComparison = 3, kDone = 4 };

// The pages after the welcome page, in order.
std::vector<PageKind> PagesAfterWelcome(bool vmr9Works);

// The help file's topic for a page: the application's help command opens
// it in "TQTuning.CHM" in the program folder.
const wchar_t* HelpTopic(PageKind kind);

// The next message from a comparison page with the code the user chose.
struct NextMove {
  PageKind to = PageKind::kDone;
  // Set when the move fixes the chosen renderer.
  std::optional<int> chosen;
  // For a move to the second comparison: its left and right codes.
  int left = 0, right = 0;
};
NextMove NextFromComparison(PageKind from, int code, bool vmr9Works);
PageKind BackFrom(PageKind from, bool vmr9Works);

// ---- The comparison of two previews ---------------------------------------

// Each side: 0 not ready, 1 ready, -1 failed. Messages the page posts to
// itself: kReadyOrFailed (a side became ready or failed) and kEnded (a
// side's clip ended).
class ComparisonSides {
 public:
  enum Message { kNone, kReadyOrFailed, kEnded };
  void Reset() { state_[0] = state_[1] = 0; }
  int State(int side) const { return state_[side]; }
  // A side's play state changed; the message to post.
  Message OnPlayState(int side, int playState);
  // A side reported an error code; the message to post.
  Message OnError(int side, int32_t code);
  // On kReadyOrFailed: the sides to start now (both start together once
  // neither is still waiting; a failed side stays still).
  std::vector<int> SidesToStart() const;
  // On kEnded: whether the comparison starts again (no side still ready).
  bool ShouldRestart() const;

 private:
  int state_[2] = {0, 0};
};

// ---- The renderer test graph ------------------------------------------------

// The result codes of the renderer test graph (0: VMR9 works).
enum class TestGraphFailure {
  kNone,
  kNoClip,           // 91
  kNoVmr9,           // 93
  kNoDecoder,        // 10
  kCallFailed,       // a call with an HRESULT failed: 11 or 1
  kUnexpected,       // 90
};
int TestGraphResult(TestGraphFailure failure, int32_t hr);

// The size of a preview in an area: as tall as the area and as wide as the
// picture's aspect ratio makes it, narrowed (and lowered with it) where the
// area is not wide enough. Without a ratio, the area itself.
struct PreviewSize {
  int width = 0, height = 0;
};
PreviewSize FitPreview(int areaWidth, int areaHeight, int aspectX, int aspectY);

}  // namespace ox::tuning
