// The clip-and-send wizard under Wine, driven through its pages with a fake
// file player and cutter, against the fake FTP and web servers: the order
// and names of the uploads, the trigger, the finish page's texts, cancel,
// and each failure with its code and text.
// dshow.h (the clip file player's graph) would deprecate swprintf.
#define STRSAFE_NO_DEPRECATE
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/protected_text.h"
#include "core/lang/res_db.h"
#include "core/playback/clipsend/clip_text.h"
#include "core/playback/clipsend/clip_tools.h"
#include "core/playback/clipsend/clip_wizard.h"
#include "core/playback/clipsend/clipsend_resource.h"
#include "core/skin/toolkit/wizard_header.h"
#include "core/wizard/setup/testing/text_on_screen.h"
#include "framework/app/app.h"
#include "filters/asf/asf_format.h"
#include "filters/asf/asf_packet.h"
#include "filters/asf/asf_test_recording.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) { InstallEnglishLanguage(folder); }
}  // namespace ox::test

namespace ox::clipsend {
namespace {

using test::PeerCommand;
using test::PeerRecords;

int Port(const char* name) { return std::stoi(test::Env(name)); }

std::string Narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// A recording of 10 s that seeks anywhere and shows a small picture.
class CFakePlayer final : public IClipPlayer {
 public:
  HRESULT Open(const std::wstring& path, HWND, UINT) override {
    opened = path;
    return openResult;
  }
  HRESULT GetDuration(uint32_t* ms) override {
    *ms = duration;
    return S_OK;
  }
  bool CanSeek() override { return true; }
  HRESULT AttachVideoWindow(HWND placeholder) override {
    ShowWindow(placeholder, SW_HIDE);
    return S_OK;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Seek(uint32_t ms) override {
    position = ms;
    return S_OK;
  }
  uint32_t GetPosition() override { return position; }
  HRESULT PlayRange(uint32_t, uint32_t) override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Snapshot(const std::wstring& path) override {
    // A 64 x 48 24-bit picture, blue.
    Gdiplus::Bitmap picture(64, 48, PixelFormat24bppRGB);
    Gdiplus::Graphics(&picture).Clear(Gdiplus::Color(255, 0, 0, 200));
    CLSID bmp;
    CLSIDFromString(L"{557CF400-1A04-11D3-9A73-0000F81EF32E}", &bmp);
    return picture.Save(path.c_str(), &bmp, nullptr) == Gdiplus::Ok ? S_OK : E_FAIL;
  }
  bool GetEvent(long*, LONG_PTR*) override { return false; }
  void Close() override {}

  std::wstring opened;
  HRESULT openResult = S_OK;
  uint32_t duration = 10000;
  uint32_t position = 0;
};

// Writes clipBytes bytes as the clip, reporting 50 and 100 percent.
class CFakeCutter final : public IClipCutter {
 public:
  int32_t Cut(const std::wstring& source, const std::wstring& destination, uint32_t startMs,
              uint32_t endMs, const std::function<void(int)>& progress) override {
    range = {startMs, endMs};
    if (beforeProgress) beforeProgress();
    progress(50);
    if (onHalf) onHalf();
    if (result) return result;
    std::string bytes(clipBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    HANDLE f = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    if (!quietEnd) progress(100);
    return 0;
  }
  std::pair<uint32_t, uint32_t> range;
  size_t clipBytes = 20000;
  int32_t result = 0;
  std::function<void()> beforeProgress, onHalf;
  bool quietEnd = false;
};

class ClipWizardTest : public testing::Test {
 public:
  void SetUp() override {
    SetApp(&app_);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    DeleteFileW(app_.GetProfilePath().c_str());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    test::StartWinsock();
    Defaults();
    tools_.makePlayer = [this] {
      auto p = std::make_unique<CFakePlayer>();
      player_ = p.get();
      return p;
    };
    tools_.cutter = &cutter_;
    tools_.openUrl = [this](const std::wstring& url) { opened_.push_back(url); };
  }
  // The peers emptied and the settings of a round that goes through.
  void Defaults() {
    DeleteFileW(app_.GetProfilePath().c_str());
    cutter_ = CFakeCutter();
    ftp_ = Port("OX_PEER_FTPSERVER_PORT");
    ftpCtl_ = Port("OX_PEER_FTPSERVER_CTL_PORT");
    web_ = Port("OX_PEER_WEBSERVER_PORT");
    webCtl_ = Port("OX_PEER_WEBSERVER_CTL_PORT");
    PeerCommand(ftpCtl_, "reset");
    PeerCommand(webCtl_, "reset");
    // The FTP password is kept protected at rest.
    Set(L"upload.url", L"ftp://127.0.0.1:" + std::to_wstring(ftp_) + L"/clips/");
    Set(L"upload.user", L"ox");
    Set(L"upload.pwd", ProtectText(L"secret"));
    Set(L"upload.ftp.passive", L"yes");
    Set(L"trigger.url", L"http://127.0.0.1:" + std::to_wstring(web_) + L"/send/%s");
    Set(L"preview.url", L"http://127.0.0.1:" + std::to_wstring(web_) + L"/view?clip=%s");
    Set(L"project.name", L"clip 1");
    Set(L"clip.email.send", L"yes");
    PeerCommand(webCtl_, "put /send/clip%201 6f6b");
  }
  void TearDown() override {
    if (wizard_) wizard_->CloseInstance();
    Gdiplus::GdiplusShutdown(gdiplus_);
    CoUninitialize();
    SetApp(nullptr);
  }
  void Set(const wchar_t* key, const std::wstring& value) {
    app_.WriteProfileString(L"ClipAndSend", key, value.c_str());
  }
  static void Click(CWnd& page, int id) { SendMessageW(GetDlgItem(page.m_hWnd, id), BM_CLICK, 0, 0); }
  static void SetText(CWnd& page, int id, const wchar_t* text) { SetDlgItemTextW(page.m_hWnd, id, text); }

