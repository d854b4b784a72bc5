// The clip file player over a graph of the test's own, which records every
// call the player makes.
#include "core/playback/clipplayer/file_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/playback/testing/message_pump.h"
#include "core/system/system.h"

namespace ox {
namespace {

// The script and the record of a FakeGraph: a test sets the answers here and reads the calls back.
// It is kept apart from the graph so that it can still be read once the player has dropped the
// graph.
struct GraphLog {
  std::vector<std::string> calls;
  // Only the mixing renderer can be made to fail; the default one succeeds whatever is set here.
  HRESULT vmr9 = S_OK;
  HRESULT render = S_OK;
  HRESULT image = S_OK;
  LONGLONG duration = 600000000;  // 60 s
  DWORD caps = 0x21 | 0x2;
  OAFilterState state = State_Stopped;
  // When false, Pause still returns S_OK but state stays as it was, like a graph that never
  // finishes the change.
  bool pauseWorks = true;
  // Codes that GetEvent hands out from the front, one for each call.
  std::vector<long> events;
  std::vector<uint8_t> dib;
  int closed = 0;
  HWND owner = nullptr;
  RECT rect{};

  // Compares whole entries, so "free 1" is not found in "free 11".
  bool Has(const std::string& call) const {
    for (auto& c : calls) {
      if (c == call) return true;
    }
    return false;
  }
};

// Narrows each wide character to one char, so the paths and strings compared in these tests must
// be plain ASCII.
std::string Utf8(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Holds nothing but the pointer to the log. Graphs made one after another therefore write to the
// same record, and a test that reopens the player sees the calls of both.
class FakeGraph : public IClipGraph {
 public:
  explicit FakeGraph(GraphLog* log) : log_(log) {}
  HRESULT AddVideoRenderer(bool vmr9) override {
    log_->calls.push_back(vmr9 ? "renderer vmr9" : "renderer default");
    return vmr9 ? log_->vmr9 : S_OK;
  }
  HRESULT RenderFile(const std::wstring& path) override {
    log_->calls.push_back("render " + Utf8(path));
    return log_->render;
  }
  HRESULT GetDuration(LONGLONG* d) override {
    *d = log_->duration;
    return S_OK;
  }
  HRESULT GetCapabilities(DWORD* c) override {
    *c = log_->caps;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* p) override {
    *p = 123450000;
    return S_OK;
  }
  // Written as current/flags, then stop/flags. A null pointer shows as -1, which tells "leave this
  // position alone" from a real position of 0.
  HRESULT SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
    std::ostringstream s;
    s << "positions " << (cur ? *cur : -1) << "/" << cf << " " << (stop ? *stop : -1) << "/" << sf;
    log_->calls.push_back(s.str());
    return S_OK;
  }
  HRESULT Run() override {
    log_->calls.push_back("run");
    log_->state = State_Running;
    return S_OK;
  }
  // The call is recorded and succeeds even when the state does not change, so only GetState can
  // show the player that the pause did not happen.
  HRESULT Pause() override {
    log_->calls.push_back("pause");
    if (log_->pauseWorks) log_->state = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    log_->calls.push_back("stop");
    log_->state = State_Stopped;
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* s) override {
    *s = log_->state;
    return S_OK;
  }
  HRESULT GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2) override {
    // E_ABORT is the platform's answer for an empty queue and is what ends the player's loop.
    if (log_->events.empty()) return E_ABORT;
    *code = log_->events.front();
    // The code leaves the queue before it is handled, so handling that asks for events again
    // cannot get the same one twice.
    log_->events.erase(log_->events.begin());
    if (*code == EC_OLE_EVENT) {
      // Two strings, as a script command in the stream gives them; freed
      // by FreeEventParams as the platform's graph frees them.
      *p1 = reinterpret_cast<LONG_PTR>(SysAllocString(L"URL"));
      *p2 = reinterpret_cast<LONG_PTR>(SysAllocString(L"http://example.com/next"));
      return S_OK;
    }
    *p1 = 11;
    *p2 = 22;
    return S_OK;
  }
  // The call is logged under the event's code, which lets a callback find out whether its
  // parameters are already gone. Only the OLE event owns strings; the 11 and 22 of the others are
  // plain numbers and must not be freed.
  void FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) override {
    log_->calls.push_back("free " + std::to_string(code));
    if (code == EC_OLE_EVENT) {
      SysFreeString(reinterpret_cast<BSTR>(p1));
      SysFreeString(reinterpret_cast<BSTR>(p2));
    }
  }
  HRESULT SetNotifyWindow(HWND w, UINT m, LONG_PTR) override {
    log_->calls.push_back(w ? "notify " + std::to_string(m) : "notify none");
    return S_OK;
  }
  HRESULT PlaceVideoWindow(HWND owner, LONG style, LONG, const RECT& r) override {
    log_->owner = owner;
    log_->rect = r;
    log_->calls.push_back((style & WS_CHILD) ? "video window child" : "video window");
    return S_OK;
  }
  HRESULT GetCurrentImage(std::vector<uint8_t>* dib) override {
    *dib = log_->dib;
    return log_->image;
  }
  HRESULT SaveGraph(const std::wstring& path) override {
    log_->calls.push_back("save " + Utf8(path));
    return S_OK;
  }
  // Only counts. The log stays reachable, so events freed through a closed graph are still
  // recorded.
  void Close() override { ++log_->closed; }

