// Firmware upload and infra-red database update of a session against the
// fake box, through the real OXIL.dll.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/firmware/firmware_package.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

const uint8_t kId[16] = {0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0};
constexpr int kWait = 30000;

// The usual reflected CRC-32, bit by bit, to compare with the checksum the fake box reports. 0u -
// (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is applied
// without a branch.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A clock that moves 100 ms on every look, so that an upload of a few
// dozen blocks "takes" more than three seconds.
std::atomic<DWORD> g_clock{0};
// Returns the value after the step, so two successive looks differ by at least 100 ms and thirty
// of them pass kFirmwareTimeLeftAfterMs.
DWORD FastClock() { return g_clock += 100; }

// Lets a test choose the upload window by setting the field before it starts an upload.
class WindowHost : public test::TestHost {
 public:
  int FirmwareUploadWindow() override { return window; }
  int window = 1;
};

// Keeps every status text the session shows.
class TextCallback : public test::RecordingCallback {
 public:
  // The base class records the event first, then the texts and progress are sampled. Texts that
  // appear only briefly would be missed by looking at the session after the upload.
  void OnSessionNotify(COstrelBoxSession* session, int bits) override {
    RecordingCallback::OnSessionNotify(session, bits);
    texts.insert(session->GetStatusText());
    int p[2];
    session->GetProgress(p);
    // Zero progress is skipped, so a session that clears its figures at the end does not wipe out
    // the last real pair.
    if (p[0]) lastProgress = {p[0], p[1]};
  }
  // Looks for a part of a text, since the time left texts differ in what follows their common
  // beginning.
  bool Saw(const wchar_t* part) const {
    for (const auto& t : texts)
      if (t.find(part) != std::wstring::npos) return true;
    return false;
  }
  std::set<std::wstring> texts;
  std::pair<int, int> lastProgress{0, 0};
};

class FirmwareSessionTest : public ::testing::Test {
 protected:
  // The host and profile come first, then the fake box is reset to an empty scenario before the
  // connection is made, so that nothing from an earlier test is in its records. The fast clock
  // replaces the upload's tick source for all sessions of the test.
  void SetUp() override {
    test::StartBoxTest(&host_, &profile_);
    ctl_ = test::PeerPort("BOX_CTL");
    ASSERT_NE(ctl_, 0);
    Reset("{}");
    box_ = new COstrelBox(kId);
    ASSERT_EQ(test::ConnectToFakeBox(box_, kId, test::PeerPort("BOX")), S_OK);
    COXActionFwUpgrade::SetTickSource(&FastClock);
  }
  // Sessions are released before the box they are attached to, and the model's host is taken away
  // last, before the member host_ is destroyed. The tick source is restored because it is static
  // and would otherwise reach later tests.
  void TearDown() override {
    COXActionFwUpgrade::SetTickSource(nullptr);
    test::ReleaseSessions(sessions_);
    test::CloseAndReleaseBox(box_);
    SetBoxModelHost(nullptr);
    // The error_code overload lets tests that made no package pass through here without an
    // exception.
    std::error_code ec;
    std::filesystem::remove(package_, ec);
  }
  void Reset(const std::string& scenario) { PeerCommand(ctl_, "reset " + scenario); }

  // The session is also entered in sessions_, from which TearDown releases it; a test must not
  // release it itself.
  COstrelBoxSession* Attach(TextCallback* callback) {
    COstrelBoxSession* session = test::NewSession(callback, &sessions_);
    EXPECT_EQ(box_->AttachSession(session), S_OK);
    return session;
  }

