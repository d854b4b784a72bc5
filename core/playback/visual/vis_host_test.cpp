// The visualisation host with real plug-in DLLs of our own (testing/),
// which write what they get and answer to a log file.
#include "core/playback/visual/vis_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/log/log.h"
#include "core/playback/testing/message_pump.h"
#include "core/system/system.h"

namespace ox {
namespace {

using playback::CAudioSampleToProcess;

// Runs CWinAmp with real plug-in DLLs and judges it by two text files: the one the DLLs write and
// the host's debug log. The fixture passes the first path through an environment variable, so it
// is set before a DLL loads. A test makes an owner window, starts a module, pumps messages until
// an expected line turns up, delivers slices from its own threads or through the spectrum feeder,
// stops the host and reads the file again. Pumping matters because the host window is a child of a
// window of the test's thread.
std::wstring BinFile(const wchar_t* name) { return MakeAppPath(name); }

// Reads in binary, since it also loads a DLL image to be changed byte by byte. A file that does
// not exist yet gives an empty string, so polling before the plug-in's first line just finds
// nothing.
std::string ReadText(const std::wstring& path) {
  std::ifstream f(std::filesystem::path(path), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += char(c);
  return s;
}

template <typename Pred>
bool PumpUntil(Pred pred, DWORD ms = 10000) {
  return test::PumpMessagesUntil(pred, ms);
}

// The player window stand-in: records the input messages it gets.
struct OwnerWindow {
  HWND hwnd = nullptr;
  // Static because the window procedure has no pointer to the object; the constructor empties it,
  // so a test does not see input recorded by an earlier one.
  static inline std::vector<std::pair<UINT, WPARAM>> input;
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_LBUTTONDOWN) input.push_back({m, w});
    return DefWindowProcW(h, m, w, l);
  }
  OwnerWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OxVisOwner";
    // From the second test on the class exists already and this call fails; the result is left
    // unread because the window can be made with the class registered before.
    RegisterClassW(&wc);
    test::MakeWindowWithRetry([&] {
      hwnd = CreateWindowW(L"OxVisOwner", L"player", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 10, 10,
                           400, 300, nullptr, nullptr, wc.hInstance, nullptr);
      return hwnd != nullptr;
    });
    input.clear();
  }
  ~OwnerWindow() { DestroyWindow(hwnd); }
};

class VisHostTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    pluginLog_ = std::wstring(temp) + L"ox_vis_plugin_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // Process ids are used again, so a file of an earlier run may lie here, and its lines would
    // satisfy a wait too soon.
    DeleteFileW(pluginLog_.c_str());
    SetEnvironmentVariableW(L"OX_VIS_LOG", pluginLog_.c_str());
    hostLog_ = std::wstring(temp) + L"ox_vis_host_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    log_ = make_com<CLog>();
    ASSERT_EQ(log_->Open(hostLog_.c_str(), L"w"), S_OK);
    SetDebugLog(log_.Get());
  }
  void TearDown() override {
    SetDebugLog(nullptr);
    log_->Close();
    DeleteFileW(hostLog_.c_str());
    DeleteFileW(pluginLog_.c_str());
  }
  std::string PluginLog() { return ReadText(pluginLog_); }
  bool PluginLogHas(const std::string& text, DWORD ms = 10000) {
    return PumpUntil([&] { return PluginLog().find(text) != std::string::npos; }, ms);
  }

  std::wstring pluginLog_;
  std::wstring hostLog_;
  ComPtr<CLog> log_;
};