 private:
  GraphLog* log_;
};

// Keeps one line of text for each call, in order, so that a test can compare the whole sequence at
// once.
struct Recorder : IFilePlayerCallback {
  std::vector<std::string> calls;
  HRESULT before = S_OK;
  HRESULT OnPlayerEvent(BOOL b, long code, LONG_PTR p1, LONG_PTR p2) override {
    calls.push_back((b ? "before " : "after ") + std::to_string(code) + " " + std::to_string(p1) + " " +
                    std::to_string(p2));
    // The chosen result applies to the first call only; the call after the handling returns S_OK.
    return b ? before : S_OK;
  }
};

class FilePlayerTest : public testing::Test {
 protected:
  // Each call of the factory makes a new graph. &log is taken when the factory runs, not when the
  // player is constructed, so log may be declared after player.
  CFilePlayer player{[this](std::unique_ptr<IClipGraph>* out) {
    *out = std::make_unique<FakeGraph>(&log);
    return S_OK;
  }};
  GraphLog log;
};

// Asks for the path of a one-letter name and cuts the letter off, which leaves the folder with the
// separator that MakeAppPath put before the name.
std::string ProgramFolder() {
  std::wstring f = MakeAppPath(L"x");
  f.pop_back();
  return Utf8(f);
}

TEST_F(FilePlayerTest, OpeningAddsTheChosenRendererAndReadsTheDuration) {
  log.vmr9 = E_FAIL;  // no mixing renderer 9: the default renderer instead
  ASSERT_EQ(player.Open(L"C:\\clips\\rec.asf", CFilePlayer::kOpenMixingRenderer9), S_OK);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"renderer vmr9", "renderer default",
                                                  "render C:\\clips\\rec.asf"}));
  int32_t ms = 0;
  EXPECT_EQ(player.GetDuration(&ms), S_OK);
  // The graph counts in units of 100 ns: 600000000 / 10000 = 60000 ms.
  EXPECT_EQ(ms, 60000);
  EXPECT_TRUE(player.CanSeek());
  // An empty path is refused, yet the call still closes the clip that was open before.
  EXPECT_EQ(player.Open(L"", 0), E_POINTER);
  EXPECT_FALSE(player.IsOpen());
}

// The error of RenderFile must come through unchanged, although the player saves the graph and
// closes it on the way out.
TEST_F(FilePlayerTest, AFileTheFrameworkCannotRenderLeavesAGraphFileAndItsError) {
  log.render = VFW_E_UNSUPPORTED_STREAM;
  EXPECT_EQ(player.Open(L"C:\\clips\\bad.asf", 0), VFW_E_UNSUPPORTED_STREAM);
  EXPECT_TRUE(log.Has("save " + ProgramFolder() + "CFilePlayer.grf"));
  EXPECT_EQ(log.closed, 1);
  EXPECT_FALSE(player.IsOpen());
  int32_t ms;
  // Without a graph the calls fail in two ways: positions and marks give E_FAIL, while running and
  // events give E_NOINTERFACE.
  EXPECT_EQ(player.GetPosition(&ms), E_FAIL);
  EXPECT_EQ(player.SetMarks(1, 2), E_FAIL);
  EXPECT_EQ(player.Run(), E_NOINTERFACE);
  EXPECT_EQ(player.ProcessEvents(), E_NOINTERFACE);
}

