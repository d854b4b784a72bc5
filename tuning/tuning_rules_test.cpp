/*
 * Pins down the wizard's rules with plain values, without a window, a player or a clip file. The
 * two comparison tests replay the events of a round in order, since each event changes what the
 * next question answers. The clip size test builds a header byte by byte, then cuts or damages it
 * to reach the failure paths.
 */
#include "tuning/tuning_rules.h"

#include "common/display/monitor_id.h"

#include <gtest/gtest.h>

namespace ox::tuning {
namespace {

// Left and top may be negative, as a monitor can lie to the left of the primary one or above it. A
// failing case prints its command line.
TEST(TuningCommandLine, TheTextAfterTheLastBlankIsTheRectangle) {
  struct Case {
    const wchar_t* line;
    std::optional<TargetRect> rect;
  } cases[] = {
      {L"\"C:\\Program Files\\Ostrel\\TQTuning.exe\" 10,20,300,400", TargetRect{10, 20, 300, 400}},
      {L"x -1280,-24,640,480", TargetRect{-1280, -24, 640, 480}},
      // No blank: the whole text is taken.
      {L"5,6,7,8", TargetRect{5, 6, 7, 8}},
      {L"", std::nullopt},
      {L"TQTuning.exe", std::nullopt},
      {L"a 1,2,3", std::nullopt},
      {L"a 1,2,3,4,5", std::nullopt},
      {L"a 1,2,,4", std::nullopt},
      {L"a 1,2,3,4x", std::nullopt},
      {L"a 1, 2,3,4", std::nullopt},  // the field after the last blank is "2,3,4"
      {L"a 1,2,3,4 ", std::nullopt},  // nothing after the last blank
      {L"a 99999999999,2,3,4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTargetRect(c.line), c.rect) << c.line;
}

TEST(TuningSettings, EachRendererWritesItsRow) {
  // The numbers stand for useVmr9, useVmr and useOverlay, so choosing VMR9 turns on the VMR flag
  // too.
  EXPECT_EQ(SettingsForRenderer(kRendererVmr9), (RendererSettings{1, 1, 0}));
  EXPECT_EQ(SettingsForRenderer(kRendererVmr), (RendererSettings{0, 1, 0}));
  EXPECT_EQ(SettingsForRenderer(kRendererDefault), (RendererSettings{0, 0, 0}));
  // The same format goes into LastTuningMonitor when the wizard finishes.
  EXPECT_EQ(FormatMonitorId(L"\\\\.\\DISPLAY1", 1024, 768, 32), L"\\\\.\\DISPLAY1;1024x768;32");
}

TEST(TuningPages, OrderAndMovesWithAndWithoutVmr9) {
  EXPECT_EQ(PagesAfterWelcome(false),
            (std::vector<PageKind>{PageKind::kFirstComparison, PageKind::kDone}));
  EXPECT_EQ(PagesAfterWelcome(true), (std::vector<PageKind>{PageKind::kFirstComparison,
                                                             PageKind::kSecondComparison,
                                                             PageKind::kDone}));
  // Without VMR9 the first comparison decides.
  NextMove m = NextFromComparison(PageKind::kFirstComparison, kRendererDefault, false);
  EXPECT_EQ(m.to, PageKind::kDone);
  // Also fails when chosen is empty. kRendererDefault is 0, yet it must count as a real choice.
  EXPECT_EQ(m.chosen, kRendererDefault);
  // With VMR9 the first choice meets VMR9 on the second comparison.
  m = NextFromComparison(PageKind::kFirstComparison, kRendererVmr, true);
  EXPECT_EQ(m.to, PageKind::kSecondComparison);
  // A value here would make the sheet store a renderer before the second comparison has been
  // answered.
  EXPECT_FALSE(m.chosen);
  EXPECT_EQ(m.left, kRendererVmr);
  EXPECT_EQ(m.right, kRendererVmr9);
  m = NextFromComparison(PageKind::kSecondComparison, kRendererVmr9, true);
  EXPECT_EQ(m.to, PageKind::kDone);
  EXPECT_EQ(m.chosen, kRendererVmr9);
  EXPECT_EQ(BackFrom(PageKind::kFirstComparison, true), PageKind::kWelcome);
  EXPECT_EQ(BackFrom(PageKind::kSecondComparison, true), PageKind::kFirstComparison);
  EXPECT_EQ(BackFrom(PageKind::kDone, true), PageKind::kSecondComparison);
  // The way back must skip the second comparison when it was not added.
  EXPECT_EQ(BackFrom(PageKind::kDone, false), PageKind::kFirstComparison);
}

TEST(TuningPreview, PlayStateNames) {
  EXPECT_STREQ(PlayStateName(1), L"Idle");
  EXPECT_STREQ(PlayStateName(4), L"Streaming");
  EXPECT_STREQ(PlayStateName(8), L"Ready");
  // 0 and 9 lie just outside the table of names and must not index it.
  EXPECT_STREQ(PlayStateName(0), L"???");
  EXPECT_STREQ(PlayStateName(9), L"???");
}

TEST(TuningComparison, BothStartTogetherOnceNeitherWaits) {
  ComparisonSides s;
  // Starting is not Ready, so the side stays at 0 and nothing needs posting.
  EXPECT_EQ(s.OnPlayState(0, kPlayStateStarting), ComparisonSides::kNone);
  EXPECT_EQ(s.OnPlayState(0, kPlayStateReady), ComparisonSides::kReadyOrFailed);
  EXPECT_TRUE(s.SidesToStart().empty());  // the right side still opens
  EXPECT_EQ(s.OnPlayState(1, kPlayStateReady), ComparisonSides::kReadyOrFailed);
  EXPECT_EQ(s.SidesToStart(), (std::vector<int>{0, 1}));
  // The clips loop together: the first end waits for the second.
  EXPECT_EQ(s.OnError(0, kClipEnded), ComparisonSides::kEnded);
  // The states are {0, 1} here: a restart would cut off the side still playing.
  EXPECT_FALSE(s.ShouldRestart());
  EXPECT_EQ(s.OnError(1, kClipEnded), ComparisonSides::kEnded);
  EXPECT_TRUE(s.ShouldRestart());
}

TEST(TuningComparison, AFailedSideStaysStillAndTheOtherPlays) {
  ComparisonSides s;
  EXPECT_EQ(s.OnError(0, static_cast<int32_t>(0x80040256)), ComparisonSides::kReadyOrFailed);
  EXPECT_EQ(s.State(0), -1);
  // The left side has failed but the right one still waits, {-1, 0}, so nothing starts yet.
  EXPECT_TRUE(s.SidesToStart().empty());
  s.OnPlayState(1, kPlayStateReady);
  EXPECT_EQ(s.SidesToStart(), (std::vector<int>{1}));
  s.OnError(1, kClipEnded);
  EXPECT_TRUE(s.ShouldRestart());
}

TEST(TuningTestGraph, ResultCodes) {
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kNone, 0), 0);
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kNoClip, 0), 91);
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kNoVmr9, 0), 93);
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kNoDecoder, 0), 10);
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kCallFailed, static_cast<int32_t>(0x80040295)), 11);
  // Any failed call with another HRESULT gives the general code 1.
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kCallFailed, static_cast<int32_t>(0x80004005)), 1);
  EXPECT_EQ(TestGraphResult(TestGraphFailure::kUnexpected, 0), 90);
}

}  // namespace
// Sizes are rounded down: 200 * 16 / 9 is 355.5 and 300 * 9 / 16 is 168.75. The negative width
// becomes 0 first, which brings the height to 0 as well.
TEST(TuningPreview, FitsTheAreaAtThePicturesAspect) {
  const struct {
    int w, h, ax, ay, width, height;
  } cases[] = {
      {400, 200, 16, 9, 355, 200},  // as tall as the area
      {300, 300, 16, 9, 300, 168},  // too narrow: narrowed and lowered
      {320, 240, 4, 3, 320, 240},   // exactly
      {320, 240, 0, 0, 320, 240},   // no ratio known
      {-5, 100, 4, 3, 0, 0},        // no room
  };
  for (const auto& c : cases) {
    PreviewSize s = FitPreview(c.w, c.h, c.ax, c.ay);
    EXPECT_EQ(s.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.height) << c.w << "x" << c.h;
  }
}