  // Opens the wizard, marks 1.0 s to 4.0 s, describes the clip (e-mail on
  // or off) and goes on to the copy page; returns when the finish page shows.
  void RunRound(bool email = true) {
    if (!wizard_) {
      wizard_ = new CNSWizard(tools_);
      ASSERT_TRUE(wizard_->Show(L"C:\\recordings\\rec.asf"));
    }
    CNSPageEdit& edit = wizard_->Edit();
    ASSERT_TRUE(PumpMessagesUntil([&] { return player_ && wizard_->GetActivePage() == &edit; }, 3000));
    EXPECT_EQ(player_->opened, L"C:\\recordings\\rec.asf");
    // Equal marks: Next keeps the page.
    player_->position = 1000;
    Click(edit, IDC_CNS_MARK_START);
    Click(edit, IDC_CNS_MARK_END);
    wizard_->PressButton(PSBTN_NEXT);
    PumpMessagesFor(100);
    EXPECT_EQ(wizard_->GetActivePage(), &edit);
    player_->position = 4000;
    Click(edit, IDC_CNS_MARK_END);
    EXPECT_NE(GetFileAttributesW(wizard_->Files().poster.c_str()), INVALID_FILE_ATTRIBUTES)
        << "no poster " << Narrow(wizard_->Files().poster);
    wizard_->PressButton(PSBTN_NEXT);
    CNSPageInfo& info = wizard_->Info();
    ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &info; }, 3000));
    EXPECT_EQ(wizard_->start, 1000u);
    EXPECT_EQ(wizard_->end, 4000u);
    SetText(info, IDC_CNS_TITLE, L"Goal; replay <b>\u00e9</b>");
    SetText(info, IDC_CNS_KEYWORDS, L"sport & \"news\"");
    CheckDlgButton(info.m_hWnd, IDC_CNS_EMAIL, email ? BST_CHECKED : BST_UNCHECKED);
    SetText(info, IDC_CNS_FROM, L"me@example.org");
    SetText(info, IDC_CNS_TO, L"a@example.org;b@example.org");
    files_ = wizard_->Files();
    wizard_->PressButton(PSBTN_NEXT);
    ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Finish(); }, 20000));
    PumpMessagesFor(50);
  }

  std::vector<std::string> Stores() {
    std::vector<std::string> names;
    for (auto& r : PeerRecords(ftpCtl_, "CMD"))
      if (r["line"].rfind("STOR_", 0) == 0) names.push_back(r["line"].substr(5));
    return names;
  }
  std::vector<std::string> WebPaths() {
    std::vector<std::string> paths;
    for (auto& r : PeerRecords(webCtl_, "REQ")) paths.push_back(r["path"]);
    return paths;
  }
  std::wstring FinishText(int id) {
    wchar_t text[2048] = {};
    GetDlgItemTextW(wizard_->Finish().m_hWnd, id, text, 2048);
    return text;
  }
  // The clipboard's text (CF_TEXT); "<none>" without one.
  static std::string ClipboardText() {
    if (!OpenClipboard(nullptr)) return "<no clipboard>";
    std::string text = "<none>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      text = static_cast<const char*>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
  }
  std::string Stored(const std::string& name) {
    return test::Unhex(PeerCommand(ftpCtl_, "get " + name).at(0));
  }

  CAppBase app_;
  ULONG_PTR gdiplus_ = 0;
  int ftp_ = 0, ftpCtl_ = 0, web_ = 0, webCtl_ = 0;
  ClipSendTools tools_;
  CFakePlayer* player_ = nullptr;
  CFakeCutter cutter_;
  CNSWizard* wizard_ = nullptr;
  ProjectFiles files_;
  std::vector<std::wstring> opened_;
};

