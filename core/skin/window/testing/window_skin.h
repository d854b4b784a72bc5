// A skin for skinned-window tests (Windows tree): a panel, a menu bar and
// a bar to dock, with the colours their tools draw.
#pragma once

#include <cstdint>

#include "core/skin/testing/skin_builder.h"

namespace ox::skintest {

// Colours (0x00RRGGBB as probed).
inline constexpr uint32_t kPanelRgb = 0x203050;
inline constexpr uint32_t kBarRgb = 0x404850;
inline constexpr uint32_t kKeyNormal = 0xA03030;  // button frames, by state
inline constexpr uint32_t kKeyHot = 0x30A030;
inline constexpr uint32_t kKeyPressed = 0x3030C0;
inline constexpr uint32_t kKeyDisabled = 0x707070;
inline constexpr uint32_t kKeySelected = 0xE0C020;

// "panel" (360 x 200, opaque background), controls in this order:
//   0 button   id.play   centre (40, 30)   40 x 20
//   1 button   id.stop   centre (100, 30)  40 x 20
//   2 checkbox id.mute   centre (160, 30)  20 x 20
//   3 label    id.title  centre (260, 30)  120 x 20, text "Panel"
//   4 button   id.clock  centre (300, 100) 20 x 20
//   5 button   id.video  centre (100, 120) 80 x 40
//   6 button   id.left   centre (40, 170)  30 x 20, flag 0x1 (arranged left)
//   7 button   id.right  centre (320, 170) 30 x 20, flag 0x2 (arranged right)
// "menubar" (360 x 24): a template button id.menu.item, centre (20, 12),
//   20 x 24, text "MM" (the spacing), a text tool and a button strip.
// "topbar" (100 x 30) and "sidebar" (40 x 50): one button each (id.bar.top,
//   id.bar.side), to dock.
// "stack" (360 x 200, a background through a margin grid): controls over
//   one another, each partly see-through, in this order:
//   0 button   id.stack.low    centre (140, 90)  240 x 140, corners clear;
//              Hot recoloured, Pressed a frame moved by (5, 3)
//   1 button   id.stack.disc   centre (170, 100) 130 x 130, a disc
//   2 button   id.stack.glass  centre (200, 120) 140 x 70, half-transparent
//   3 button   id.stack.top    centre (190, 95)  180 x 90, corners clear
//   4 label    id.stack.text   centre (180, 100) 100 x 20, text "Stack"
//   5 button   id.stack.small  centre (80, 50)   50 x 30, corners clear
SkinPackageBuilder WindowTestSkin();

}  // namespace ox::skintest
