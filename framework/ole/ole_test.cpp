#include "framework/ole/ole.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ox {
namespace {

// ---- Two windows of this process and a scripted mouse ----------------------

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class Window {
 public:
  Window(int x, int y) {
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = PlainProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OxOleTestWindow";
      return RegisterClassW(&wc);
    }();
    // On top: the desktop is shared with other programs, whose windows
    // must not come between the cursor and these.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, MAKEINTATOM(atom), L"", WS_POPUP | WS_VISIBLE, x, y, 200, 150,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~Window() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  POINT ScreenPoint(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(hwnd_, &p);
    return p;
  }

 private:
  HWND hwnd_;
};

void SetButtons(bool left, bool right) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_LBUTTON] = left ? 0x80 : 0;
  keys[VK_RBUTTON] = right ? 0x80 : 0;
  SetKeyboardState(keys);
}

// Steps run on the ticks of a thread timer, so that they run inside the
// system's drag loop (the drop or the cancel ends it). A step answers false to be asked again on
// the next tick (it waits for something the loop must do first). After the last step, or once the
// time limit passed, Escape is posted on every tick, so that no drag outlives its script.
class MouseScript {
 public:
  using Step = std::function<bool()>;
  MouseScript(HWND escapeTo, std::vector<Step> steps, DWORD timeLimitMs = 5000)
      : escapeTo_(escapeTo), steps_(std::move(steps)), limit_(timeLimitMs) {
    current_ = this;
    started_ = GetTickCount();
    timer_ = SetTimer(nullptr, 0, 30, &MouseScript::Tick);
  }
  ~MouseScript() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
    SetButtons(false, false);
  }
  bool finished() const { return next_ == steps_.size(); }

  // A step that does something once.
  static Step Do(std::function<void()> fn) {
    return [fn = std::move(fn)] {
      fn();
      return true;
    };
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    MouseScript* s = current_;
    if (!s) return;
    if (GetTickCount() - s->started_ >= s->limit_) {
      PostMessageW(s->escapeTo_, WM_KEYDOWN, VK_ESCAPE, 0);
    } else if (s->next_ < s->steps_.size() && s->steps_[s->next_]()) {
      ++s->next_;
    }
  }
  static inline MouseScript* current_ = nullptr;
  HWND escapeTo_;
  std::vector<Step> steps_;
  DWORD limit_;
  DWORD started_ = 0;
  size_t next_ = 0;
  UINT_PTR timer_ = 0;
};

// A drop target that records what reaches it and accepts a move.
class RecordingTarget : public COleDropTarget {
 public:
  DWORD OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, POINT point) override {
    events.push_back(L"enter");
    enterPoint = point;
    enterWindow = window->m_hWnd;
    if (auto t = data->GetText()) text = *t;
    return DROPEFFECT_MOVE;
  }
  DWORD OnDragOver(CWnd*, COleDataObject*, DWORD, POINT point) override {
    if (events.back() != L"over") events.push_back(L"over");
    overPoints.push_back(point);
    return DROPEFFECT_MOVE;
  }
  void OnDragLeave(CWnd*) override { events.push_back(L"leave"); }
  BOOL OnDrop(CWnd*, COleDataObject* data, DWORD effect, POINT point) override {
    events.push_back(L"drop");
    dropPoint = point;
    dropEffect = effect;
    if (auto bytes = data->GetBytes(privateFormat)) privateBytes = *bytes;
    return TRUE;
  }
  CLIPFORMAT privateFormat = 0;
  std::vector<std::wstring> events;
  std::wstring text;
  HWND enterWindow = nullptr;
  POINT enterPoint = {}, dropPoint = {};
  std::vector<POINT> overPoints;
  DWORD dropEffect = 0;
  std::vector<uint8_t> privateBytes;
};

class CountingSource : public COleDropSource {
 public:
  HRESULT QueryContinueDrag(BOOL escape, DWORD keyState) override {
    HRESULT hr = COleDropSource::QueryContinueDrag(escape, keyState);
    answers.push_back(hr);
    return hr;
  }
  std::vector<HRESULT> answers;
};

class OleDragDropTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(ole_.result()));
    CWnd targetWindow(b_.hwnd());
    ASSERT_TRUE(target_.Register(&targetWindow));
    target_.privateFormat = privateFormat_;
    std::wstring text = L"channel 7";
    source_.CacheGlobalData(CF_UNICODETEXT,
                            CopyToGlobal(text.c_str(), (text.size() + 1) * sizeof(wchar_t)));
    const uint8_t priv[] = {1, 2, 3, 250};
    source_.CacheGlobalData(privateFormat_, CopyToGlobal(priv, sizeof priv));
    POINT start = a_.ScreenPoint(20, 20);
    SetCursorPos(start.x, start.y);
    SetButtons(true, false);
  }
  void TearDown() override { SetButtons(false, false); }

  OleInit ole_;
  CLIPFORMAT privateFormat_ =
      static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"OxOleTestPrivate"));
  Window a_{40, 40};
  Window b_{360, 40};
  RecordingTarget target_;
  COleDataSource source_;
  CountingSource dropSource_;
};

