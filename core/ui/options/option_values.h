// What the option pages compute without a window: the LAN quality level
// and its three flags, the encoder profile's place in the profile list,
// the total bandwidth of the custom encoder values, the warning switches
// of the advanced page, whether new stream settings need the stream
// started again, the names an imported skin gets, and the developer page's
// server address. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/playback/player/player_settings.h"
#include "core/transport/stream_request.h"

namespace ox::options {

// ---- Stream page ---------------------------------------------------------------------

// 1 + HiResLAN + VeryHiResLAN + UltraHiResLAN, each counted as 0 or 1.
int LanQualityLevel(const EncodeControl& record);
// Level n (clamped to 1..4): HiResLAN = n > 1, VeryHiResLAN = n > 2,
// UltraHiResLAN = n > 3.
void SetLanQualityLevel(EncodeControl* record, int level);

// Whether applying page's values to a connected player needs its stream
// started again: a changed precharge time, smoothing, post-processing,
// rate control, fast start or renderer choice, or UltraHiResLAN switched
// off. Never while not connected.
bool NeedsStreamRestart(bool connected, const PlayerProperties& page, const PlayerProperties& player,
                        const EncodeControl& pageEncoder, const EncodeControl& playerEncoder);

// ---- Encoding page -------------------------------------------------------------------

// The profile list holds low, medium, high: Profile 4 is the first item,
// 2 and 5 the third, any other the second.
int ProfileToIndex(int profile);
// Item 0 is Profile 4, 1 is 3, 2 is 2, any other 1.
int IndexToProfile(int index);
// (video + audio kbit/s) x 1.05, truncated; nothing when either text is
// not a number.
std::optional<int64_t> TotalBandwidth(const std::wstring& videoText, const std::wstring& audioText);

inline constexpr int kMinBitRate = 50, kMaxBitRate = 6000;
inline constexpr int kMinIFrame = 1, kMaxIFrame = 30;
inline constexpr int kMinPrecharge = 1, kMaxPrecharge = 15;

// ---- Advanced page -------------------------------------------------------------------

// The main window's warning bits the page edits.
inline constexpr uint32_t kFlagReconnect = 0x2;
inline constexpr uint32_t kFlagNoResizePrompt = 0x100;  // set: do not ask
inline constexpr uint32_t kFlagControlModeTip = 0x200;
inline constexpr uint32_t kFlagNoStreamTips = 0x800;

struct AdvancedSwitches {
  int fullScreenNoPrompt = 0;  // bit 0x100 as it is (the check box says "do not ask")
  int autoReconnect = 0;       // bit 0x2
  int controlModeAlert = 1;    // bit 0x200
  int streamAdviser = 1;       // bit 0x800 cleared
  int oneClickToggle = 1;      // the frame and video panels not attached
  bool operator==(const AdvancedSwitches&) const = default;
};
AdvancedSwitches SwitchesFromFlags(uint32_t flags, bool attachPanels);
// flags with the four bits taken from the switches; the others kept.
uint32_t ApplySwitchesToFlags(uint32_t flags, const AdvancedSwitches& switches);

// ---- Skins page ----------------------------------------------------------------------

// The first of "<name> Copy", "<name> Copy(2)" ... "<name> Copy(99)" that
// taken() refuses (names compare ignoring case there); empty when all are
// taken.
std::wstring KeepBothSkinName(const std::wstring& name, const std::function<bool(const std::wstring&)>& taken);
// The file name a skin is copied to when fileName already exists in the
// skin folder: base + copyText + extension, then base + copyText + "(n)"
// + extension with n = 2, 3 ... (100 tries in all); empty when none is
// free.
std::wstring FreeSkinFileName(const std::wstring& fileName, const std::wstring& copyText,
                              const std::function<bool(const std::wstring&)>& exists);

// Case-insensitive comparison of paths and names (ASCII letters and the
// Latin-1 ones).
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

// ---- Developer page ------------------------------------------------------------------

inline constexpr size_t kMaxServerAddress = 127;
std::wstring ClipServerAddress(const std::wstring& address);

}  // namespace ox::options