TEST_F(ClipWizardTest, ARoundUploadsClipPosterAndTextIntoTheUrlsFolderThenTriggers) {
  ASSERT_NO_FATAL_FAILURE(RunRound());
  EXPECT_EQ(wizard_->Result(), 0u) << Narrow(wizard_->ResultTextOfRound());
  EXPECT_EQ(cutter_.range, (std::pair<uint32_t, uint32_t>{1000, 4000}));
  EXPECT_EQ(Stores(), (std::vector<std::string>{"/clips/clip_1.wmv", "/clips/clip_1.jpg",
                                                "/clips/clip_1"}));
  std::string clip = Stored("clips/clip 1.wmv");
  ASSERT_EQ(clip.size(), cutter_.clipBytes);
  EXPECT_EQ(clip[10], static_cast<char>(73));
  std::string poster = Stored("clips/clip 1.jpg");
  EXPECT_EQ(poster.substr(0, 3), "\xFF\xD8\xFF");  // a JPEG
  // The project text: ';' in the entries cannot shift the fields.
  std::string text = Stored("clips/clip 1");
  EXPECT_EQ(text.rfind("Goal, replay <b>", 0), 0u) << text;
  EXPECT_NE(text.find(";Duration: 0:00:03;Posted: "), std::string::npos) << text;
  const std::string tail = ";me@example.org;a@example.org,b@example.org";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  // The trigger with the name encoded, the preview address on the
  // clipboard and offered.
  EXPECT_EQ(WebPaths(), (std::vector<std::string>{"/send/clip%201"}));
  std::wstring preview = L"http://127.0.0.1:" + std::to_wstring(web_) + L"/view?clip=clip%201";
  EXPECT_EQ(wizard_->Finish().PreviewUrl(), preview);
  EXPECT_EQ(ClipboardText(), Narrow(preview));
  EXPECT_EQ(FinishText(IDC_CNS_CAPTION), GetLanguageDB().GetText(L"id.wizard.ok", L"cns.pg.finish"));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(wizard_->Finish().m_hWnd, IDC_CNS_VIEW)));
  Click(wizard_->Finish(), IDC_CNS_VIEW);
  EXPECT_EQ(opened_, std::vector<std::wstring>{preview});
  // The temporary files are gone.
  for (const std::wstring* f : {&files_.clip, &files_.poster, &files_.text, &files_.xml})
    EXPECT_EQ(GetFileAttributesW(f->c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(*f);
}

TEST_F(ClipWizardTest, APreviewThatIsNoWebAddressGoesToTheClipboardOnly) {
  // A program path or a local file in the setting is never opened: the text
  // still goes to the clipboard, the offer to view it is not shown, and a
  // click on the hidden button (or its command) opens nothing.
  for (const wchar_t* setting : {L"C:\\Windows\\notepad.exe?%s", L"file:///C:/Windows/notepad.exe?clip=%s"}) {
    SCOPED_TRACE(Narrow(setting));
    Defaults();
    Set(L"preview.url", setting);
    opened_.clear();
    ASSERT_NO_FATAL_FAILURE(RunRound());
    EXPECT_EQ(wizard_->Result(), 0u) << Narrow(wizard_->ResultTextOfRound());
    std::wstring preview = setting;
    preview.replace(preview.find(L"%s"), 2, L"clip%201");
    EXPECT_EQ(wizard_->Finish().PreviewUrl(), preview);
    EXPECT_EQ(ClipboardText(), Narrow(preview));
    EXPECT_EQ(FinishText(IDC_CNS_CAPTION), GetLanguageDB().GetText(L"id.wizard.ok", L"cns.pg.finish"));
    HWND view = GetDlgItem(wizard_->Finish().m_hWnd, IDC_CNS_VIEW);
    EXPECT_FALSE(IsWindowVisible(view));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(wizard_->Finish().m_hWnd, IDC_CNS_PROMPT)));
    Click(wizard_->Finish(), IDC_CNS_VIEW);
    SendMessageW(wizard_->Finish().m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CNS_VIEW, BN_CLICKED),
                 reinterpret_cast<LPARAM>(view));
    PumpMessagesFor(50);
    EXPECT_TRUE(opened_.empty());
    wizard_->CloseInstance();
    wizard_ = nullptr;
    player_ = nullptr;
  }
}

TEST_F(ClipWizardTest, TheProjectXmlIsEscapedUtf8) {
  // Written by the info page; read before the copy page runs.
  std::string xml;
  cutter_.onHalf = [&] {
    HANDLE f = CreateFileW(wizard_->Files().xml.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    char buffer[4096];
    DWORD n = 0;
    ReadFile(f, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(f);
    xml.assign(buffer, n);
  };
  ASSERT_NO_FATAL_FAILURE(RunRound());
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml;
  EXPECT_NE(xml.find("id=\"clip 1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("title=\"Goal; replay &lt;b&gt;\xC3\xA9&lt;/b&gt;\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("keywords=\"sport &amp; &quot;news&quot;\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("emails=\"a@example.org;b@example.org\""), std::string::npos) << xml;
}

TEST_F(ClipWizardTest, WithEmailOffNoTriggerAndTwoEmptyFields) {
  ASSERT_NO_FATAL_FAILURE(RunRound(false));
  EXPECT_EQ(wizard_->Result(), 0u) << Narrow(wizard_->ResultTextOfRound());
  EXPECT_TRUE(WebPaths().empty());
  std::string text = Stored("clips/clip 1");
  EXPECT_EQ(text.substr(text.size() - 2), ";;") << text;
  EXPECT_EQ(app_.GetProfileString(L"ClipAndSend", L"clip.email.send", L""), L"no");
}

TEST_F(ClipWizardTest, EachFailureHasItsCodeAndText) {
  struct Case {
    const char* what;
    std::function<void(ClipWizardTest&)> arrange;
    uint32_t code;
    const wchar_t* inText;
  } cases[] = {
      {"no upload URL", [](ClipWizardTest& t) { t.Set(L"upload.url", L""); }, 0x80004005, L""},
      {"login refused", [](ClipWizardTest& t) { t.Set(L"upload.pwd", ProtectText(L"wrong")); },
       kResultConnect, L"530"},
      {"store refused",
       [](ClipWizardTest& t) {
         t.Set(L"upload.url", L"ftp://127.0.0.1:" + std::to_wstring(t.ftp_) + L"/");
         t.Set(L"project.name", L"refused.bin");  // its text file is stored as "refused.bin"
       },
       kResultUpload, L"553"},
      {"trigger 404",
       [](ClipWizardTest& t) {
         t.Set(L"trigger.url", L"http://127.0.0.1:" + std::to_wstring(t.web_) + L"/status/404?p=%s");
       },
       kResultTrigger, L""},
      {"trigger 500",
       [](ClipWizardTest& t) {
         t.Set(L"trigger.url", L"http://127.0.0.1:" + std::to_wstring(t.web_) + L"/status/500?p=%s");
       },
       kResultTrigger, L""},
      {"cutter", [](ClipWizardTest& t) { t.cutter_.result = static_cast<int32_t>(0xD9320003); },
       0xD9320003, L"damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Defaults();
    c.arrange(*this);
    ASSERT_NO_FATAL_FAILURE(RunRound());
    EXPECT_EQ(wizard_->Result(), c.code);
    std::wstring text = FinishText(IDC_CNS_TEXT);
    wchar_t code[32];
    swprintf(code, 32, L"Error code: %08X", c.code);
    EXPECT_NE(text.find(code), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(c.inText), std::wstring::npos) << Narrow(text);
    EXPECT_EQ(FinishText(IDC_CNS_CAPTION), GetLanguageDB().GetText(L"id.wizard.fail", L"cns.pg.finish"));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(wizard_->Finish().m_hWnd, IDC_CNS_VIEW)));
    wizard_->CloseInstance();
    wizard_ = nullptr;
    player_ = nullptr;
  }
}

TEST_F(ClipWizardTest, CancelDuringTheUploadShowsCancelledThoughTheUploadFailsAfterwards) {
  // Cancel while cutting is answered No; pressed again, it is asked during
  // the upload and answered Yes.
  cutter_.clipBytes = 300000;
  cutter_.quietEnd = true;
  bool again = false;
  cutter_.beforeProgress = [&] { wizard_->PressButton(PSBTN_CANCEL); };
  cutter_.onHalf = [&] {
    if (again) wizard_->PressButton(PSBTN_CANCEL);
  };
  std::vector<std::wstring> questions;
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    questions.push_back(r.text);
    if (questions.size() == 1) {
      again = true;
      return IDNO;
    }
    return IDYES;
  });
  RunRound();
  SetMessageBoxHandler(previous);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], GetLanguageDB().GetText(L"msg.cancel.clip", L"cns.pg.copy"));
  EXPECT_EQ(questions[1], GetLanguageDB().GetText(L"msg.cancel.upload", L"cns.pg.copy"));
  EXPECT_EQ(wizard_->Result(), static_cast<uint32_t>(E_ABORT)) << Narrow(wizard_->ResultTextOfRound());
  EXPECT_EQ(FinishText(IDC_CNS_CAPTION), GetLanguageDB().GetText(L"id.wizard.cancel", L"cns.pg.finish"));
  // The upload stopped: the project text never went.
  EXPECT_LT(Stores().size(), 3u);
}

