/*
 * Builds, in memory, the skin package that the skinned-window tests run against. Style XML ties
 * image and text lists to picture names and state indexes, layout XML places controls that refer
 * to those lists by id, and generated pictures fill the names in. The three parts are joined by
 * plain strings and frame numbers, so an id, file name or frame order changed in one has to change
 * in the others. The fixture's SetUp writes the result out as a folder and opens it through
 * SkinTheme, and the tests then find layouts and controls by the ids given here.
 */
#include "core/skin/window/testing/window_skin.h"

#include <string>

namespace ox::skintest {

namespace {

// ORs a full alpha byte onto a 24-bit colour: 0x30A030 becomes 0xFF30A030. Alpha bits already
// present in the argument would be overridden, so a translucent colour must be passed without it,
// as glass.png does.
constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Four frames of 30 x 20 in the key colours with clear corners (a shaped
// button).
TestImage CornerStrip() {
  // The colour order is the frame order, and corner.states refers to it by index: 0 normal, 1 hot,
  // 2 pressed, 3 disabled.
  TestImage strip = SolidStrip(30, 20, 4, false, {Opaque(kKeyNormal), Opaque(kKeyHot), Opaque(kKeyPressed),
                                                   Opaque(kKeyDisabled)});
  // Frames lie side by side, so frame f covers x from f * 30 up to the next frame's left edge;
  // frame 2 spans 60 to 90.
  for (int f = 0; f < 4; ++f) {
    // Top-left notch, 6 wide and 5 high; for frame 1 it covers x 30 to 36.
    strip.Fill(f * 30, 0, f * 30 + 6, 5, kClear);
    // Bottom-right notch, 8 wide and 6 high; for frame 1 it covers x 52 to 60. The notches differ
    // in size, so a mirrored frame would not match the original.
    strip.Fill(f * 30 + 22, 14, f * 30 + 30, 20, kClear);
  }
  return strip;
}

}  // namespace

SkinPackageBuilder WindowTestSkin() {
  // A list's count must equal the number of frames in its strip, and its states index into them:
  // key has five, including Selected, while corner has four and no Selected state. In corner, Hot
  // also remaps one colour and Pressed carries an offset of 5, 3. The margins of 6 in stack.bg
  // match the 6 passed for its bordered picture.
  const std::string style =
      "<ImageList id=\"panel\" type=\"image\"><Image>panel.png</Image></ImageList>"
      "<ImageList id=\"bar\" type=\"image\"><Image>bar.png</Image></ImageList>"
      "<ImageList id=\"topbar\" type=\"image\"><Image>topbar.png</Image></ImageList>"
      "<ImageList id=\"sidebar\" type=\"image\"><Image>sidebar.png</Image></ImageList>"
      "<ImageList id=\"key\" type=\"image\" count=\"5\"><Image>key.png</Image>"
      "<ImageStateRef>key.states</ImageStateRef></ImageList>"
      "<ImageStates id=\"key.states\"><State type=\"Normal\" index=\"0\"/>"
      "<State type=\"Hot\" index=\"1\"/><State type=\"Pressed\" index=\"2\"/>"
      "<State type=\"Disabled\" index=\"3\"/><State type=\"Selected\" index=\"4\"/></ImageStates>"
      "<ImageList id=\"text\" type=\"text\" align=\"center\"><TextStateRef>text.colors</TextStateRef>"
      "<Font height=\"-13\" weight=\"700\" facename=\"Tahoma\"/></ImageList>"
      "<TextStates id=\"text.colors\"><State type=\"Normal\" color=\"#FFFFFF\"/>"
      "<State type=\"Hot\" color=\"#FFFF80\"/></TextStates>"
      "<ImageList id=\"stack.bg\" type=\"image\"><Image>stackbg.png</Image>"
      "<Margins left=\"6\" right=\"6\" top=\"6\" bottom=\"6\"/></ImageList>"
      "<ImageList id=\"corner\" type=\"image\" count=\"4\"><Image>corner.png</Image>"
      "<ImageStateRef>corner.states</ImageStateRef></ImageList>"
      "<ImageStates id=\"corner.states\"><State type=\"Normal\" index=\"0\"/>"
      "<State type=\"Hot\" index=\"1\"><ColorRemap old=\"#FF30A030\" new=\"#FF10E0E0\"/></State>"
      "<State type=\"Pressed\" index=\"2\" offsetX=\"5\" offsetY=\"3\"/>"
      "<State type=\"Disabled\" index=\"3\"/></ImageStates>"
      "<ImageList id=\"disc\" type=\"image\"><Image>disc.png</Image></ImageList>"
      "<ImageList id=\"glass\" type=\"image\"><Image>glass.png</Image></ImageList>";
  // The menubar layout must keep id.menu.item as its sole control: the menu bar tests expect the
  // template at index 0 and the first item at index 1. Its text MM is measured for the spacing
  // added to each item, so changing it changes the item widths. In stack, the low, disc, glass and
  // top buttons overlap, which makes their order in the XML significant.
  const std::string layouts =
      "<VXLayout id=\"panel\" backgroundID=\"panel\" defsize.cx=\"360\" defsize.cy=\"200\">"
      "<Control type=\"button\" id=\"id.play\" x=\"40\" y=\"30\" cx=\"40\" cy=\"20\" backgroundID=\"key\"/>"
      "<Control type=\"button\" id=\"id.stop\" x=\"100\" y=\"30\" cx=\"40\" cy=\"20\" backgroundID=\"key\"/>"
      "<Control type=\"checkbox\" id=\"id.mute\" x=\"160\" y=\"30\" cx=\"20\" cy=\"20\" backgroundID=\"key\"/>"
      "<Control type=\"label\" id=\"id.title\" x=\"260\" y=\"30\" cx=\"120\" cy=\"20\" foregroundID=\"text\" "
      "text=\"Panel\"/>"
      "<Control type=\"button\" id=\"id.clock\" x=\"300\" y=\"100\" cx=\"20\" cy=\"20\" backgroundID=\"key\"/>"
      "<Control type=\"button\" id=\"id.video\" x=\"100\" y=\"120\" cx=\"80\" cy=\"40\" backgroundID=\"key\"/>"
      "<Control type=\"button\" id=\"id.left\" x=\"40\" y=\"170\" cx=\"30\" cy=\"20\" backgroundID=\"key\" "
      "flags=\"1\"/>"
      "<Control type=\"button\" id=\"id.right\" x=\"320\" y=\"170\" cx=\"30\" cy=\"20\" backgroundID=\"key\" "
      "flags=\"2\"/>"
      "</VXLayout>"
      "<VXLayout id=\"menubar\" backgroundID=\"bar\" defsize.cx=\"360\" defsize.cy=\"24\">"
      "<Control type=\"button\" id=\"id.menu.item\" x=\"20\" y=\"12\" cx=\"20\" cy=\"24\" backgroundID=\"key\" "
      "foregroundID=\"text\" text=\"MM\"/>"
      "</VXLayout>"
      "<VXLayout id=\"topbar\" backgroundID=\"topbar\">"
      "<Control type=\"button\" id=\"id.bar.top\" x=\"20\" y=\"15\" cx=\"20\" cy=\"20\" backgroundID=\"key\"/>"
      "</VXLayout>"
      "<VXLayout id=\"sidebar\" backgroundID=\"sidebar\">"
      "<Control type=\"button\" id=\"id.bar.side\" x=\"20\" y=\"20\" cx=\"20\" cy=\"20\" backgroundID=\"key\"/>"
      "</VXLayout>"
      "<VXLayout id=\"stack\" backgroundID=\"stack.bg\" defsize.cx=\"360\" defsize.cy=\"200\">"
      "<Control type=\"button\" id=\"id.stack.low\" x=\"140\" y=\"90\" cx=\"240\" cy=\"140\" "
      "backgroundID=\"corner\"/>"
      "<Control type=\"button\" id=\"id.stack.disc\" x=\"170\" y=\"100\" cx=\"130\" cy=\"130\" "
      "backgroundID=\"disc\"/>"
      "<Control type=\"button\" id=\"id.stack.glass\" x=\"200\" y=\"120\" cx=\"140\" cy=\"70\" "
      "backgroundID=\"glass\"/>"
      "<Control type=\"button\" id=\"id.stack.top\" x=\"190\" y=\"95\" cx=\"180\" cy=\"90\" "
      "backgroundID=\"corner\"/>"
      "<Control type=\"label\" id=\"id.stack.text\" x=\"180\" y=\"100\" cx=\"100\" cy=\"20\" "
      "foregroundID=\"text\" text=\"Stack\"/>"
      "<Control type=\"button\" id=\"id.stack.small\" x=\"80\" y=\"50\" cx=\"50\" cy=\"30\" "
      "backgroundID=\"corner\"/>"
      "</VXLayout>";
  SkinPackageBuilder b;
  // panel.png and bar.png have the defsize of their layouts, 360 x 200 and 360 x 24. The topbar
  // and sidebar layouts give no defsize. glass.png keeps an alpha of 0x80, so what lies beneath it
  // can show through.
  b.Skin(SkinXml(style, layouts))
      .Png("panel.png", TestImage(360, 200, Opaque(kPanelRgb)))
      .Png("bar.png", TestImage(360, 24, Opaque(kBarRgb)))
      .Png("topbar.png", TestImage(100, 30, Opaque(kBarRgb)))
      .Png("sidebar.png", TestImage(40, 50, Opaque(kBarRgb)))
      .Png("key.png", SolidStrip(8, 8, 5, false,
                                 {Opaque(kKeyNormal), Opaque(kKeyHot), Opaque(kKeyPressed),
                                  Opaque(kKeyDisabled), Opaque(kKeySelected)}))
      .Png("stackbg.png", BorderedFrame(32, 32, 6, Opaque(kBarRgb), Opaque(kPanelRgb)))
      .Png("corner.png", CornerStrip())
      .Png("disc.png", Disc(40, 40, Opaque(kKeySelected)))
      .Png("glass.png", TestImage(10, 10, 0x80C0E0F0));
  return b;
}

}  // namespace ox::skintest
