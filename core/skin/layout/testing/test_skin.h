// A skin for layout tests: one layout "main" (360 x 200 background) with
// every control kind, and the colours its tools draw. Windows tree.
#pragma once

#include <cstdint>

#include "core/skin/testing/skin_builder.h"

namespace ox::skintest {

// Frame colours (0x00RRGGBB as probed).
inline constexpr uint32_t kBackRgb = 0x202040;       // layout background
inline constexpr uint32_t kButtonNormal = 0xC00000;  // button frames, by state
inline constexpr uint32_t kButtonHot = 0x00C000;
inline constexpr uint32_t kButtonPressed = 0x0000C0;
inline constexpr uint32_t kButtonDisabled = 0x808080;
inline constexpr uint32_t kCheckOff = 0x604000;
inline constexpr uint32_t kCheckOn = 0xFFC000;
inline constexpr uint32_t kTrackRgb = 0x404040;
inline constexpr uint32_t kFillRgb = 0x00C0FF;
inline constexpr uint32_t kThumbRgb = 0xF0F0F0;

// "main": controls in this order (names are command names):
//   0 button  id.play      (40, 30) 40 x 20
//   1 button  id.stop      (40, 70) 40 x 20, StateInfo Disabled
//   2 checkbox id.mute     (110, 30) 20 x 20
//   3 checkbox id.repeat   (110, 70) 20 x 20, StateInfo Selected
//   4 label   id.title     (230, 30) 120 x 20, text "Skin test", hittestID ht.caption
//   5 progress id.progress (130, 110) 200 x 12 (background track, foreground fill)
//   6 slider  id.volume    (130, 150) 200 x 20 (track and a thumb 10 pixels wide)
//   7 slider  id.balance   (320, 120) 40 x 120, vertical, track image "diag.png"
//   8 button  id.play      (40, 110) 40 x 20 (the same command as 0)
//   9 button  id.close     (340, 15) 20 x 20, "AlignInfo" left and right "parent"
//  10 button  id.wide      (20, 180) 20 x 10, right anchored to its foreground + 4
//  11 button  id.hidden    (200, 180) 20 x 20, StateInfo Hidden
// and two controls that are left out: an unknown type and a bad "ResizeInfo".
SkinPackageBuilder AllControlsSkin();

}  // namespace ox::skintest
