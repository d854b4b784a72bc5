/*
 * Decides what the wizard does, with plain functions and one small state machine, and leaves the
 * doing to the sheet and its pages. Command lines and clip headers are parsed strictly: a
 * malformed one gives an empty result or -1, not a guess. The page list, the next move and the
 * back move take the same VMR9 flag and must agree, or a move would lead to a page that was not
 * added. ComparisonSides holds the state: play states and errors go in, and its answers say which
 * message to post, which sides to play and when to loop.
 */
#include "tuning/tuning_rules.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace ox::tuning {

namespace {

// A decimal integer (optional sign) filling the whole field.
std::optional<int> ParseInt(std::wstring_view field) {
  size_t at = 0;
  bool negative = false;
  if (at < field.size() && (field[at] == L'-' || field[at] == L'+')) negative = field[at++] == L'-';
  // Rejects an empty field and one with only a sign, so "1,2,,4" gives no rectangle.
  if (at == field.size()) return std::nullopt;
  long long value = 0;
  for (; at < field.size(); ++at) {
    wchar_t c = field[at];
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
    // Checked after each digit, so value can't overflow on a long field. A minus sign allows one
    // more: -2147483648 parses, 2147483648 does not.
    if (value > 0x7FFFFFFFLL + (negative ? 1 : 0)) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::optional<TargetRect> ParseTargetRect(std::wstring_view commandLine) {
  // Without a blank the whole text is the rectangle.
  size_t blank = commandLine.find_last_of(L' ');
  std::wstring_view text = blank == std::wstring_view::npos ? commandLine : commandLine.substr(blank + 1);
  int values[4];
  int count = 0;
  for (;;) {
    size_t comma = text.find(L',');
    std::wstring_view field = text.substr(0, comma);
    // A fifth field stops here, before it could be written past the end of values.
    if (count == 4) return std::nullopt;
    std::optional<int> v = ParseInt(field);
    if (!v) return std::nullopt;
    values[count++] = *v;
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != 4) return std::nullopt;
  return TargetRect{values[0], values[1], values[2], values[3]};
}

RendererSettings SettingsForRenderer(int code) {
  switch (code) {
    case kRendererVmr9: return {1, 1, 0};
    case kRendererVmr: return {0, 1, 0};
    default: return {0, 0, 0};
  }
}

const wchar_t* PlayStateName(int state) {
  static const wchar_t* const kNames[] = {L"Idle",      L"Starting", L"Connecting", L"Streaming",
                                          L"Buffering", L"Paused",   L"Stopping",   L"Ready"};
  return state >= 1 && state <= 8 ? kNames[state - 1] : L"???";
}

std::vector<PageKind> PagesAfterWelcome(bool vmr9Works) {
  if (vmr9Works) return {PageKind::kFirstComparison, PageKind::kSecondComparison, PageKind::kDone};
  return {PageKind::kFirstComparison, PageKind::kDone};
}

const wchar_t* HelpTopic(PageKind kind) {
  switch (kind) {
    case PageKind::kWelcome:
      return L"vtw_trbl_enablevmr.html";
    case PageKind::kDone:
      return L"vtw_saving.html";
    default:
      return L"vtw_choosing.html";
  }
}

NextMove NextFromComparison(PageKind from, int code, bool vmr9Works) {
  NextMove move;
  if (from == PageKind::kFirstComparison && vmr9Works) {
    // The first choice moves to the left side. chosen stays empty, because the user has yet to
    // decide between it and VMR9.
    move.to = PageKind::kSecondComparison;
    move.left = code;
    move.right = kRendererVmr9;
    return move;
  }
  move.to = PageKind::kDone;
  move.chosen = code;
  return move;
}

PageKind BackFrom(PageKind from, bool vmr9Works) {
  switch (from) {
    case PageKind::kSecondComparison: return PageKind::kFirstComparison;
    case PageKind::kDone: return vmr9Works ? PageKind::kSecondComparison : PageKind::kFirstComparison;
    default: return PageKind::kWelcome;
  }
}

ComparisonSides::Message ComparisonSides::OnPlayState(int side, int playState) {
  if (playState != kPlayStateReady) return kNone;
  state_[side] = 1;
  return kReadyOrFailed;
}

ComparisonSides::Message ComparisonSides::OnError(int side, int32_t code) {
  if (code == kClipEnded) {
    // Back to 0, not -1: the side has played its clip and can take part in the next round.
    state_[side] = 0;
    return kEnded;
  }
  state_[side] = -1;
  return kReadyOrFailed;
}

std::vector<int> ComparisonSides::SidesToStart() const {
  // One waiting side holds back both: {1, 0} gives nothing, {1, 1} gives both sides, {-1, 1} gives
  // the right side alone.
  if (state_[0] == 0 || state_[1] == 0) return {};
  std::vector<int> sides;
  for (int side = 0; side < 2; ++side)
    if (state_[side] == 1) sides.push_back(side);
  return sides;
}

// A failed side does not hold up the loop: {0, -1} restarts, while {1, 0} waits for the side still
// playing.
bool ComparisonSides::ShouldRestart() const { return state_[0] != 1 && state_[1] != 1; }

int TestGraphResult(TestGraphFailure failure, int32_t hr) {
  switch (failure) {
    case TestGraphFailure::kNone: return 0;
    case TestGraphFailure::kNoClip: return 91;
    case TestGraphFailure::kNoVmr9: return 93;
    case TestGraphFailure::kNoDecoder: return 10;
    case TestGraphFailure::kCallFailed:
      return static_cast<uint32_t>(hr) == 0x80040295u ? 11 : 1;
    case TestGraphFailure::kUnexpected: return 90;
  }
  return 90;
}

PreviewSize FitPreview(int areaWidth, int areaHeight, int aspectX, int aspectY) {
  areaWidth = std::max(areaWidth, 0);
  areaHeight = std::max(areaHeight, 0);
  if (aspectX <= 0 || aspectY <= 0) return {areaWidth, areaHeight};
  // 64 bits keep the product from overflowing, and the division rounds down: a height of 200 at
  // 16:9 gives 355.
  const int64_t wide = static_cast<int64_t>(areaHeight) * aspectX / aspectY;
  if (wide <= areaWidth) return {static_cast<int>(wide), areaHeight};
  return {areaWidth, static_cast<int>(static_cast<int64_t>(areaWidth) * aspectY / aspectX)};
}

namespace {

uint64_t ReadLe(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  // Runs from the last byte to the first, so the bytes 0x34 0x12 give 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

}  // namespace

int64_t DeclaredClipSize(std::span<const uint8_t> head) {
  static constexpr uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static constexpr uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  // The header object: its GUID, size, object count and two reserved bytes.
  if (head.size() < 30 || std::memcmp(head.data(), kHeader, 16) != 0) return -1;
  const uint64_t headerSize = ReadLe(head.data() + 16, 8);
  // The walk ends at the header's declared end or at the last byte given, whichever comes first.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(headerSize, head.size()));
  size_t at = 30;
  while (at + 24 <= end) {
    const uint64_t size = ReadLe(head.data() + at + 16, 8);
    // Less than 24 bytes can't hold an object's own GUID and size, and a size of 0 would keep the
    // loop on one spot. Comparing with end - at avoids the overflow that at + size could have.
    if (size < 24 || size > end - at) return -1;
    // The file properties: the file id after the size, then the file size.
    if (std::memcmp(head.data() + at, kFileProperties, 16) == 0)
      return size >= 48 ? static_cast<int64_t>(ReadLe(head.data() + at + 40, 8)) : -1;
    at += static_cast<size_t>(size);
  }
  return -1;
}

}  // namespace ox::tuning