// ---- The program's tools ------------------------------------------------------------------

// The stream recording made by ffmpeg in the box's formats (H.264 and AAC,
// 4 s, key frames every second, a simple index).
std::wstring Recording() {
  const std::string path = test::DataPath("oxds/av.asf");
  return std::wstring(path.begin(), path.end());
}

std::string ReadAll(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(f, nullptr), '\0');
  DWORD n = 0;
  ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
  bytes.resize(n);
  return bytes;
}

// An ASF file as the demultiplexer's parsers read it.
struct AsfReading {
  bool headerOk = false;
  asf::FileProperties properties;
  uint64_t dataPacketsField = 0;
  size_t packets = 0;       // data packets that parse
  size_t badPackets = 0;
  uint32_t firstVideoMs = UINT32_MAX, lastVideoMs = 0;
  size_t videoPayloads = 0;
};

AsfReading ReadAsf(const std::string& file) {
  AsfReading r;
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  std::vector<asf::HeaderRecord> records;
  if (file.size() < asf::kHeaderObjectFixedSize ||
      asf::ParseHeaderObject(p, file.size(), &records) != asf::HeaderParseError::kNone)
    return r;
  for (const asf::HeaderRecord& rec : records)
    if (rec.type == asf::kObjectFileProperties)
      r.headerOk = asf::ParseFileProperties(rec.bytes.data(), rec.bytes.size(), &r.properties);
  const size_t h = static_cast<size_t>(asf::Le64(p + 16));
  if (!r.headerOk || h + asf::kDataObjectHeaderSize > file.size()) return r;
  r.dataPacketsField = asf::Le64(p + h + asf::kDoTotalPackets);
  const uint32_t size = r.properties.maxPacketSize;
  const size_t dataEnd = std::min<size_t>(file.size(), h + asf::Le64(p + h + asf::kDoObjectSize));
  for (size_t at = h + asf::kDataObjectHeaderSize; size && at + size <= dataEnd; at += size) {
    asf::AsfPacketInfo info;
    if (asf::ParseAsfPacket(p + at, size, &info) != asf::PacketError::kNone) {
      ++r.badPackets;
      continue;
    }
    ++r.packets;
    for (int i = 0; i < info.payloadCount; ++i) {
      if (info.payloads[i].streamNumber != 2) continue;
      ++r.videoPayloads;
      r.firstVideoMs = std::min(r.firstVideoMs, info.payloads[i].presentationMs);
      r.lastVideoMs = std::max(r.lastVideoMs, info.payloads[i].presentationMs);
    }
  }
  return r;
}

