// Drag and drop of skin controls (Wine, null driver): the start of a drag
// through the drag-image seam, the drop source's rules, the data object,
// and the drop target's forwarding in the target window's coordinates.
// The drag between two windows by real mouse input runs on a virtual
// display (OnScreen test in window_screen_test.cpp).
#include "core/skin/window/drag_drop.h"

#include <gtest/gtest.h>

#include "core/skin/window/testing/window_fixture.h"
#include "core/skin/window/vx_window.h"

namespace ox {
namespace {

using namespace skintest;

// The drag-image helper as a test sees it: records the image, refuses it
// when told; owns (deletes) an accepted bitmap like the system's.
class FakeDragHelper : public ComObject<FakeDragHelper, IDragSourceHelper> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FakeDragHelper, IDragSourceHelper>(IID_IDragSourceHelper)};
  explicit FakeDragHelper(bool refuse) : refuse_(refuse) {}
  ~FakeDragHelper() override {
    if (kept_) DeleteObject(kept_);
  }
  HRESULT STDMETHODCALLTYPE InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override {
    images.push_back(*image);
    if (refuse_) return E_FAIL;
    // The helper stores its private format in the data object.
    FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"DragImageBits")), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m = {};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = CopyToGlobal("bits", 4);
    stored = data->SetData(&f, &m, TRUE);
    kept_ = image->hbmpDragImage;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InitializeFromWindow(HWND, POINT*, IDataObject*) override { return E_NOTIMPL; }

  std::vector<SHDRAGIMAGE> images;
  HRESULT stored = E_FAIL;

 private:
  bool refuse_;
  HBITMAP kept_ = nullptr;
};


class DragDropTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    MakeFrame();
    ASSERT_TRUE(window_.Create(&theme_, L"panel", WS_VISIBLE, &frame_, 0xE840));
    window_.MoveWindow(0, 0, 360, 200);
    previous_ = SetDragImageHelperFactory([this](ComPtr<IDragSourceHelper>* out) {
      ++helpersMade_;
      if (!helper_) return E_NOINTERFACE;
      *out = RetainCom<IDragSourceHelper>(helper_.Get());
      return S_OK;
    });
  }
  void TearDown() override {
    SetDragImageHelperFactory(previous_);
    WindowTestBase::TearDown();
  }

  RecordingDragWindow window_;
  CVXDropSource source_;
  ComPtr<FakeDragHelper> helper_;
  int helpersMade_ = 0;
  DragImageHelperFactory previous_;
};

TEST_F(DragDropTest, WithoutADragSourceNoDragStartsAndTheButtonDoesNotFire) {
  frame_.Handle(Id(u"id.play"));
  helper_ = make_com<FakeDragHelper>(false);
  const POINT on = Centre(window_.GetControlAt(0));
  window_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(on));
  window_.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, At({200, 80}));  // off the button: a drag
  window_.PostMessage(WM_LBUTTONUP, 0, At({200, 80}));
  Pump();
  EXPECT_TRUE(frame_.commands.empty());
  EXPECT_EQ(helpersMade_, 0);
  EXPECT_EQ(window_.GetControlAt(0)->state & skin::kStateBaseMask, 0u);
}

