/*
 * Works out the values of the option pages from plain arguments and touches no window or stored
 * setting. Several functions come in pairs, one turning a stored value into what a control shows
 * and one turning it back. These pairs do not always return the value they started from, because
 * some stored values share one place on the page. The two name functions try candidates against a
 * caller's predicate and return an empty string when they run out.
 */
#include "core/ui/options/option_values.h"

#include <algorithm>
#include <cwctype>

namespace ox::options {

int LanQualityLevel(const EncodeControl& r) {
  // Counts flags rather than finding the highest one, so 1, 0, 1 gives level 3. Writing that level
  // back stores 1, 1, 0.
  return 1 + (r.HiResLAN ? 1 : 0) + (r.VeryHiResLAN ? 1 : 0) + (r.UltraHiResLAN ? 1 : 0);
}

void SetLanQualityLevel(EncodeControl* r, int level) {
  level = std::clamp(level, 1, 4);
  r->HiResLAN = level > 1;
  r->VeryHiResLAN = level > 2;
  r->UltraHiResLAN = level > 3;
}

bool NeedsStreamRestart(bool connected, const PlayerProperties& page, const PlayerProperties& player,
                        const EncodeControl& pageEncoder, const EncodeControl& playerEncoder) {
  // Without a connection there is no stream to restart, so the differences are not looked at.
  if (!connected) return false;
  return page.PrechargeTime != player.PrechargeTime || page.VideoSmoothing != player.VideoSmoothing ||
         page.VideoPostProcessing != player.VideoPostProcessing ||
         page.AutoRateControl != player.AutoRateControl || page.StreamFastStart != player.StreamFastStart ||
         page.UseVMR != player.UseVMR || page.UseVMR9 != player.UseVMR9 ||
         (pageEncoder.UltraHiResLAN == 0 && playerEncoder.UltraHiResLAN != 0);
}

int ProfileToIndex(int profile) {
  // Profiles 1 and 3 both land on the middle item, and IndexToProfile turns that item into 3.
  if (profile == 4) return 0;
  if (profile == 2 || profile == 5) return 2;
  return 1;
}

int IndexToProfile(int index) {
  switch (index) {
    case 0: return 4;
    case 1: return 3;
    case 2: return 2;
    // Also catches -1, the index of a combo box without a selection.
    default: return 1;
  }
}

namespace {
// A whole decimal number (surrounding blanks allowed), at most 9 digits.
std::optional<int64_t> ParseNumber(const std::wstring& text) {
  size_t i = 0, end = text.size();
  while (i < end && iswspace(text[i])) ++i;
  while (end > i && iswspace(text[end - 1])) --end;
  // Nine digits keep the later sum times 105 far inside 64 bits. Text of blanks alone is refused
  // here too.
  if (i == end || end - i > 9) return std::nullopt;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}
}  // namespace

std::optional<int64_t> TotalBandwidth(const std::wstring& videoText, const std::wstring& audioText) {
  const auto video = ParseNumber(videoText), audio = ParseNumber(audioText);
  if (!video || !audio) return std::nullopt;
  // 1.05 as 105/100: exact truncation without a binary fraction.
  return (*video + *audio) * 105 / 100;
}

AdvancedSwitches SwitchesFromFlags(uint32_t flags, bool attachPanels) {
  AdvancedSwitches s;
  s.fullScreenNoPrompt = (flags & kFlagNoResizePrompt) ? 1 : 0;
  s.autoReconnect = (flags & kFlagReconnect) ? 1 : 0;
  s.controlModeAlert = (flags & kFlagControlModeTip) ? 1 : 0;
  s.streamAdviser = (flags & kFlagNoStreamTips) ? 0 : 1;
  s.oneClickToggle = attachPanels ? 0 : 1;
  return s;
}

uint32_t ApplySwitchesToFlags(uint32_t flags, const AdvancedSwitches& s) {
  // Works on the function's own copy of flags; bits not named in a call below stay as they were.
  auto put = [&flags](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  put(kFlagReconnect, s.autoReconnect != 0);
  put(kFlagNoResizePrompt, s.fullScreenNoPrompt != 0);
  put(kFlagControlModeTip, s.controlModeAlert != 0);
  put(kFlagNoStreamTips, s.streamAdviser == 0);
  return flags;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  // Equal lengths are needed before the loop, which reads b at the indexes of a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (towlower(a[i]) != towlower(b[i])) return false;
  return true;
}

std::wstring KeepBothSkinName(const std::wstring& name, const std::function<bool(const std::wstring&)>& taken) {
  std::wstring candidate = name + L" Copy";
  if (!taken(candidate)) return candidate;
  // Numbering starts at 2 because the plain Copy counts as the first.
  for (int n = 2; n <= 99; ++n) {
    candidate = name + L" Copy(" + std::to_wstring(n) + L")";
    if (!taken(candidate)) return candidate;
  }
  return {};
}

std::wstring FreeSkinFileName(const std::wstring& fileName, const std::wstring& copyText,
                              const std::function<bool(const std::wstring&)>& exists) {
  // The last dot splits the name and stays with the extension: a.b.tqs gives a.b and .tqs. Without
  // a dot the whole name is the base.
  const size_t dot = fileName.rfind(L'.');
  const std::wstring base = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos ? std::wstring() : fileName.substr(dot);
  std::wstring candidate = base + copyText + extension;
  if (!exists(candidate)) return candidate;
  for (int n = 2; n <= 100; ++n) {
    candidate = base + copyText + L"(" + std::to_wstring(n) + L")" + extension;
    if (!exists(candidate)) return candidate;
  }
  return {};
}

std::wstring ClipServerAddress(const std::wstring& address) {
  return address.size() > kMaxServerAddress ? address.substr(0, kMaxServerAddress) : address;
}

}  // namespace ox::options