TEST_F(FilePlayerTest, MarksAndPlayingTheMarkedRange) {
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  int32_t s = -1, e = -1, len = -1;
  player.GetMarks(&s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 60000);
  log.calls.clear();
  // The clip starts out as running, so the expected "stop" shows that the range is set on a
  // stopped graph.
  log.state = State_Running;
  ASSERT_EQ(player.PlayMarked(), S_OK);  // the whole file
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "positions 0/5 600000000/1", "run"}));

  player.SetMarks(-1, 20000);  // only the end: the start stays at the beginning
  player.GetMarks(&s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 20000);
  player.SetMarks(30000, -1);  // a start past the end: both equal
  // The -1 kept the end at 20000. The start of 30000 lies beyond it, so both marks meet and the
  // length is 0, not -10000.
  player.GetMarkedLength(&len);
  EXPECT_EQ(len, 0);
  // In the graph's units these marks are 5000 * 10000 = 50000000 and 25000 * 10000 = 250000000.
  player.SetMarks(5000, 25000);
  log.calls.clear();
  player.PlayMarked();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "positions 50000000/5 250000000/1", "run"}));
  player.Seek(7000);
  // Seeking passes no stop position, so the end set by PlayMarked is left as it is.
  EXPECT_EQ(log.calls.back(), "positions 70000000/5 -1/0");
  int32_t pos = 0;
  player.GetPosition(&pos);
  // The fake always reports 123450000, which is 12345 ms.
  EXPECT_EQ(pos, 12345);
  player.Close();
  player.Open(L"C:\\rec.asf", 0);
  player.GetMarks(&s, &e);
  EXPECT_EQ(s, 0) << "closing resets the marks";
  EXPECT_EQ(e, 60000);
}

TEST_F(FilePlayerTest, EventsGoToTheCallbackBeforeAndAfterThePlayersHandling) {
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  Recorder rec;
  // The window handle is made up. The fake only tests it for null, so no message is ever posted to
  // it.
  player.SetEventSink(&rec, reinterpret_cast<HWND>(1), 0x8001);
  EXPECT_TRUE(log.Has("notify " + std::to_string(0x8001)));
  log.state = State_Running;
  log.events = {EC_COMPLETE};
  player.ProcessEvents();
  // EC_COMPLETE has the value 1, hence the 1 in these texts and in "free 1".
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"before 1 11 22", "after 1 11 22"}));
  EXPECT_TRUE(log.Has("free 1"));
  EXPECT_EQ(log.state, State_Stopped) << "completion stops";

  // A callback that handles the event itself stops the player's handling.
  rec.calls.clear();
  rec.before = S_FALSE;
  log.state = State_Running;
  // Called directly and not through the queue, so nothing is fetched or freed; only the two calls
  // of the callback and the handling between them are under test.
  EXPECT_EQ(player.OnGraphEvent(EC_COMPLETE, 0, 0), S_FALSE);
  EXPECT_EQ(log.state, State_Running);
  EXPECT_EQ(rec.calls.size(), 1u);

  rec.before = S_OK;
  // The abort closes the graph while another event is still queued, so the loop in ProcessEvents
  // must cope with losing its graph. The close must be counted once.
  log.events = {EC_ERRORABORT, EC_COMPLETE};
  player.ProcessEvents();
  EXPECT_FALSE(player.IsOpen()) << "an error abort closes";
  EXPECT_EQ(log.closed, 1);
}

