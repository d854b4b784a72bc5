/*
 * Assembles a skin package for layout tests: markup for the image lists and one layout, plus
 * generated pictures sized to suit it. Names tie a control to its pixels: its backgroundID or
 * foregroundID gives an ImageList id, that list gives an Image file name, and a picture is added
 * to the builder under that name. Renaming any link means changing both ends. Each button and
 * check frame is one flat colour of its own, so a single probed pixel tells which state was drawn.
 */
#include "core/skin/layout/testing/test_skin.h"

#include <string>

namespace ox::skintest {

namespace {

// Sets the alpha byte to 255 over a 0x00RRGGBB colour: kBackRgb, 0x202040, becomes 0xFF202040.
constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// A thumb as wide (or high) as its control: transparent but for a bar of
// thickness pixels across the middle.
TestImage Thumb(int width, int height, bool vertical, int thickness) {
  TestImage t(width, height, kClear);
  // For the 200 x 20 picture with thickness 10 the bar runs from x = 95 to 105 over the full
  // height; for the vertical 40 x 120 one it runs from y = 55 to 65 over the full width. The two
  // halved bounds differ by exactly thickness even when the side and the thickness are not both
  // even or both odd; the bar is then half a pixel off centre.
  if (vertical)
    t.Fill(0, (height - thickness) / 2, width, (height + thickness) / 2, Opaque(kThumbRgb));
  else
    t.Fill((width - thickness) / 2, 0, (width + thickness) / 2, height, Opaque(kThumbRgb));
  return t;
}

}  // namespace

SkinPackageBuilder AllControlsSkin() {
  // A State's index picks a frame of the strip, so count and the State entries must agree with the
  // order of the colours passed to SolidStrip below: Pressed has index 2, the third colour,
  // kButtonPressed.
  const std::string style =
      "<ImageList id=\"bg\" type=\"image\"><Image>bg.png</Image></ImageList>"
      "<ImageList id=\"btn\" type=\"image\" count=\"4\"><Image>btn.png</Image>"
      "<ImageStateRef>btn.states</ImageStateRef></ImageList>"
      "<ImageStates id=\"btn.states\"><State type=\"Normal\" index=\"0\"/>"
      "<State type=\"Hot\" index=\"1\"/><State type=\"Pressed\" index=\"2\"/>"
      "<State type=\"Disabled\" index=\"3\"/></ImageStates>"
      "<ImageList id=\"check\" type=\"image\" count=\"2\"><Image>check.png</Image>"
      "<ImageStateRef>check.states</ImageStateRef></ImageList>"
      "<ImageStates id=\"check.states\"><State type=\"Normal\" index=\"0\"/>"
      "<State type=\"Selected\" index=\"1\"/></ImageStates>"
      "<ImageList id=\"track\" type=\"image\"><Image>track.png</Image></ImageList>"
      "<ImageList id=\"fill\" type=\"image\"><Image>fill.png</Image></ImageList>"
      "<ImageList id=\"hthumb\" type=\"image\"><Image>hthumb.png</Image></ImageList>"
      "<ImageList id=\"vthumb\" type=\"image\"><Image>vthumb.png</Image></ImageList>"
      "<ImageList id=\"diag\" type=\"image\"><Image>diag.png</Image></ImageList>"
      "<ImageList id=\"wide\" type=\"image\"><Image>wide.png</Image></ImageList>"
      "<ImageList id=\"text\" type=\"text\" align=\"left\"><TextStateRef>text.colors</TextStateRef>"
      "<Font height=\"-14\" weight=\"700\" facename=\"Tahoma\"/></ImageList>"
      "<TextStates id=\"text.colors\"><State type=\"Normal\" color=\"#FFFFFF\"/></TextStates>";
  // Tests address controls by position. The rejected id.knob and id.bad take no index, so id.wide
  // is the thirteenth element here but control 10. Inserting a valid control anywhere but at the
  // end shifts the indexes after it.
  const std::string layouts =
      "<VXLayout id=\"main\" backgroundID=\"bg\" minsize.cx=\"200\" minsize.cy=\"100\" "
      "defsize.cx=\"360\" defsize.cy=\"200\">"
      "<Control type=\"button\" id=\"id.play\" x=\"40\" y=\"30\" cx=\"40\" cy=\"20\" backgroundID=\"btn\"/>"
      "<Control type=\"button\" id=\"id.stop\" x=\"40\" y=\"70\" cx=\"40\" cy=\"20\" backgroundID=\"btn\">"
      "<StateInfo>Disabled</StateInfo></Control>"
      "<Control type=\"checkbox\" id=\"id.mute\" x=\"110\" y=\"30\" cx=\"20\" cy=\"20\" backgroundID=\"check\"/>"
      "<Control type=\"checkbox\" id=\"id.repeat\" x=\"110\" y=\"70\" cx=\"20\" cy=\"20\" backgroundID=\"check\">"
      "<StateInfo>Selected</StateInfo></Control>"
      "<Control type=\"label\" id=\"id.title\" x=\"230\" y=\"30\" cx=\"120\" cy=\"20\" foregroundID=\"text\" "
      "text=\"Skin test\" hittestID=\"ht.caption\"/>"
      "<Control type=\"progress\" id=\"id.progress\" x=\"130\" y=\"110\" cx=\"200\" cy=\"12\" "
      "backgroundID=\"track\" foregroundID=\"fill\"/>"
      "<Control type=\"slider\" id=\"id.volume\" x=\"130\" y=\"150\" cx=\"200\" cy=\"20\" "
      "backgroundID=\"track\" foregroundID=\"hthumb\"/>"
      "<Control type=\"slider\" id=\"id.balance\" x=\"320\" y=\"120\" cx=\"40\" cy=\"120\" vertical=\"true\" "
      "image.mask=\"diag.png\" backgroundID=\"diag\" foregroundID=\"vthumb\"/>"
      "<Control type=\"button\" id=\"id.play\" x=\"40\" y=\"110\" cx=\"40\" cy=\"20\" backgroundID=\"btn\"/>"
      "<Control type=\"button\" id=\"id.close\" x=\"340\" y=\"15\" cx=\"20\" cy=\"20\" backgroundID=\"btn\">"
      "<AlignInfo left=\"parent\" right=\"parent\"/></Control>"
      "<Control type=\"knob\" id=\"id.knob\" x=\"10\" y=\"10\" cx=\"5\" cy=\"5\" backgroundID=\"btn\"/>"
      "<Control type=\"button\" id=\"id.bad\" x=\"10\" y=\"10\" cx=\"5\" cy=\"5\" backgroundID=\"btn\">"
      "<ResizeInfo type=\"middle\" parentType=\"left\"/></Control>"
      "<Control type=\"button\" id=\"id.wide\" x=\"20\" y=\"180\" cx=\"20\" cy=\"10\" foregroundID=\"wide\">"
      "<ResizeInfo type=\"right\" parentType=\"foreground\" size=\"4\"/></Control>"
      "<Control type=\"button\" id=\"id.hidden\" x=\"200\" y=\"180\" cx=\"20\" cy=\"20\" backgroundID=\"btn\">"
      "<StateInfo>Hidden</StateInfo></Control>"
      "</VXLayout>";

  // The vertical slider's track: a diagonal from the bottom-left to the
  // top-right on white, so the thumb climbs to the right as pos grows.
  TestImage diag = DiagonalTrack(40, 120, 2, kBlack, kWhite);

  SkinPackageBuilder b;
  // The file names must match the Image elements and the slider's image.mask. The 60 pixels of
  // wide.png against the 20 of id.wide's cx make a right edge anchored to the foreground differ
  // from the declared one.
  b.Skin(SkinXml(style, layouts))
      .Png("bg.png", TestImage(360, 200, Opaque(kBackRgb)))
      .Png("btn.png", SolidStrip(40, 20, 4, false,
                                 {Opaque(kButtonNormal), Opaque(kButtonHot), Opaque(kButtonPressed),
                                  Opaque(kButtonDisabled)}))
      .Png("check.png", SolidStrip(20, 20, 2, false, {Opaque(kCheckOff), Opaque(kCheckOn)}))
      .Png("track.png", TestImage(200, 12, Opaque(kTrackRgb)))
      .Png("fill.png", TestImage(200, 12, Opaque(kFillRgb)))
      .Png("hthumb.png", Thumb(200, 20, false, 10))
      .Png("vthumb.png", Thumb(40, 120, true, 10))
      .Png("diag.png", diag)
      .Png("wide.png", TestImage(60, 10, Opaque(kYellow & 0xFFFFFF)));
  return b;
}

}  // namespace ox::skintest