// The media framework's graph for the clip file player where the platform
// has no reader of the box's recordings (Wine has none for ASF with H.264
// and AAC): it takes the recording's length from its header, seeks where
// it is told, and shows a small picture.
class RecordingGraph final : public IClipGraph {
 public:
  // What the test sees of it: the position, the events it is to report,
  // and where it announces them.
  struct Shared {
    LONGLONG position = 0;
    std::vector<long> events;
    HWND notify = nullptr;
    UINT message = 0;
  };
  explicit RecordingGraph(Shared* shared) : shared_(shared) {}
  HRESULT AddVideoRenderer(bool) override { return S_OK; }
  HRESULT RenderFile(const std::wstring& path) override {
    const AsfReading r = ReadAsf(ReadAll(path));
    if (!r.headerOk) return VFW_E_CANNOT_RENDER;
    duration_ = static_cast<LONGLONG>(r.properties.playDuration - r.properties.preroll * 10000);
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* d) override {
    *d = duration_;
    return S_OK;
  }
  HRESULT GetCapabilities(DWORD* c) override {
    *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* p) override {
    *p = shared_->position;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
    if (current && (flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
      shared_->position = *current;
    return S_OK;
  }
  HRESULT Run() override { return SetState(State_Running); }
  HRESULT Pause() override { return SetState(State_Paused); }
  HRESULT Stop() override { return SetState(State_Stopped); }
  HRESULT GetState(LONG, OAFilterState* s) override {
    *s = state_;
    return S_OK;
  }
  HRESULT GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2) override {
    if (shared_->events.empty()) return E_ABORT;
    *code = shared_->events.front();
    shared_->events.erase(shared_->events.begin());
    *p1 = *p2 = 0;
    return S_OK;
  }
  void FreeEventParams(long, LONG_PTR, LONG_PTR) override {}
  HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR) override {
    shared_->notify = window;
    shared_->message = message;
    return S_OK;
  }
  HRESULT PlaceVideoWindow(HWND, LONG, LONG, const RECT&) override { return S_OK; }
  HRESULT GetCurrentImage(std::vector<uint8_t>* dib) override {
    // 32 x 24, 24-bit, grey.
    BITMAPINFOHEADER h = {sizeof h, 32, 24, 1, 24, BI_RGB, 32 * 24 * 3, 0, 0, 0, 0};
    dib->assign(sizeof h + h.biSizeImage, 0x80);
    std::memcpy(dib->data(), &h, sizeof h);
    return S_OK;
  }
  HRESULT SaveGraph(const std::wstring&) override { return S_OK; }
  void Close() override {}

 private:
  HRESULT SetState(OAFilterState s) {
    state_ = s;
    return S_OK;
  }
  Shared* shared_;
  LONGLONG duration_ = 0;
  OAFilterState state_ = State_Stopped;
};

// The program's tools: the edit page's player is CFilePlayer (on a graph
// of the recording, above), the copy page's cutter cuts the real recording
// and the clip that reaches the FTP server is an ASF file of the marked
// range.
TEST_F(ClipWizardTest, TheProgramsToolsCutTheRecordingAndUploadTheClip) {
  RecordingGraph::Shared graph;
  LONGLONG& position = graph.position;
  ClipSendTools tools = MakeClipSendTools();
  ASSERT_TRUE(tools.cutter && tools.openUrl && tools.makePlayer);
  tools.makePlayer = [&] {
    return MakeClipFilePlayer([&](std::unique_ptr<IClipGraph>* out) {
      *out = std::make_unique<RecordingGraph>(&graph);
      return S_OK;
    });
  };
  wizard_ = new CNSWizard(tools);
  ASSERT_TRUE(wizard_->Show(Recording()));
  CNSPageEdit& edit = wizard_->Edit();
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &edit && edit.Duration() > 0; }, 5000));
  EXPECT_NEAR(edit.Duration(), 4000, 100);  // the recording's play duration
  position = 10000000;  // 1.0 s
  Click(edit, IDC_CNS_MARK_START);
  position = 30000000;  // 3.0 s
  Click(edit, IDC_CNS_MARK_END);
  // Playing the range seeks the player to its start; the graph's
  // completion, announced to the page, stops it there.
  Click(edit, IDC_CNS_PLAY);
  EXPECT_TRUE(edit.Playing());
  EXPECT_EQ(position, 10000000);
  position = 20000000;  // inside the range: only the completion stops it
  PumpMessagesFor(300);
  EXPECT_TRUE(edit.Playing());
  graph.events.push_back(EC_COMPLETE);
  ASSERT_NE(graph.notify, nullptr);
  PostMessageW(graph.notify, graph.message, 0, 0);
  EXPECT_TRUE(PumpMessagesUntil([&] { return !edit.Playing(); }, 3000));
  EXPECT_EQ(position, 10000000);
  EXPECT_NE(GetFileAttributesW(wizard_->Files().poster.c_str()), INVALID_FILE_ATTRIBUTES);
  wizard_->PressButton(PSBTN_NEXT);
  CNSPageInfo& info = wizard_->Info();
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &info; }, 3000));
  EXPECT_EQ(wizard_->start, 1000u);
  EXPECT_EQ(wizard_->end, 3000u);
  SetText(info, IDC_CNS_TITLE, L"Goal");
  CheckDlgButton(info.m_hWnd, IDC_CNS_EMAIL, BST_UNCHECKED);
  wizard_->PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Finish(); }, 20000));
  PumpMessagesFor(50);
  ASSERT_EQ(wizard_->Result(), 0u) << Narrow(wizard_->ResultTextOfRound());
  EXPECT_EQ(Stores(), (std::vector<std::string>{"/clips/clip_1.wmv", "/clips/clip_1.jpg", "/clips/clip_1"}));

  // The clip: a consistent ASF file, smaller than the recording, whose
  // pictures span the two marked seconds from the key frame before the
  // start (one a second): at least 2 s and less than 3.5 s of 25 fps.
  const std::string clip = Stored("clips/clip 1.wmv");
  const AsfReading r = ReadAsf(clip);
  ASSERT_TRUE(r.headerOk);
  EXPECT_EQ(r.badPackets, 0u);
  EXPECT_GT(r.packets, 0u);
  EXPECT_EQ(r.properties.dataPacketsCount, r.packets);
  EXPECT_EQ(r.dataPacketsField, r.packets);
  EXPECT_EQ(r.properties.fileSize, clip.size());
  EXPECT_LT(clip.size(), ReadAll(Recording()).size());
  ASSERT_GT(r.videoPayloads, 0u);
  const uint32_t span = r.lastVideoMs - r.firstVideoMs;
  EXPECT_GE(span, 1960u) << r.firstVideoMs << ".." << r.lastVideoMs;
  EXPECT_LT(span, 3500u) << r.firstVideoMs << ".." << r.lastVideoMs;
}