  // A generated package file with a payload of size bytes, read back.
  FirmwarePayload MakePackage(uint32_t size, FirmwarePackageInfo* info) {
    std::vector<uint8_t> file(64 + size, 0);
    std::memcpy(file.data(), "OXPB", 4);
    std::memcpy(file.data() + 21, "OXA", 3);
    std::memcpy(file.data() + 24, "01.02.0095", 10);
    std::memcpy(file.data() + 48, "APPLN", 6);
    // Adding i >> 8 shifts the pattern every 256 bytes, so it does not simply repeat and misplaced
    // data shows in the checksum.
    for (uint32_t i = 0; i < size; ++i) file[64 + i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    // payloadCrc_ describes the latest package made; a further call replaces both it and the file,
    // whose name is the same throughout the process.
    payloadCrc_ = Crc32(file.data() + 64, size);
    package_ = std::filesystem::temp_directory_path() /
               ("oxfw-" + std::to_string(GetCurrentProcessId()) + ".bin");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read back.
    std::ofstream(package_, std::ios::binary).write(reinterpret_cast<char*>(file.data()), file.size());
    FirmwarePayload payload;
    EXPECT_EQ(ReadFirmwarePackage(package_, info, &payload), FirmwareStatus::kOk);
    return payload;
  }

  // Counts the messages of one code that the fake box recorded. Records pile up until a reset, so
  // a test with several rounds has to allow for the earlier ones.
  size_t CountSent(uint32_t code) {
    size_t n = 0;
    for (auto& r : PeerRecords(ctl_, "MSG")) n += std::stoul(r["code"]) == code;
    return n;
  }

  WindowHost host_;
  test::TempProfile profile_;
  COstrelBox* box_ = nullptr;
  std::vector<COstrelBoxSession*> sessions_;
  // A deque, because adding a callback must not move the ones whose addresses were already given
  // to sessions.
  std::deque<TextCallback> callbacks_;
  std::filesystem::path package_;
  uint32_t payloadCrc_ = 0;
  int ctl_ = 0;
};

TEST_F(FirmwareSessionTest, UploadsWithWindowsOf1And100) {
  const uint32_t kSize = 30000;  // 64 blocks, the last of 264 bytes
  for (int window : {1, 100}) {
    SCOPED_TRACE(window);
    // The box reports erasing and waits for the test to send "ready".
    // (A new scenario, the connection kept: records accumulate.)
    PeerCommand(ctl_, R"(scenario {"firmware": {"ack_delay_ms": 5, "erase_events": 2, "ready": false}})");
    // Number of uploads already in the box's records: 0 for window 1, 1 for window 100.
    const size_t round = window == 1 ? 0 : 1;
    host_.window = window;
    TextCallback& callback = callbacks_.emplace_back();
    COstrelBoxSession* session = Attach(&callback);
    FirmwarePackageInfo info;
    FirmwarePayload payload = MakePackage(kSize, &info);
    // The last argument is the token under which the result is found later: 41 in the first round
    // and 140 in the second, so the two cannot be mixed up.
    ASSERT_EQ(session->UpgradeFirmware(info, std::move(payload), kSize, 40 + window), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return session->GetStatusText() == L"firmware.update.erasing"; }, kWait));
    // Still 0 block messages in the first round, and only the 64 of the first round in the second.
    EXPECT_EQ(CountSent(122), round * 64);  // nothing before the box is ready
    PeerCommand(ctl_, R"(event {"kind": 3})");
    ASSERT_TRUE(callback.WaitFor(40 + window, kWait));
    EXPECT_EQ(callback.Find(40 + window)->result, S_OK);

    auto start = PeerRecords(ctl_, "FWSTART");
    ASSERT_EQ(start.size(), round + 1);
    // Drops the earlier round's record, so that index 0 is this upload; the FWDONE records are
    // treated the same way.
    start.erase(start.begin(), start.begin() + round);
    EXPECT_EQ(start[0]["major"], "1");
    EXPECT_EQ(start[0]["minor"], "2");
    EXPECT_EQ(start[0]["build"], "95");
    EXPECT_EQ(start[0]["part"], "0");
    EXPECT_EQ(start[0]["size"], std::to_string(kSize));
    // The hardware code as hex: "OXA" is 4f 58 41.
    EXPECT_EQ(start[0]["hw"], "4f5841");
    auto done = PeerRecords(ctl_, "FWDONE");
    ASSERT_EQ(done.size(), round + 1);
    done.erase(done.begin(), done.begin() + round);
    EXPECT_EQ(done[0]["blocks"], "64");
    EXPECT_EQ(done[0]["size"], std::to_string(kSize));
    char crc[16];
    snprintf(crc, sizeof(crc), "%08x", payloadCrc_);
    // The checksum covers what arrived, so lost, repeated or reordered blocks would show even if
    // count and size were right.
    EXPECT_EQ(done[0]["crc"], crc);
    // Window 1 must wait for each acknowledgement. Window 100 is larger than the 64 blocks, but
    // how many are out at once depends on timing, so only more than one is required.
    const int inFlight = std::stoi(done[0]["maxinflight"]);
    if (window == 1)
      EXPECT_EQ(inFlight, 1);
    else
      EXPECT_GT(inFlight, 1);
    EXPECT_TRUE(PeerRecords(ctl_, "FWBAD").empty());