// An event's parameters are freed only after both calls of the callback,
// also when the player's own handling closed the graph (an abort).
TEST_F(FilePlayerTest, EventParametersLiveUntilTheEventWasHandedOn) {
  // Reads the parameters as strings inside the callback, as a real receiver would. It looks in the
  // log first, so parameters freed too early show up as " freed" in the text instead of being read
  // after their release.
  struct Reader : IFilePlayerCallback {
    GraphLog* log = nullptr;
    std::vector<std::string> seen;
    HRESULT OnPlayerEvent(BOOL before, long code, LONG_PTR p1, LONG_PTR p2) override {
      std::string text = (before ? "before " : "after ") + std::to_string(code);
      if (log->Has("free " + std::to_string(code))) text += " freed";
      if (code == EC_OLE_EVENT && !log->Has("free " + std::to_string(code)))
        text += " " + Utf8(reinterpret_cast<BSTR>(p1)) + " " + Utf8(reinterpret_cast<BSTR>(p2));
      seen.push_back(text);
      return S_OK;
    }
  } reader;
  reader.log = &log;
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  player.SetEventSink(&reader, reinterpret_cast<HWND>(1), 0x8001);
  log.events = {EC_OLE_EVENT, EC_ERRORABORT};
  player.ProcessEvents();
  // EC_OLE_EVENT is 24 and EC_ERRORABORT is 3. No entry may end in " freed".
  EXPECT_EQ(reader.seen, (std::vector<std::string>{"before 24 URL http://example.com/next",
                                                   "after 24 URL http://example.com/next",
                                                   "before 3", "after 3"}));
  EXPECT_TRUE(log.Has("free 24"));
  EXPECT_TRUE(log.Has("free 3")) << "freed through the graph the abort closed";
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(log.closed, 1);
}

TEST_F(FilePlayerTest, PauseWaitsForTheGraphButNotForEver) {
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  EXPECT_EQ(player.Pause(), S_OK);
  // The state is put back to running by hand, since the first Pause left it paused and the second
  // would otherwise succeed at once.
  log.state = State_Running;
  log.pauseWorks = false;
  const DWORD start = GetTickCount();
  EXPECT_EQ(player.Pause(), E_FAIL);
  // The player waits kStateWaitMs, 5000 ms; the limit leaves three seconds for a slow machine. The
  // unsigned difference stays right when the tick count wraps.
  EXPECT_LT(GetTickCount() - start, 8000u);
}

// A picture 4 wide and 2 high with 32 bits a pixel: 40 bytes of header, 12 of colour masks and 4 *
// 2 * 4 = 32 of pixels, 84 in all. Masks and pixels are just filler, as they are only copied and
// compared.
std::vector<uint8_t> BitFieldsDib() {
  std::vector<uint8_t> d(40 + 12 + 4 * 2 * 4, 0x33);
  // The fourth value packs two 16-bit fields: 1 plane in the low half and 0x20 = 32 bits a pixel
  // in the high half. Compression 3 is BI_BITFIELDS, which puts three masks after the header.
  const uint32_t header[] = {40, 4, 2, 0x00200001, 3, 32, 0, 0, 0, 0};
  std::memcpy(d.data(), header, sizeof(header));
  return d;
}