// A recording of 90 s, as the program's recorder writes it: marks past
// 65.5 s are drawn where they are (the trackbar's selection holds the
// milliseconds whole).
TEST_F(ClipWizardTest, TheTrackbarShowsMarksOfALongRecordingWhereTheyAre) {
  std::vector<int> keyFrames;
  for (int ms = 0; ms < 90000; ms += 2000) keyFrames.push_back(ms);
  const std::vector<uint8_t> bytes = asf::test::RecordedFile(keyFrames, 90000);
  ASSERT_FALSE(bytes.empty());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"ox_recording_90s.asf";
  {
    std::ofstream f(path.c_str(), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  RecordingGraph::Shared graph;
  ClipSendTools tools = MakeClipSendTools();
  tools.makePlayer = [&] {
    return MakeClipFilePlayer([&](std::unique_ptr<IClipGraph>* out) {
      *out = std::make_unique<RecordingGraph>(&graph);
      return S_OK;
    });
  };
  wizard_ = new CNSWizard(tools);
  ASSERT_TRUE(wizard_->Show(path));
  CNSPageEdit& edit = wizard_->Edit();
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &edit && edit.Duration() > 0; }, 5000));
  EXPECT_NEAR(edit.Duration(), 90000, 100);
  HWND track = GetDlgItem(edit.m_hWnd, IDC_CNS_TRACK);
  EXPECT_EQ(SendMessageW(track, TBM_GETRANGEMAX, 0, 0), LRESULT(edit.Duration()));
  struct Case {
    LONGLONG start, end;  // positions (100 ns) when the marks are set
    LRESULT selStart, selEnd;
  } cases[] = {
      {10000000, 300000000, 1000, 30000},
      {700000000, 850000000, 70000, 85000},
      {200000000, 890000000, 20000, 89000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selStart);
    graph.position = c.start;
    Click(edit, IDC_CNS_MARK_START);
    graph.position = c.end;
    Click(edit, IDC_CNS_MARK_END);
    EXPECT_EQ(SendMessageW(track, TBM_GETSELSTART, 0, 0), c.selStart);
    EXPECT_EQ(SendMessageW(track, TBM_GETSELEND, 0, 0), c.selEnd);
  }
  wizard_->CloseInstance();
  wizard_ = nullptr;
  PumpMessagesFor(50);
  DeleteFileW(path.c_str());
}

// The process's wizard, as the player window opens it, is made with the
// program's tools: its edit page opens the recording with CFilePlayer on
// the platform's filter graph. Wine has no reader for the box's ASF
// recordings, so here the page reports that the recording cannot be opened,
// with the framework's error.
TEST_F(ClipWizardTest, TheProcesssWizardOpensTheRecordingWithThePlatformsGraph) {
  wizard_ = GetClipAndSendWizard();
  ASSERT_NE(wizard_, nullptr);
  EXPECT_EQ(FindClipAndSendWizard(), wizard_);
  ASSERT_TRUE(wizard_->Show(Recording()));
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Finish(); }, 60000));
  PumpMessagesFor(50);
  EXPECT_EQ(wizard_->Result(), kResultOpenFailed);
  const std::wstring text = FinishText(IDC_CNS_TEXT);
  EXPECT_NE(text.find(L"Error code: A0000000"), std::wstring::npos) << Narrow(text);
  // A second request brings the open wizard forward.
  EXPECT_EQ(GetClipAndSendWizard(), wizard_);
  EXPECT_FALSE(wizard_->Show(Recording()));
  DeleteFileW(test::InProgramFolder(L"CFilePlayer.grf").c_str());
}

TEST_F(ClipWizardTest, ProjectNamesArePlainFileNamesOrNewGuids) {
  std::wstring temp = L"C:\\temp\\";
  EXPECT_EQ(MakeProjectFiles(L"clip", temp).clip, L"C:\\temp\\clip.wmv");
  EXPECT_EQ(MakeProjectFiles(L"clip", temp).text, L"C:\\temp\\clip");
  for (const wchar_t* setting : {L"", L"..\\..\\Windows\\system32\\x", L"C:\\x", L"a/b"}) {
    ProjectFiles f = MakeProjectFiles(setting, temp);
    EXPECT_EQ(f.name.size(), 38u) << Narrow(setting);
    EXPECT_EQ(f.name.front(), L'{');
    EXPECT_EQ(f.base, temp + f.name);
  }
  EXPECT_NE(MakeProjectFiles(L"", temp).name, MakeProjectFiles(L"", temp).name);
}

// ---- Resources ------------------------------------------------------------------

// What window paints of itself (WM_PAINT into a device context, over
// white), its client area as a picture.
wizard::testing_support::ScreenPicture OwnPainting(HWND window) {
  wizard::testing_support::ScreenPicture picture;
  RECT client;
  GetClientRect(window, &client);
  picture.place = client;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, surface);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SendMessageW(window, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  picture.pixels.assign(pixels, pixels + static_cast<size_t>(client.right) * client.bottom);
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  return picture;
}