    EXPECT_TRUE(callback.Saw(L"firmware.update.uploading"));
    EXPECT_TRUE(callback.Saw(L"time.left."));
    EXPECT_EQ(callback.lastProgress.first, static_cast<int>(kSize));
  }
}

TEST_F(FirmwareSessionTest, RefusalsReachTheOwner) {
  TextCallback& callback = callbacks_.emplace_back();
  COstrelBoxSession* session = Attach(&callback);
  FirmwarePackageInfo info;
  FirmwarePayload payload = MakePackage(1000, &info);

  // A payload that is not the one described goes nowhere.
  EXPECT_EQ(session->UpgradeFirmware(info, std::move(payload), 999, 1), E_INVALIDARG);
  // The opposite mismatch: the length given is the real 1000, but the description says 5000.
  // bigger is a copy, so MakePackage rewriting info does not touch it.
  FirmwarePackageInfo bigger = info;
  bigger.body.payloadSize = 5000;
  EXPECT_EQ(session->UpgradeFirmware(bigger, MakePackage(1000, &info), 1000, 2), E_INVALIDARG);
  // The condition is never true, so this pumps for the full time and gives a wrongly sent start
  // message the chance to show up in the records.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(CountSent(121), 0u);
  EXPECT_EQ(session->PendingActionCount(), 0u);

  // The box already updating.
  PeerCommand(ctl_, R"(scenario {"firmware": {"status_121": 24}})");  // 0x93260018
  ASSERT_EQ(session->UpgradeFirmware(info, MakePackage(1000, &info), 1000, 3), S_OK);
  ASSERT_TRUE(callback.WaitFor(3, kWait));
  EXPECT_EQ(static_cast<uint32_t>(callback.Find(3)->result), 0x93260018u);
  // A refused start must not be followed by any block.
  EXPECT_EQ(CountSent(122), 0u);
}

TEST_F(FirmwareSessionTest, InfraRedDatabase) {
  TextCallback& callback = callbacks_.emplace_back();
  COstrelBoxSession* session = Attach(&callback);
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(session->UpdateIrDatabase(0x0001, 0x2345, data.data(), 600, 9), S_OK);
  ASSERT_TRUE(callback.WaitFor(9, kWait));
  EXPECT_EQ(callback.Find(9)->result, S_OK);
  auto ir = PeerRecords(ctl_, "IRDB");
  ASSERT_EQ(ir.size(), 1u);
  EXPECT_EQ(ir[0]["first"], "1");
  EXPECT_EQ(ir[0]["second"], std::to_string(0x2345));
  EXPECT_EQ(ir[0]["length"], "456");
  // Only the first 456 of the 600 bytes go out; the rest is dropped, and the update still reports
  // success.
  EXPECT_EQ(ir[0]["data"], test::Hex(data.data(), 456));

  PeerCommand(ctl_, R"(scenario {"firmware": {"status_159": 5}})");
  ASSERT_EQ(session->UpdateIrDatabase(1, 2, data.data(), 10, 10), S_OK);
  ASSERT_TRUE(callback.WaitFor(10, kWait));
  EXPECT_TRUE(FAILED(callback.Find(10)->result));
  // Both updates ran, yet there is one 158 message: a refused 159 ends the update before its data
  // is sent.
  EXPECT_EQ(CountSent(158), 1u);  // the first update's only
}

}  // namespace
}  // namespace ox