// A header object holding objects, the file properties among them, with
// the file size at its place; cut short, or without the header, no size.
TEST(TuningRulesTest, TheDeclaredFileSizeOfAClip) {
  // Appends a number lowest byte first, the order in which the function reads it back.
  auto le = [](std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const uint8_t header[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const uint8_t fileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  // Standing before the file properties, this object makes the function step over one. Its size
  // field is filled in below.
  std::vector<uint8_t> other(40, 0x11);  // an object of another kind first
  std::vector<uint8_t> props(fileProperties, fileProperties + 16);
  le(props, 104, 8);
  // Pads to offset 40, where the file size is expected: 16 bytes of GUID, 8 of size and 16 of file
  // id.
  props.resize(40, 0x22);   // the file id
  le(props, 1234567, 8);    // the file size
  props.resize(104, 0);
  std::vector<uint8_t> clip(header, header + 16);
  // 30 + 40 + 104 declares 174 bytes, so the 50 bytes added at the end lie outside the header.
  le(clip, 30 + other.size() + props.size(), 8);
  le(clip, 2, 4);
  clip.push_back(1);
  clip.push_back(2);
  // Replaces the 0x11 filler in bytes 16 to 23 with the size 40. Left as it was, it would be read
  // as a huge size and end the search with -1.
  other[16] = 40;
  for (int i = 17; i < 24; ++i) other[i] = 0;
  clip.insert(clip.end(), other.begin(), other.end());
  clip.insert(clip.end(), props.begin(), props.end());
  clip.resize(clip.size() + 50, 0x36);  // the data object's start

  EXPECT_EQ(DeclaredClipSize(clip), 1234567);
  // Cut before the size is read; no header; an object size that runs past.
  EXPECT_EQ(DeclaredClipSize(std::span<const uint8_t>(clip).first(30 + 40 + 44)), -1);
  std::vector<uint8_t> noHeader = clip;
  noHeader[0] ^= 0xFF;
  EXPECT_EQ(DeclaredClipSize(noHeader), -1);
  std::vector<uint8_t> broken = clip;
  // Turns the first object's size from 40 into 0xFFFF, more than the bytes that are left.
  broken[30 + 16] = 0xFF;
  broken[30 + 17] = 0xFF;
  EXPECT_EQ(DeclaredClipSize(broken), -1);
  // The length test comes before the compare, so an empty span's data is not read.
  EXPECT_EQ(DeclaredClipSize({}), -1);
}

}  // namespace ox::tuning