// The pixels of rect (client coordinates) of what window paints of itself
// in the red the wizard's pictures draw with.
int RedPixels(HWND window, const RECT& rect) {
  const wizard::testing_support::ScreenPicture picture = OwnPainting(window);
  const RECT& client = picture.place;
  int count = 0;
  for (LONG y = std::max(0L, rect.top); y < std::min(client.bottom, rect.bottom); ++y)
    for (LONG x = std::max(0L, rect.left); x < std::min(client.right, rect.right); ++x) {
      uint32_t p = picture.At(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r >= 140 && g <= 70 && b <= 70) ++count;
    }
  return count;
}

// OXCore.dll as built carries the header and watermark pictures in their
// Wizard97 sizes, the icon, and an animation the Animate control opens and
// plays through its frames.
TEST(ClipSendResources, OXCoreCarriesThePicturesTheIconAndAPlayableAnimation) {
  HMODULE module = LoadLibraryExW((test::BuildFolder() + L"OXCore.dll").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(module) << GetLastError();
  struct {
    int id, width, height;
  } pictures[] = {{IDB_CNS_HEADER, 49, 49}, {IDB_CNS_WATERMARK, 164, 314}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.id);
    auto bitmap = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(p.id), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(bitmap);
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, p.width);
    EXPECT_EQ(info.bmHeight, p.height);
    DeleteObject(bitmap);
  }
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_CNS), IMAGE_ICON, 16, 16, 0));
  EXPECT_TRUE(icon);
  if (icon) DestroyIcon(icon);

  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&icc);
  HWND anim = CreateWindowExW(0, ANIMATE_CLASSW, L"", WS_POPUP | ACS_TRANSPARENT, 0, 0, 60, 40,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(anim);
  EXPECT_TRUE(Animate_OpenEx(anim, module, MAKEINTRESOURCEW(IDR_CNS_SENDING)));
  EXPECT_TRUE(Animate_Play(anim, 0, -1, -1));
  EXPECT_TRUE(Animate_Stop(anim));
  // Twenty frames; the arrow rises from frame 0 to frame 10.
  EXPECT_TRUE(Animate_Seek(anim, 19));
  EXPECT_FALSE(Animate_Seek(anim, 20));
  RECT all = {0, 0, 60, 40}, top = {0, 0, 60, 8};
  Animate_Seek(anim, 0);
  int first = RedPixels(anim, all), firstTop = RedPixels(anim, top);
  Animate_Seek(anim, 10);
  EXPECT_GT(first, 50);
  EXPECT_EQ(RedPixels(anim, all), first);
  EXPECT_GT(RedPixels(anim, top), firstTop + 20);
  DestroyWindow(anim);
  FreeLibrary(module);
}

// The pages are pages of the program: their "id." texts come from the
// page's section and, where it has none, from the common section
// "strings"; the caption stays the wizard's on every page.
TEST_F(ClipWizardTest, PageTextsComeFromTheirSectionThenFromTheCommonStrings) {
  std::string rdb = test::ReadFile(test::SourcePath("core/lang/data/English.rdb"));
  const std::string own = "id.poster=Take &poster\n", common = "id.poster=Take a &picture for the clip\n";
  const size_t at = rdb.find(own);
  ASSERT_NE(at, std::string::npos);
  rdb.erase(at, own.size());
  rdb.insert(rdb.find("[strings]\n") + 10, common);
  const std::wstring language = test::InProgramFolder(L"Language\\CommonOnly.rdb");
  test::WriteWholeFile(language, rdb);
  ASSERT_TRUE(GetLanguageDB().Open(language.c_str()));
  wizard_ = new CNSWizard(tools_);
  ASSERT_TRUE(wizard_->Show(L"C:\\recordings\\rec.asf"));
  CNSPageEdit& edit = wizard_->Edit();
  ASSERT_TRUE(PumpMessagesUntil([&] { return player_ && wizard_->GetActivePage() == &edit; }, 3000));
  wchar_t text[128] = {};
  GetDlgItemTextW(edit.m_hWnd, IDC_CNS_POSTER_TAKE, text, 128);
  EXPECT_STREQ(text, L"Take a &picture for the clip");
  GetDlgItemTextW(edit.m_hWnd, IDC_CNS_MARK_START, text, 128);
  EXPECT_STREQ(text, L"Mark &start");  // the page's own
  GetWindowTextW(wizard_->m_hWnd, text, 128);
  EXPECT_STREQ(text, L"Clip and Send");
  EXPECT_NE(dynamic_cast<CBasePropPage*>(&edit), nullptr);
  // On to the next page: still the wizard's caption.
  player_->position = 1000;
  Click(edit, IDC_CNS_MARK_START);
  player_->position = 4000;
  Click(edit, IDC_CNS_MARK_END);
  wizard_->PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Info(); }, 3000));
  GetWindowTextW(wizard_->m_hWnd, text, 128);
  EXPECT_STREQ(text, L"Clip and Send");
  wizard_->CloseInstance();
  wizard_ = nullptr;
  DeleteFileW(language.c_str());
}