TEST_F(FilePlayerTest, SnapshotsAreBitmapFilesOrNothing) {
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"ox_snapshot.bmp";
  log.dib = BitFieldsDib();
  ASSERT_EQ(player.SaveSnapshot(path.c_str()), S_OK);
  std::ifstream f(path.c_str(), std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Closed by hand, because an open stream would keep DeleteFileW below from removing the file.
  f.close();
  // A bitmap file is a header of 14 bytes followed by the bitmap itself: 14 + 84 = 98 bytes. The
  // header holds the file size at byte 2 and the offset of the pixels at byte 10, here 66.
  ASSERT_EQ(file.size(), 14 + log.dib.size());
  EXPECT_EQ(file.substr(0, 2), "BM");
  uint32_t size, offset;
  std::memcpy(&size, file.data() + 2, 4);
  std::memcpy(&offset, file.data() + 10, 4);
  EXPECT_EQ(size, file.size());
  EXPECT_EQ(offset, 14u + 40 + 12) << "the three colour masks lie before the pixels";
  EXPECT_EQ(std::memcmp(file.data() + 14, log.dib.data(), log.dib.size()), 0);
  // The file must be gone before the failing snapshots, or the checks that none exists would find
  // this one.
  DeleteFileW(path.c_str());

  // 30 bytes are fewer than the 40 of the info header, so the header cannot even be read in full.
  log.dib.resize(30);  // not a bitmap
  EXPECT_EQ(player.SaveSnapshot(path.c_str()), E_FAIL);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  log.image = E_NOINTERFACE;  // no picture to take
  EXPECT_EQ(player.SaveSnapshot(path.c_str()), E_NOINTERFACE);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilePlayerTest, TheVideoWindowTakesThePlaceholdersPlace) {
  ASSERT_EQ(player.Open(L"C:\\rec.asf", 0), S_OK);
  HWND parent = nullptr;
  ASSERT_TRUE(test::MakeWindowWithRetry([&] {
    parent = CreateWindowW(L"STATIC", L"", WS_OVERLAPPEDWINDOW, 50, 60, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
    return parent != nullptr;
  }));
  HWND placeholder = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 20, 30, 160, 120, parent,
                                   nullptr, nullptr, nullptr);
  ASSERT_EQ(player.AttachVideoWindow(placeholder), S_OK);
  EXPECT_EQ(log.owner, parent);
  // These are the parent's client coordinates: the right edge is 20 + 160 and the bottom 30 + 120.
  // Screen coordinates would also contain the parent's own place at 50, 60.
  EXPECT_EQ(log.rect.left, 20);
  EXPECT_EQ(log.rect.top, 30);
  EXPECT_EQ(log.rect.right, 180);
  EXPECT_EQ(log.rect.bottom, 150);
  EXPECT_TRUE(log.Has("video window child"));
  EXPECT_FALSE(IsWindowVisible(placeholder));
  // Destroys the placeholder too, as it is a child of this window.
  DestroyWindow(parent);
}

// The program's binding: the platform's filter graph (Wine's).
TEST(ClipFilePlayerGraph, AFileThePlatformCannotRenderReturnsItsErrorAndCloses) {
  // The platform's graph is a COM object, so COM must be up before the player opens anything.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring text = std::wstring(temp) + L"ox_not_media.asf";
  {
    std::ofstream f(text.c_str(), std::ios::binary);
    f << "this is not a recording";
  }
  {
    // The block ends the player, and with it its COM interfaces, before CoUninitialize runs.
    CFilePlayer player;
    const HRESULT hr = player.Open(text.c_str(), CFilePlayer::kOpenMixingRenderer9);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_FALSE(player.IsOpen());
    const HRESULT missing = player.Open((std::wstring(temp) + L"ox_missing.asf").c_str(), 0);
    EXPECT_TRUE(FAILED(missing)) << std::hex << missing;
    int32_t ms;
    EXPECT_EQ(player.GetDuration(&ms), E_FAIL);
  }
  DeleteFileW(text.c_str());
  // A failed rendering leaves a graph file in the program's folder, which must not stay behind
  // after the test.
  std::wstring grf = MakeAppPath(L"CFilePlayer.grf");
  DeleteFileW(grf.c_str());
  CoUninitialize();
}

// The folder is passed in, so made-up paths will do. A drive and a network share both count as
// absolute and are kept as they are.
TEST(ClipGraphFile, NamesThatAreNotAbsoluteGoIntoTheProgramFolder) {
  EXPECT_EQ(GraphFilePath(nullptr, L"C:\\prog\\"), L"C:\\prog\\CFilePlayer.grf");
  EXPECT_EQ(GraphFilePath(L"x.grf", L"C:\\prog\\"), L"C:\\prog\\x.grf");
  EXPECT_EQ(GraphFilePath(L"D:\\x.grf", L"C:\\prog\\"), L"D:\\x.grf");
  EXPECT_EQ(GraphFilePath(L"\\\\srv\\x.grf", L"C:\\prog\\"), L"\\\\srv\\x.grf");
}

}  // namespace
}  // namespace ox