// The real path: OLE's DoDragDrop loop follows the (scripted) cursor from
// window A to window B, where the registered target gets the data and the
// positions in B's client coordinates, and the drop ends the loop.
TEST_F(OleDragDropTest, DragsFromOneWindowAndDropsOnAnother) {
  POINT over1 = b_.ScreenPoint(30, 40), over2 = b_.ScreenPoint(70, 90);
  auto overAt = [&](int x, int y) {
    return [&, x, y] {
      return !target_.overPoints.empty() && target_.overPoints.back().x == x &&
             target_.overPoints.back().y == y;
    };
  };
  // The cursor is the shared desktop's: another program's input may move
  // it meanwhile, so each move is made again until the loop has seen it,
  // and the drop comes with the cursor put back where it must be.
  auto moveTo = [&](POINT to, int x, int y) {
    return [&, to, x, y] {
      SetCursorPos(to.x, to.y);
      return overAt(x, y)();
    };
  };
  MouseScript script(a_.hwnd(),
                     {
                         moveTo(over1, 30, 40),
                         moveTo(over2, 70, 90),
                         MouseScript::Do([&] {
                           SetCursorPos(over2.x, over2.y);
                           SetButtons(false, false);
                         }),
                     },
                     20000);
  DWORD effect = source_.DoDragDrop(DROPEFFECT_MOVE | DROPEFFECT_COPY, nullptr, &dropSource_);

  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_TRUE(script.finished());
  ASSERT_GE(target_.events.size(), 3u);
  EXPECT_EQ(target_.events.front(), L"enter");
  EXPECT_EQ(target_.events.back(), L"drop");
  EXPECT_EQ(target_.enterWindow, b_.hwnd());
  EXPECT_EQ(target_.enterPoint.x, 30);
  EXPECT_EQ(target_.enterPoint.y, 40);
  EXPECT_EQ(target_.dropPoint.x, 70);
  EXPECT_EQ(target_.dropPoint.y, 90);
  EXPECT_EQ(target_.dropEffect, static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_EQ(target_.text, L"channel 7");
  EXPECT_EQ(target_.privateBytes, (std::vector<uint8_t>{1, 2, 3, 250}));
  ASSERT_FALSE(dropSource_.answers.empty());
  EXPECT_EQ(dropSource_.answers.back(), DRAGDROP_S_DROP);
}

// Escape or the other button during the drag cancels it: no drop, the
// target is left.
TEST_F(OleDragDropTest, EscapeOrTheOtherButtonCancelsTheDrag) {
  struct Case {
    const char* name;
    std::function<void(HWND)> cancel;
  } cases[] = {
      {"escape", [](HWND w) { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"right button", [](HWND) { SetButtons(true, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_.events.clear();
    target_.overPoints.clear();
    dropSource_.answers.clear();
    POINT start = a_.ScreenPoint(20, 20), over = b_.ScreenPoint(30, 40);
    SetCursorPos(start.x, start.y);
    SetButtons(true, false);
    MouseScript script(a_.hwnd(), {
                                      MouseScript::Do([&] { SetCursorPos(over.x, over.y); }),
                                      [&] { return !target_.overPoints.empty(); },
                                      MouseScript::Do([&] { c.cancel(a_.hwnd()); }),
                                  });
    DWORD effect = source_.DoDragDrop(DROPEFFECT_MOVE, nullptr, &dropSource_);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_FALSE(target_.events.empty());
    EXPECT_EQ(target_.events.front(), L"enter");
    EXPECT_EQ(target_.events.back(), L"leave");
    EXPECT_EQ(dropSource_.answers.back(), DRAGDROP_S_CANCEL);
  }
}

// Releasing the button before the pointer left the start rectangle (and
// before the drag delay) never starts OLE's loop.
TEST_F(OleDragDropTest, ReleaseBeforeTheDragStartedCancels) {
  dropSource_.dragDelayMs = 5000;
  PostMessageW(a_.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  DWORD started = GetTickCount();
  EXPECT_EQ(source_.DoDragDrop(DROPEFFECT_MOVE, nullptr, &dropSource_),
            static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_LT(GetTickCount() - started, 2000u);
  EXPECT_TRUE(dropSource_.answers.empty());
  EXPECT_TRUE(target_.events.empty());
}

TEST(OleDropSourceTest, ContinueDropOrCancel) {
  struct Case {
    bool started;
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  } cases[] = {
      {true, FALSE, MK_LBUTTON, S_OK},
      {true, FALSE, 0, DRAGDROP_S_DROP},
      {false, FALSE, 0, DRAGDROP_S_CANCEL},
      {true, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {true, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
      {true, FALSE, MK_RBUTTON, DRAGDROP_S_CANCEL},
  };
  for (const Case& c : cases) {
    COleDropSource source;
    source.dragStarted = c.started;
    EXPECT_EQ(source.GetDropSource()->QueryContinueDrag(c.escape, c.keys), c.expected)
        << c.started << " " << c.escape << " " << c.keys;
  }
}

// ---- The data source's cache -----------------------------------------------

FORMATETC Hglobal(CLIPFORMAT cf) {
  return FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

TEST(OleDataSourceTest, ReadersGetTheirOwnCopies) {
  OleInit ole;
  COleDataSource source;
  const char bytes[] = "abc";
  source.CacheGlobalData(CF_TEXT, CopyToGlobal(bytes, sizeof bytes));
  ComPtr<IDataObject> data = source.GetDataObject();

  FORMATETC f = Hglobal(CF_TEXT);
  EXPECT_EQ(data->QueryGetData(&f), S_OK);
  StgMedium m1, m2;
  ASSERT_EQ(data->GetData(&f, m1.Put()), S_OK);
  ASSERT_EQ(data->GetData(&f, m2.Put()), S_OK);
  EXPECT_NE(m1.Get().hGlobal, m2.Get().hGlobal);
  EXPECT_EQ(BytesOfGlobal(m1.Get().hGlobal), std::vector<uint8_t>(bytes, bytes + sizeof bytes));

  FORMATETC missing = Hglobal(CF_UNICODETEXT);
  EXPECT_EQ(data->QueryGetData(&missing), DV_E_FORMATETC);
  FORMATETC wrongMedium = f;
  wrongMedium.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->QueryGetData(&wrongMedium), DV_E_FORMATETC);

  // A stream is lent: the reader's release gives back the data object's
  // reference, the stream stays with the cache.
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
  STGMEDIUM sm = {};
  sm.tymed = TYMED_ISTREAM;
  sm.pstm = ComPtr<IStream>(stream).Detach();
  CLIPFORMAT streamFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"OxOleStream"));
  source.CacheData(streamFormat, &sm);
  ULONG dataRefs = RefCountOf(data.Get());
  {
    FORMATETC sf{streamFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    StgMedium lent;
    ASSERT_EQ(data->GetData(&sf, lent.Put()), S_OK);
    EXPECT_EQ(lent.Get().pstm, stream.Get());
    EXPECT_EQ(RefCountOf(data.Get()), dataRefs + 1);
  }
  EXPECT_EQ(RefCountOf(data.Get()), dataRefs);
  EXPECT_EQ(RefCountOf(stream.Get()), 2u);  // ours and the cache's

  ComPtr<IEnumFORMATETC> formats;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.Put()), S_OK);
  FORMATETC got[4];
  ULONG n = 0;
  formats->Next(4, got, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(got[0].cfFormat, CF_TEXT);
  EXPECT_EQ(got[1].cfFormat, streamFormat);
}

// The plain source refuses SetData; the Ex source keeps what it is given,
// owned when handed over and copied when the caller keeps its medium.
TEST(OleDataSourceTest, SetDataIsCachedOnlyByTheExSource) {
  OleInit ole;
  CLIPFORMAT cf = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"DragImageBits"));
  FORMATETC f = Hglobal(cf);
  const uint8_t image[] = {9, 8, 7};

  COleDataSource plain;
  STGMEDIUM m = {TYMED_HGLOBAL, {}, nullptr};
  m.hGlobal = CopyToGlobal(image, sizeof image);
  EXPECT_EQ(plain.GetDataObject()->SetData(&f, &m, TRUE), DV_E_FORMATETC);
  ReleaseStgMedium(&m);

  for (BOOL release : {TRUE, FALSE}) {
    COleDataSourceEx ex;
    STGMEDIUM given = {TYMED_HGLOBAL, {}, nullptr};
    given.hGlobal = CopyToGlobal(image, sizeof image);
    EXPECT_EQ(ex.GetDataObject()->SetData(&f, &given, release), S_OK);
    if (!release) ReleaseStgMedium(&given);  // the source made its own copy
    COleDataObject reader(ex.GetDataObject().Get());
    EXPECT_TRUE(reader.IsDataAvailable(cf));
    EXPECT_EQ(reader.GetBytes(cf), std::vector<uint8_t>(image, image + 3)) << release;
  }
}

// OLE may hold the data object after its owner is gone: it then refuses
// every call instead of reaching freed memory.
TEST(OleDataSourceTest, DataObjectOutlivingItsSourceAnswersUnexpected) {
  OleInit ole;
  ComPtr<IDataObject> kept;
  {
    COleDataSource source;
    source.CacheGlobalData(CF_TEXT, CopyToGlobal("x", 2));
    kept = source.GetDataObject();
  }
  FORMATETC f = Hglobal(CF_TEXT);
  EXPECT_EQ(kept->QueryGetData(&f), E_UNEXPECTED);
  EXPECT_EQ(RefCountOf(kept.Get()), 1u);
}

}  // namespace
}  // namespace ox