// The sheet shows its header picture over the inner pages and its watermark
// beside the finish page, and the copy page's animations have the
// animation open while the clip is cut.
TEST_F(ClipWizardTest, TheSheetShowsItsPicturesAndTheCopyPageItsAnimation) {
  wizard_ = new CNSWizard(tools_);
  ASSERT_TRUE(wizard_->Show(L"C:\\recordings\\rec.asf"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Edit(); }, 3000));
  RECT client;
  GetClientRect(wizard_->m_hWnd, &client);
  EXPECT_GT(RedPixels(wizard_->m_hWnd, {client.right - 120, 0, client.right, 60}), 100);
  EXPECT_TRUE(SendMessageW(wizard_->m_hWnd, WM_GETICON, ICON_SMALL, 0));
  // A seek succeeds only with an animation open.
  bool cutOpen = false, uploadOpen = false;
  cutter_.onHalf = [&] {
    HWND page = wizard_->Copy().m_hWnd;
    cutOpen = Animate_Seek(GetDlgItem(page, IDC_CNS_CUT_ANIM), 0);
    uploadOpen = Animate_Seek(GetDlgItem(page, IDC_CNS_UPLOAD_ANIM), 0);
  };
  ASSERT_NO_FATAL_FAILURE(RunRound());
  EXPECT_TRUE(cutOpen);
  EXPECT_TRUE(uploadOpen);
  EXPECT_GT(RedPixels(wizard_->m_hWnd, {0, 0, 100, client.bottom}), 2000);
}

// The header of the inner pages is the program's other wizards' header: the
// band's dark ground, the page's title light on it in the wizards' title
// font with the subtitle's lines below it, and the wizard's picture at its
// right; the finish page has no band (its watermark instead).
TEST_F(ClipWizardTest, InnerPagesHaveTheWizardsHeader) {
  wizard_ = new CNSWizard(tools_);
  ASSERT_TRUE(wizard_->Show(L"C:\\recordings\\rec.asf"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Edit(); }, 3000));
  CFont title;
  ASSERT_TRUE(CreateWizardTitleFont(&title));
  struct Shown {
    RECT area;
    POINT title;
    std::vector<std::pair<int, int>> textRows;  // runs of rows with light text, left of the picture
    int red;
    bool darkGround;
  };
  auto look = [&](CNSPageBase& page) {
    Shown shown = {wizard_->HeaderArea(), {-1, -1}, {}, 0, false};
    const auto picture = OwnPainting(wizard_->m_hWnd);
    if (IsRectEmpty(&shown.area)) return shown;
    shown.darkGround = wizard::testing_support::Lightest(picture.At(2, 2)) < 160;
    shown.title = wizard::testing_support::FindText(picture, shown.area, title, page.m_strHeaderTitle, true);
    shown.textRows = wizard::testing_support::LightTextRows(picture, shown.area.bottom, shown.area.right - 120);
    shown.red = RedPixels(wizard_->m_hWnd, {shown.area.right - 120, 0, shown.area.right, shown.area.bottom});
    return shown;
  };
  const Shown edit = look(wizard_->Edit());
  EXPECT_GT(edit.area.bottom, 40);
  EXPECT_TRUE(edit.darkGround);
  EXPECT_GE(edit.title.x, 0) << "the title is not in the wizards' title font on the band";
  // The title's rows, then the subtitle's below them.
  ASSERT_GE(edit.textRows.size(), 2u);
  EXPECT_LE(edit.textRows[0].first, edit.title.y + 2);
  EXPECT_GT(edit.textRows[1].first, edit.textRows[0].second);
  EXPECT_LT(edit.textRows.back().second, edit.area.bottom);
  EXPECT_GT(edit.red, 100) << "no picture at the header's right";
  // The same on the next page, with its own texts.
  player_->position = 4000;
  Click(wizard_->Edit(), IDC_CNS_MARK_END);
  wizard_->PressButton(PSBTN_NEXT);
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Info(); }, 3000));
  const Shown info = look(wizard_->Info());
  EXPECT_TRUE(info.darkGround);
  EXPECT_GE(info.title.x, 0);
  EXPECT_GE(info.textRows.size(), 2u);
  // The finish page: the watermark, no band.
  wizard_->Cancel();
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Finish(); }, 3000));
  const Shown finish = look(wizard_->Finish());
  EXPECT_TRUE(IsRectEmpty(&finish.area));
}

// On a display (scripts/xvfb-run sets OX_SCREENSHOT): the edit page as the
// screen shows it, with its header, saved for a person to look at.
TEST_F(ClipWizardTest, ScreenshotOfTheEditPage) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  wizard_ = new CNSWizard(tools_);
  ASSERT_TRUE(wizard_->Show(L"C:\\recordings\\rec.asf"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return wizard_->GetActivePage() == &wizard_->Edit(); }, 3000));
  SetWindowPos(wizard_->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  CFont title;
  ASSERT_TRUE(CreateWizardTitleFont(&title));
  // Once the screen shows the sheet: nothing left to paint and the title
  // on the band (a look every 50 ms).
  const RECT area = wizard_->HeaderArea();
  DWORD looked = 0;
  wizard::testing_support::ScreenPicture shown;
  EXPECT_TRUE(PumpMessagesUntil([&] {
    if (GetTickCount() - looked < 50) return false;
    looked = GetTickCount();
    if (!wizard::testing_support::NothingToPaint(wizard_->m_hWnd)) return false;
    shown = wizard::testing_support::CaptureWindow(wizard_->m_hWnd);
    POINT origin = {0, 0};
    ClientToScreen(wizard_->m_hWnd, &origin);
    RECT band = area;
    OffsetRect(&band, origin.x - shown.place.left, origin.y - shown.place.top);
    return wizard::testing_support::FindText(shown, band, title, wizard_->Edit().m_strHeaderTitle, true).x >= 0;
  }, 20000)) << "the header is not on the screen";
  ASSERT_FALSE(shown.pixels.empty());
  EXPECT_TRUE(test::SaveBitmap(path, shown.Width(), static_cast<int>(shown.pixels.size()) / shown.Width(),
                               shown.pixels));
}

}  // namespace
}  // namespace ox::clipsend
