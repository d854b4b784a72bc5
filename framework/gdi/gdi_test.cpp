// GDI objects and device contexts: what each owns is freed with it (and
// only that), selections are undone, drawing reaches the bitmap.
#include "framework/gdi/gdi.h"

#include <gtest/gtest.h>

#include <utility>

namespace ox {
namespace {

TEST(GdiTest, ObjectsFreeWhatTheyOwnAndOnlyThat) {
  HBRUSH brush;
  HFONT font;
  HRGN region, kept;
  {
    CBrush b(RGB(1, 2, 3));
    CFont f;
    ASSERT_TRUE(f.CreatePointFont(90, L"Tahoma", nullptr, true));
    LOGFONTW lf = {};
    ASSERT_TRUE(f.GetLogFont(&lf));
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    CRgn r, given;
    ASSERT_TRUE(r.CreateRectRgn(0, 0, 10, 10));
    ASSERT_TRUE(given.CreateRectRgn(0, 0, 5, 5));
    brush = b;
    font = f;
    region = r;
    kept = given.Detach();  // as SetWindowRgn takes it
    CBrush wrapper(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    CBrush moved = std::move(b);
    EXPECT_EQ(b.m_hObject, nullptr);
    EXPECT_EQ(moved.m_hObject, brush);
  }
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(font), 0u);
  EXPECT_EQ(GetObjectType(region), 0u);
  EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_REGION));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  DeleteObject(kept);
}

// A kept context (a window's off-screen image) is deleted when its size
// changes and made again in the same object.
TEST(GdiTest, AContextDeletedNowCanBeMadeAgain) {
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  EXPECT_FALSE(memory.CreateCompatibleDC(nullptr));  // it holds one
  const HDC first = memory;
  memory.DeleteDC();
  EXPECT_EQ(memory.m_hDC, nullptr);
  EXPECT_EQ(GetObjectType(first), 0u);
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));

  CClientDC screen(nullptr);
  ASSERT_NE(screen.m_hDC, nullptr);
  screen.DeleteDC();  // released, not deleted
  EXPECT_EQ(screen.m_hDC, nullptr);
  CDC borrowed(memory.m_hDC);
  borrowed.DeleteDC();  // a wrapper only forgets it
  EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
}

TEST(GdiTest, DrawingIntoAMemoryBitmap) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  void* bits = nullptr;
  ASSERT_TRUE(bitmap.CreateDIBSection32(20, 10, &bits));
  EXPECT_EQ(bitmap.GetSize().cx, 20);
  EXPECT_EQ(bitmap.GetSize().cy, 10);
  HGDIOBJ original = GetCurrentObject(dc, OBJ_BITMAP);
  {
    CSelectObject select(dc, bitmap);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap.m_hObject);
    dc.FillSolidRect({0, 0, 20, 10}, RGB(10, 20, 30));
    dc.Draw3dRect({2, 2, 12, 8}, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 0, 0));    // top-left edge
    EXPECT_EQ(dc.GetPixel(11, 5), RGB(0, 0, 255));   // right edge
    EXPECT_EQ(dc.GetPixel(5, 7), RGB(0, 0, 255));    // bottom edge
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(10, 20, 30));   // inside untouched
  }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), original);

  CRgn a, b;
  ASSERT_TRUE(a.CreateRectRgn(0, 0, 10, 10));
  ASSERT_TRUE(b.CreateEllipticRgn(5, 5, 25, 25));
  EXPECT_EQ(a.CombineRgn(a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(a.PtInRegion({1, 1}));
  EXPECT_TRUE(a.PtInRegion({15, 15}));
  EXPECT_FALSE(a.PtInRegion({24, 6}));
}

}  // namespace
}  // namespace ox