TEST_F(DragDropTest, TheDragStartsThroughTheImageHelper) {
  window_.dataSource.dragSource = &source_;
  // No helper: no drag.
  EXPECT_FALSE(window_.BeginControlDrag(1));
  EXPECT_EQ(helpersMade_, 1);
  EXPECT_EQ(source_.sourceIndex, 1);

  // A helper that refuses the picture: no drag.
  helper_ = make_com<FakeDragHelper>(true);
  EXPECT_FALSE(window_.BeginControlDrag(0));
  ASSERT_EQ(helper_->images.size(), 1u);
  EXPECT_EQ(GetObjectType(helper_->images[0].hbmpDragImage), 0u);  // freed

  // One that takes it: the picture of the control, the cursor at its
  // top-left corner, the window colour as the key; then the drag runs
  // (no button is down here, so nothing is dropped).
  helper_ = make_com<FakeDragHelper>(false);
  EXPECT_FALSE(window_.BeginControlDrag(5));
  ASSERT_EQ(helper_->images.size(), 1u);
  const SHDRAGIMAGE& image = helper_->images[0];
  EXPECT_EQ(image.sizeDragImage.cx, 80);
  EXPECT_EQ(image.sizeDragImage.cy, 40);
  EXPECT_EQ(image.ptOffset.x, 0);
  EXPECT_EQ(image.ptOffset.y, 0);
  EXPECT_EQ(image.crColorKey, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(helper_->stored, S_OK);  // kept by the data source
  EXPECT_EQ(source_.sourceWindow, &window_);
  EXPECT_EQ(source_.sourceIndex, 5);

  EXPECT_FALSE(window_.BeginControlDrag(99));
  EXPECT_FALSE(window_.dataSource.DragControlImage(nullptr));

  // The picture is handed over: freed on every way out without a drag.
  helper_.Reset();
  HDC screen = GetDC(nullptr);
  HBITMAP picture = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(window_.dataSource.DragControlImage(picture), 0u);
  EXPECT_EQ(GetObjectType(picture), 0u);
}

TEST_F(DragDropTest, TheDataObjectKeepsFormatsItIsGiven) {
  ComPtr<IDataObject> data = window_.dataSource.GetDataObject();
  FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"DragContext")), nullptr,
                 DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_NE(data->QueryGetData(&f), S_OK);
  STGMEDIUM m = {};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = CopyToGlobal("ctx", 3);
  ASSERT_EQ(data->SetData(&f, &m, TRUE), S_OK);
  EXPECT_EQ(data->QueryGetData(&f), S_OK);
  COleDataObject reader(data.Get());
  EXPECT_EQ(reader.GetBytes(f.cfFormat), (std::vector<uint8_t>{'c', 't', 'x'}));
}

TEST_F(DragDropTest, DropSourceCancelsOnEscapeTheOtherButtonOrAnEarlyRelease) {
  struct Case {
    const char* name;
    bool started;
    BOOL escape;
    DWORD keys;
    HRESULT result;
  } cases[] = {
      {"holding", true, FALSE, MK_LBUTTON, S_OK},
      {"released", true, FALSE, 0, DRAGDROP_S_DROP},
      {"released before the start", false, FALSE, 0, DRAGDROP_S_CANCEL},
      {"escape", true, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {"right button", true, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_.dragStarted = c.started;
    EXPECT_EQ(source_.QueryContinueDrag(c.escape, c.keys), c.result);
    EXPECT_EQ(source_.lastEscape, c.escape);
    EXPECT_EQ(source_.lastKeyState, c.keys);
  }
}

// The target may be registered on another window than the one deciding:
// positions reach that one in its own client coordinates.
TEST_F(DragDropTest, DropPositionsAreInTheTargetWindowsCoordinates) {
  RecordingDragWindow other;
  ASSERT_TRUE(other.Create(&theme_, L"panel", WS_VISIBLE, &frame_, 0xE841));
  other.MoveWindow(100, 50, 200, 100);
  window_.dataSource.dragSource = &source_;
  source_.sourceWindow = &window_;
  source_.sourceIndex = 2;
  CVXDropTarget& target = window_.dropTarget;
  COleDataObject data(window_.dataSource.GetDataObject().Get());
  // Not linked yet: nothing.
  EXPECT_EQ(target.OnDragOver(&window_, &data, 0, {150, 80}), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_FALSE(target.OnDrop(&window_, &data, DROPEFFECT_MOVE, {150, 80}));
  target.dragSource = &source_;
  target.targetWindow = &other;
  EXPECT_EQ(target.OnDragOver(&window_, &data, 0, {150, 80}), static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_TRUE(target.OnDrop(&window_, &data, DROPEFFECT_MOVE, {160, 90}));
  ASSERT_EQ(other.overs.size(), 1u);
  EXPECT_EQ(other.overs[0].x, 50);
  EXPECT_EQ(other.overs[0].y, 30);
  ASSERT_EQ(other.drops.size(), 1u);
  EXPECT_EQ(other.drops[0].source, &window_);
  EXPECT_EQ(other.drops[0].index, 2);
  EXPECT_EQ(other.drops[0].at.x, 60);
  EXPECT_EQ(other.drops[0].at.y, 40);
  // A window that is gone: nothing.
  CWnd gone(reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(target.OnDragOver(&gone, &data, 0, {1, 1}), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(target.Register(&window_));  // revoked with the window
}

}  // namespace
}  // namespace ox