TEST_F(VisHostTest, ListsSixtyFourBitPluginsWithTheirModules) {
  const std::wstring folder = BinFile(L"Plugins\\");
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(BinFile(L"vis_test_plugin.dll").c_str(), (folder + L"recorder.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(BinFile(L"vis_noexport_plugin.dll").c_str(), (folder + L"noexport.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(BinFile(L"vis_test_plugin.dll").c_str(), (folder + L".hidden.dll").c_str(), FALSE));
  // A module built for 32-bit x86: the same file with another machine field.
  {
    std::string image = ReadText(BinFile(L"vis_test_plugin.dll"));
    uint32_t peAt;
    // Offset 0x3C of a DLL holds the position of its PE signature. The signature takes 4 bytes and
    // the machine field follows, low byte first: 4C 01 reads as 0x014C, x86, where an x86-64
    // module has 0x8664.
    std::memcpy(&peAt, image.data() + 0x3C, 4);
    image[peAt + 4] = char(0x4C);
    image[peAt + 5] = char(0x01);
    std::ofstream(std::filesystem::path(folder + L"old32.dll"), std::ios::binary) << image;
  }
  std::vector<VisPluginEntry> list;
  list.push_back({});  // the list is emptied first
  EnumVisualizationPlugins(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].description, "OX test visualisation");
  EXPECT_EQ(list[0].path, folder + L"recorder.dll");
  EXPECT_EQ(list[0].modules, (std::vector<std::string>{"Recording module", "Failing module"}));
  log_->Close();
  EXPECT_NE(ReadText(hostLog_).find("old32.dll skipped: not a 64-bit module"), std::string::npos);
  for (const wchar_t* f : {L"recorder.dll", L"noexport.dll", L".hidden.dll", L"old32.dll"}) {
    DeleteFileW((folder + f).c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

// Marks the edges of the 576 values a module gets: index 0, index 575 and, with 99 and 200, index
// 576, which must be left out. Wave samples are unsigned with 128 as the middle, so 0 and 255 are
// the two extremes.
CAudioSampleToProcess MarkedSlice() {
  CAudioSampleToProcess s;
  std::memset(&s, 0, sizeof(s));
  s.waveLeft[0] = 0;
  s.waveLeft[575] = 255;
  s.waveLeft[576] = 99;  // beyond what reaches the module
  s.waveRight[0] = 128;
  s.waveRight[1] = 1;
  s.specLeft[0] = 9;
  s.specLeft[575] = 77;
  s.specLeft[576] = 200;
  s.specRight[0] = 5;
  return s;
}

TEST_F(VisHostTest, TheModuleGetsTheHostsValuesAnswersAndSlices) {
  OwnerWindow owner;
  CWinAmp host;
  ASSERT_EQ(host.Start(owner.hwnd, BinFile(L"vis_test_plugin.dll"), 0), S_OK);
  // The lines checked below come from the module's Init. Waiting for this one relies on it being
  // written after the others.
  ASSERT_TRUE(PluginLogHas("embed ->"));
  // Init runs inside the creation of the host window, so its lines can be in the log before
  // HostWindow returns a handle.
  PumpUntil([&] { return host.HostWindow() != nullptr; });
  const std::string pluginThread = "thread=" + std::to_string(host.ThreadId());
  std::string folder = Narrow(BinFile(L"x"));
  folder.pop_back();
  const std::string init = PluginLog();
  for (const std::string& line : {
           "init Recording module rate=44100 channels=2 latency=100 delay=100 parent=1 instance=1 " + pluginThread,
           std::string("window 1"),
           std::string("request 0 -> 0x5022"), std::string("request 770 -> 0x5022"),
           std::string("request 104 -> 0x1"), std::string("request 999 -> 0x0"),
           "request 336 -> " + folder, "request 335 -> " + folder,
           std::string("request 611 -> 1"), std::string("request 3015 -> function"),
           std::string("request 505/1 -> host"),
           std::string("embed -> host me=host child=1 rect=client rest=zero")}) {
    // The line break is part of the search, so 0x1 does not match the start of a longer value such
    // as 0x10.
    EXPECT_NE(init.find(line + "\n"), std::string::npos) << line << "\n" << init;
  }

  // The slice's first 576 values, waveforms made signed; Render runs on the
  // thread that delivers.
  CAudioSampleToProcess slice = MarkedSlice();
  host.OnSpectrumData(&slice);
  // The spectrum part shows specLeft[0], specLeft[575] and specRight[0]. The wave part shows 0,
  // 255, 128 and 1, each less 128: -128, 127, 0 and -127.
  const std::string render = "render 1 spectrum=9,77,5 wave=-128,127,0,-127 thread=" +
                             std::to_string(GetCurrentThreadId());
  EXPECT_TRUE(PluginLogHas(render)) << PluginLog();

  // Input over the plug-in goes to the player window.
  PostMessageW(host.HostWindow(), WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(PumpUntil([&] {
    for (auto& m : OwnerWindow::input) {
      if (m.first == WM_KEYDOWN && m.second == 'A') return true;
    }
    return false;
  }));

  // Through the spectrum feeder: its own thread renders.
  {
    playback::CFFTProcessor feeder;
    ASSERT_EQ(feeder.Initialize(owner.hwnd), 0);
    feeder.SetCallback(&host);
    std::vector<uint8_t> pcm(44100 * 4, 0);
    // Fills the high byte of each 16-bit sample. It rises by one every 64 bytes, or 16 stereo
    // frames, and wraps after 256 steps: a sawtooth of 4096 frames in one second of sound.
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = uint8_t(i / 64);
    playback::SpectrumWaveFormat format{1, 2, 44100, 44100 * 4, 4, 16, 0};
    ASSERT_EQ(feeder.Feed(format, pcm.data(), pcm.size(), 400), 0);
    // Render 1 was the direct call above, so render 4 needs at least three from the feeder. The
    // space after the number keeps 40 from matching.
    EXPECT_TRUE(PluginLogHas("render 4 "));
    feeder.Stop();
  }

  host.MoveVisWindow(0, 0, 200, 100);
  EXPECT_TRUE(PumpUntil([&] {
    RECT r{};
    HWND child = GetWindow(host.HostWindow(), GW_CHILD);
    return child && GetClientRect(child, &r) && r.right == 200 && r.bottom == 100;
  })) << "the plug-in's window covers the host";

  ASSERT_EQ(host.Stop(), S_OK);
  EXPECT_FALSE(host.IsRunning());
  const std::string all = PluginLog();
  const size_t quit = all.find("quit Recording module " + pluginThread);
  ASSERT_NE(quit, std::string::npos) << all;
  EXPECT_EQ(all.find("render", quit), std::string::npos) << "rendered after Quit";
  EXPECT_NE(all.find("unloaded", quit), std::string::npos);
  EXPECT_EQ(GetModuleHandleW(BinFile(L"vis_test_plugin.dll").c_str()), nullptr);
  // The DLL is no longer loaded, so a call that got through would run code that is gone.
  host.OnSpectrumData(&slice);  // stopped: nothing reaches the module
}

TEST_F(VisHostTest, AModuleWhoseInitFailsIsNeitherRenderedNorQuit) {
  OwnerWindow owner;
  CWinAmp host;
  ASSERT_EQ(host.Start(owner.hwnd, BinFile(L"vis_test_plugin.dll"), 1), S_OK);
  ASSERT_TRUE(PluginLogHas("init Failing module fails"));
  PumpUntil([&] { return host.HostWindow() != nullptr; });
  CAudioSampleToProcess slice = MarkedSlice();
  host.OnSpectrumData(&slice);
  ASSERT_EQ(host.Stop(), S_OK);
  EXPECT_TRUE(PluginLogHas("unloaded"));
  const std::string all = PluginLog();
  EXPECT_EQ(all.find("render"), std::string::npos);
  EXPECT_EQ(all.find("quit"), std::string::npos);
  EXPECT_EQ(host.Start(nullptr, BinFile(L"vis_test_plugin.dll"), 0), 1) << "no owner: nothing done";
}

TEST_F(VisHostTest, AQuitThatHangsNeitherHangsTheHostNorLosesTheLibrary) {
  OwnerWindow owner;
  const std::wstring path = BinFile(L"vis_hang_plugin.dll");
  auto host = std::make_unique<CWinAmp>();
  ASSERT_EQ(host->Start(owner.hwnd, path, 0), S_OK);
  ASSERT_TRUE(PluginLogHas("embed ->"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host->Stop(), S_OK);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Stop gives up after 5000 ms. The lower bound leaves room for timer steps; the upper one shows
  // that it did not go on waiting.
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_LT(waited, std::chrono::milliseconds(9000));
  // The plug-in is still inside its Quit: its code stays loaded.
  EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
  EXPECT_EQ(PluginLog().find("quit done"), std::string::npos);
  host.reset();  // the host object goes; the thread keeps what it uses
  // When Quit returns at last, the thread finishes and unloads the library.
  EXPECT_TRUE(PluginLogHas("unloaded", 12000)) << PluginLog();
  const std::string all = PluginLog();
  // A missing "quit done" gives npos, the largest value, so this fails then too.
  EXPECT_LT(all.find("quit done"), all.find("unloaded"));
  log_->Close();
  EXPECT_NE(ReadText(hostLog_).find("did not end within 5000 ms"), std::string::npos);
}

TEST_F(VisHostTest, RenderMaySendToItsOwnWindowWhileTheHostResizes) {
  OwnerWindow owner;
  CWinAmp host;
  ASSERT_EQ(host.Start(owner.hwnd, BinFile(L"vis_send_plugin.dll"), 0), S_OK);
  ASSERT_TRUE(PluginLogHas("embed ->"));
  PumpUntil([&] { return host.HostWindow() != nullptr; });
  CAudioSampleToProcess slice = MarkedSlice();
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 200; ++i) host.OnSpectrumData(&slice);
    done = true;
  });
  // Resizing makes the plug-in thread handle WM_SIZE while Render runs.
  const DWORD start = GetTickCount();
  for (int i = 0; !done && GetTickCount() - start < 5000; ++i) {
    host.MoveVisWindow(0, 0, 100 + i % 50, 80 + i % 30);
    // The time limit keeps a stuck plug-in thread from holding this thread too, so the loop can
    // reach the deadlock report below.
    SendMessageTimeoutW(host.HostWindow(), WM_SIZE, 0, MAKELPARAM(100 + i % 50, 80), SMTO_NORMAL,
                        2000, nullptr);
    PumpUntil([] { return true; });
  }
  const bool finished = PumpUntil([&] { return done.load(); }, 10000);
  if (!finished) {
    // The threads cannot be got back: report and leave.
    std::fprintf(stderr, "FAILED: Render and the host's size handling deadlocked\n");
    // _Exit flushes no streams and runs no destructors, so the message is pushed out here. An
    // ordinary way out would destroy a thread that is still joinable, which ends in
    // std::terminate.
    std::fflush(stderr);
    std::_Exit(1);
  }
  feeder.join();
  const auto stopStart = std::chrono::steady_clock::now();
  ASSERT_EQ(host.Stop(), S_OK);
  // Less than the 5000 ms after which Stop gives up, so the thread ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(4));
  EXPECT_NE(PluginLog().find("sent=200"), std::string::npos) << PluginLog();
}

}  // namespace
}  // namespace ox
