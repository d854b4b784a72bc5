// The device as the core uses it: only OXIL.dll's exports, against the fake
// box, the fake lookup service and the fake proxies on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <winsock2.h>

#include "protocol/oxil.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace {

using ox::test::Hex;
using ox::test::PeerCommand;
using ox::test::PeerRecords;
using Records = std::vector<std::map<std::string, std::string>>;

constexpr HRESULT kNotStarted = HRESULT(0x80072749u);
constexpr DWORD kWaitMs = 10000;

struct Event {
  UINT code;
  HRESULT hr;
  void* object;
  // Codes 8 and 9: the message as it was during the call.
  std::string message;
  // Code 2: the address.
  sockaddr_in address;
  DWORD tick;
};

// The core's side: records every event.
class RecordingSink : public IOXIL_Notify {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

  HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) override {
    Event e{code, hr, object, {}, {}, GetTickCount()};
    if ((code == OXIL_NOTIFY_SENT || code == OXIL_NOTIFY_MESSAGE) && object) {
      auto* m = static_cast<IOXIL_Message*>(object);
      e.message.assign(reinterpret_cast<char*>(m->Buffer()), m->TotalSize());
    }
    if (code == OXIL_NOTIFY_ADDRESS && object) memcpy(&e.address, object, sizeof(sockaddr_in));
    {
      std::lock_guard<std::mutex> l(lock_);
      ++counts_[code];
      if (code != count_only_) events_.push_back(e);
      changed_.notify_all();
    }
    std::function<void(UINT, HRESULT)> h;
    {
      std::lock_guard<std::mutex> l(lock_);
      h = hook_;
    }
    if (h) h(code, hr);
    return S_OK;
  }

  // Runs after an event is recorded, on the thread that reported it.
  void SetHook(std::function<void(UINT, HRESULT)> hook) {
    std::lock_guard<std::mutex> l(lock_);
    hook_ = std::move(hook);
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> l(lock_);
    return events_;
  }
  std::vector<UINT> Codes() {
    std::vector<UINT> c;
    for (const Event& e : Events()) c.push_back(e.code);
    return c;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(lock_);
    events_.clear();
    counts_.clear();
  }
  // Events with this code are counted but not kept (a flood of box events
  // would fill the memory).
  void CountOnly(UINT code) {
    std::lock_guard<std::mutex> l(lock_);
    count_only_ = code;
  }
  int Count(UINT code) {
    std::lock_guard<std::mutex> l(lock_);
    return counts_[code];
  }
  // Waits until at least n events with this code came.
  bool WaitCount(UINT code, int n, DWORD ms = kWaitMs) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(ms), [&] { return counts_[code] >= n; });
  }
  ULONG refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::map<UINT, int> counts_;
  UINT count_only_ = UINT(-1);
  std::function<void(UINT, HRESULT)> hook_;
};

IOXIL_Message* NewMessage(uint32_t code, const std::string& payload) {
  IOXIL_Message* m = nullptr;
  EXPECT_EQ(OXIL_AllocateMessage(&m, UINT(32 + payload.size())), S_OK);
  m->Header()->code = code;
  memcpy(m->Buffer() + 32, payload.data(), payload.size());
  return m;
}

std::string Payload(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + seed * 7 + 1) & 0xFF);
  return s;
}

uint32_t Crc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string Utf8Hex(const char* s) { return Hex(s, strlen(s)); }

const BYTE kRegisteredId[16] = {0x01, 0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::test::StartWinsock();
    box_port_ = WORD(ox::test::PeerPort("BOX"));
    box_ctl_ = ox::test::PeerPort("BOX_CTL");
    lookup_ctl_ = ox::test::PeerPort("LOOKUP_CTL");
    proxy_ctl_ = ox::test::PeerPort("PROXY_CTL");
    ASSERT_NE(box_port_, 0);
    ApplySettings(30000, "");
    ResetBox("{}");
    PeerCommand(lookup_ctl_, "reset");
    PeerCommand(proxy_ctl_, "reset {}");
    ASSERT_EQ(OXIL_CreateDevice(&device_), S_OK);
    ASSERT_EQ(device_->SetNotify(&sink_), S_OK);
    ASSERT_EQ(device_->SetCredentials(L"admin", L"secret", L"Test PC"), S_OK);
  }

  void TearDown() override {
    if (device_) {
      device_->Disconnect(FALSE);
      device_->Release();
    }
    EXPECT_EQ(sink_.refs(), 1u);
  }

  // Library settings as the core sets them: an INI file, its cipher key and
  // time limit made live, the record loaded, then set. extra lines come
  // first, so that they win over the defaults below.
  void ApplySettings(int pingMs, const std::string& extra) {
    const std::string path = ox::test::DataPath("oxil_device_test.ini");
    const std::string ini = "[OXIL]\r\n" + extra + "ServerAddress=127.0.0.1\r\nPingTimeout=" +
                            std::to_string(pingMs) + "\r\nServerPortHTTP=" +
                            std::to_string(ox::test::PeerPort("LOOKUP")) + "\r\nServerPort=" +
                            std::to_string(ox::test::PeerPort("LOOKUP_BIN")) +
                            "\r\nSocketTimeout=5000\r\n";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(ini.data(), 1, ini.size(), f);
    fclose(f);
    std::wstring wpath(path.begin(), path.end());
    ASSERT_TRUE(OXIL_IniApplySettings(wpath.c_str(), nullptr));
    OXILSettings s;
    ASSERT_TRUE(OXIL_IniLoadSettings(&s, wpath.c_str(), nullptr));
    ASSERT_EQ(OXIL_SetSettings(&s), S_OK);
  }

  void ResetBox(const std::string& scenario) { PeerCommand(box_ctl_, "reset " + scenario); }

  HRESULT ConnectByAddress(const ProxySettings* proxy = nullptr) {
    address_ = htonl(INADDR_LOOPBACK);
    ConnectParams p = {nullptr, nullptr, &address_, box_port_, proxy};
    return device_->Connect(&p);
  }

  void LoggedIn(const ProxySettings* proxy = nullptr) {
    ASSERT_EQ(ConnectByAddress(proxy), S_OK);
    ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  }

  Records Box(const std::string& kind) { return PeerRecords(box_ctl_, kind); }

  // Posts `count` messages far larger than the socket buffers (65537 bytes,
  // not a multiple of 8: they go in the clear), codes from `firstCode` on;
  // their payloads' CRCs in `crcs`.
  void PostLargeMessages(int count, uint32_t firstCode, std::vector<IOXIL_Message*>* messages,
                         std::vector<uint32_t>* crcs) {
    for (int i = 0; i < count; ++i) {
      const std::string payload = Payload(65537, i);
      crcs->push_back(Crc32(payload));
      messages->push_back(NewMessage(firstCode + i, payload));
      ASSERT_EQ(device_->PostMessage(messages->back(), 0, nullptr), S_OK);
    }
  }

  // The box's records of the first `count` of those messages, behind the
  // login's: each one's code and CRC.
  static void ExpectLargeMessages(const Records& msgs, int count, uint32_t firstCode,
                                  const std::vector<uint32_t>& crcs) {
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(msgs[i + 1].at("code"), std::to_string(firstCode + i));
      char crc[9];
      snprintf(crc, sizeof crc, "%08x", crcs[i]);
      EXPECT_EQ(msgs[i + 1].at("crc"), crc) << i;
    }
  }

  // Waits for n box records of a kind (and code, for MSG).
  Records WaitBox(const std::string& kind, size_t n, const std::string& code = "",
                  DWORD ms = kWaitMs) {
    Records out;
    ox::test::WaitForRecords(box_ctl_, kind, int(ms), [&](const Records& r) {
      out.clear();
      for (const auto& x : r)
        if (code.empty() || x.at("code") == code) out.push_back(x);
      return out.size() >= n;
    });
    return out;
  }

  std::string CodesText() {
    std::string s;
    for (const Event& e : sink_.Events()) {
      char b[40];
      snprintf(b, sizeof b, "%u/%08lX ", e.code, static_cast<unsigned long>(e.hr));
      s += b;
    }
    return s;
  }

  std::optional<Event> Find(UINT code, int nth = 0) {
    for (const Event& e : sink_.Events())
      if (e.code == code && nth-- == 0) return e;
    return std::nullopt;
  }

  ProxySettings Proxy(int kind, const char* key, const wchar_t* user = nullptr,
                      const wchar_t* password = nullptr) {
    ProxySettings p = {};
    p.kind = kind;
    p.address = htonl(INADDR_LOOPBACK);
    p.port = WORD(ox::test::PeerPort(key));
    p.user = const_cast<wchar_t*>(user);
    p.password = const_cast<wchar_t*>(password);
    return p;
  }

  WORD box_port_ = 0;
  int box_ctl_ = 0, lookup_ctl_ = 0, proxy_ctl_ = 0;
  DWORD address_ = 0;
  IOXIL_Device* device_ = nullptr;
  RecordingSink sink_;
};

TEST_F(DeviceTest, ConnectsByAddressAndLogsIn) {
  LoggedIn();
  // 8: the login message left the queue.
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{3, 4, 6, 8, 7}));
  for (const Event& e : sink_.Events()) {
    EXPECT_EQ(e.hr, S_OK);
    if (e.code != OXIL_NOTIFY_SENT) EXPECT_EQ(e.object, static_cast<void*>(device_));
  }
  const auto req = Box("REQ");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(ox::test::Unhex(req[0].at("line")),
            "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Ostrel-Connection-Type=Control, "
            "Session-Id=0\r\n\r\n");
  const auto login = Box("LOGIN");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].at("flags"), "3");
  EXPECT_EQ(login[0].at("user"), Utf8Hex("admin"));
  EXPECT_EQ(login[0].at("password"), Utf8Hex("secret"));
  EXPECT_EQ(login[0].at("client"), Utf8Hex("Test PC"));
  const auto msg = Box("MSG");
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].at("code"), "103");
  EXPECT_EQ(msg[0].at("flags"), "0x20000000");
  EXPECT_EQ(msg[0].at("len"), "200");
  EXPECT_EQ(device_->GetSessionId(), 0x1201);
  DeviceStatus st = {};
  ASSERT_EQ(device_->GetStatus(&st), S_OK);
  EXPECT_EQ(st.started, 1);
  EXPECT_EQ(st.connected, 1);
  EXPECT_EQ(st.connectCount, 1u);
  EXPECT_FALSE(device_->IsDisconnected());
  EXPECT_FALSE(device_->IsNotConnected());
}

TEST_F(DeviceTest, ConnectsByHostName) {
  ConnectParams p = {nullptr, L"localhost", nullptr, box_port_, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  EXPECT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
}

TEST_F(DeviceTest, ConnectsByBoxIdThroughHttpLookup) {
  ConnectParams p = {kRegisteredId, nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{1, 2, 3, 4, 6, 8, 7}));
  const auto where = Find(OXIL_NOTIFY_ADDRESS);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->address.sin_family, AF_INET);
  EXPECT_EQ(where->address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(where->address.sin_port, htons(box_port_));
  const auto http = PeerRecords(lookup_ctl_, "HTTP");
  ASSERT_EQ(http.size(), 1u);
  EXPECT_EQ(ox::test::Unhex(http[0].at("request")),
            "GET /getDeviceInfo.asp?id=01002233445566778899AABBCCDDEEFF HTTP/1.1\r\n"
            "Accept: */*\r\nAccept-Language: en-us\r\nUser-Agent: Mozilla/4.0\r\nHost: 127.0.0.1:" +
                std::to_string(ox::test::PeerPort("LOOKUP")) + "\r\n\r\n");
  EXPECT_TRUE(PeerRecords(lookup_ctl_, "BIN").empty());
}

TEST_F(DeviceTest, FallsBackToBinaryLookup) {
  // The HTTP service says "not registered"; the binary one knows the box.
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x02;
  ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  const auto all = PeerRecords(lookup_ctl_, "");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].at("kind"), "HTTP");
  EXPECT_EQ(all[1].at("kind"), "BIN");
  std::string query = ox::test::Unhex(all[1].at("query"));
  ASSERT_EQ(query.size(), 120u);
  EXPECT_EQ(query.substr(36, 16), std::string(reinterpret_cast<const char*>(id), 16));
  EXPECT_EQ(query[4], 120);
  EXPECT_EQ(query[16], 88);
}

TEST_F(DeviceTest, LookupAnswersThatGiveNoAddress) {
  // HTTP variant in the first id byte, binary variant in the second; none
  // gives a usable address, and no host is known: the connection fails.
  const struct {
    BYTE http, binary;
    HRESULT hr;
  } cases[] = {
      {0x03, 0x01, OXIL_E_LOOKUP},  // DevicePort 70000; binary status 1
      {0x04, 0x02, OXIL_E_LOOKUP},  // no Content-Length; binary closes
      {0x05, 0x04, OXIL_E_LOOKUP},  // answer over 32768 bytes; binary broadcast address
      {0x07, 0x01, OXIL_E_LOOKUP},  // 404
      {0x08, 0x01, OXIL_E_LOOKUP},  // 0.0.0.0
      {0x09, 0x01, OXIL_E_LOOKUP},  // status 100 with a good body: only 200 counts
      {0x0A, 0x01, OXIL_E_LOOKUP},  // multicast
      {0x0B, 0x01, OXIL_E_LOOKUP},  // Content-Length -1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << int(c.http));
    BYTE id[16];
    memcpy(id, kRegisteredId, 16);
    id[0] = c.http;
    id[1] = c.binary;
    sink_.Clear();
    ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
    ASSERT_EQ(device_->Connect(&p), S_OK);
    ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, 1)) << CodesText();
    EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, c.hr);
    EXPECT_EQ(sink_.Count(OXIL_NOTIFY_ADDRESS), 0);
    for (int i = 0; i < 100 && !device_->IsDisconnected(); ++i) Sleep(10);
    EXPECT_TRUE(device_->IsDisconnected());
  }
  EXPECT_TRUE(Box("CONN").empty());
}

TEST_F(DeviceTest, LookupFallsBackToTheKnownAddress) {
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x02;  // not registered
  id[1] = 0x01;  // binary status 1
  ConnectParams p = {id, L"127.0.0.1", nullptr, box_port_, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  EXPECT_EQ(sink_.Count(OXIL_NOTIFY_ADDRESS), 0);
}

TEST_F(DeviceTest, UnreachableBinaryLookupServer) {
  ApplySettings(30000, "ServerPort=1\r\n");
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x02;
  ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, 1)) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, OXIL_E_LOOKUP_SERVER);
}

TEST_F(DeviceTest, SilentLookupServiceRunsIntoTheTimeLimit) {
  ApplySettings(30000, "SocketTimeout=600\r\n");
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x06;  // HTTP never answers
  id[1] = 0x03;  // binary never answers
  ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
  const DWORD start = GetTickCount();
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, 1, 8000)) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, OXIL_E_LOOKUP);
  EXPECT_LT(GetTickCount() - start, 6000u);
}

TEST_F(DeviceTest, DisconnectDuringLookupEndsIt) {
  // The HTTP lookup stalls; the binary one would answer. A disconnect in the
  // middle cuts the lookup short, and nothing it learns later brings the
  // connection back.
  ApplySettings(30000, "SocketTimeout=2500\r\n");
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x06;
  ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOOKUP, 1));
  ASSERT_TRUE(ox::test::WaitForRecords(lookup_ctl_, "HTTP", 5000, [](const Records& r) { return !r.empty(); }));
  const DWORD start = GetTickCount();
  EXPECT_EQ(device_->Disconnect(FALSE), S_OK);
  EXPECT_LT(GetTickCount() - start, 1500u);
  Sleep(4000);
  EXPECT_TRUE(Box("CONN").empty());
  EXPECT_TRUE(PeerRecords(lookup_ctl_, "BIN").empty());
  EXPECT_EQ(sink_.Count(OXIL_NOTIFY_CONNECTING), 0);
}

TEST_F(DeviceTest, ProxyUsesTheLookedUpAddressNotTheStaleHint) {
  // The caller remembers an old address (nothing listens there); the
  // lookup knows the current one, and the proxy must be sent there.
  ProxySettings proxy = Proxy(1, "HTTPPROXY");
  ConnectParams p = {kRegisteredId, L"127.0.0.9", nullptr, box_port_, &proxy};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  const auto requests = PeerRecords(proxy_ctl_, "HTTPPROXY");
  ASSERT_GE(requests.size(), 1u);
  const std::string target = "127.0.0.1:" + std::to_string(box_port_);
  EXPECT_EQ(ox::test::Unhex(requests.back().at("request")).rfind("CONNECT " + target + " ", 0), 0u);
}

TEST_F(DeviceTest, ConnectsThroughEachProxyKind) {
  struct Case {
    int kind;
    const char* key;
    const wchar_t* user;
    const wchar_t* password;
    const char* script;
    const char* record;
  };
  const Case cases[] = {
      {1, "HTTPPROXY", nullptr, nullptr, "{}", "HTTPPROXY"},
      {1, "HTTPPROXY", L"alice", L"pw", R"({"http": {"user": "alice", "password": "pw"}})", "HTTPPROXY"},
      {2, "SOCKS5", nullptr, nullptr, "{}", "SOCKS5"},
      {2, "SOCKS5", L"alice", L"pw", R"({"socks5": {"user": "alice", "password": "pw"}})", "SOCKS5"},
      {3, "SOCKS4", L"alice", nullptr, "{}", "SOCKS4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    SCOPED_TRACE(c.key);
    device_->Disconnect(FALSE);
    sink_.Clear();
    ResetBox("{}");
    PeerCommand(proxy_ctl_, std::string("reset ") + c.script);
    ProxySettings proxy = Proxy(c.kind, c.key, c.user, c.password);
    LoggedIn(&proxy);
    EXPECT_EQ(PeerRecords(proxy_ctl_, c.record).size(), 1u);
    EXPECT_EQ(PeerRecords(proxy_ctl_, "RELAY").size(), 1u);
    // The tunnel carries messages both ways.
    IOXIL_Message* reply = nullptr;
    PeerCommand(box_ctl_, R"(scenario {"replies": {"501": {"status": 0, "payload_hex": "00"}}})");
    IOXIL_Message* m = NewMessage(501, "");
    EXPECT_EQ(device_->SendMessageWait(m, &reply, kWaitMs, nullptr), S_OK);
    if (reply) reply->Release();
    m->Release();
  }
}

TEST_F(DeviceTest, TunnelBytesAfterTheProxyAnswerAreRead) {
  // The proxy sends a login reply (session 0x4242) right behind its answer:
  // those bytes are the first the connection reads.
  PeerCommand(proxy_ctl_,
              R"(script {"http": {"tunnel_hex": "0101424267000000000000000000000000000000000000000000000000000000"}})");
  ProxySettings proxy = Proxy(1, "HTTPPROXY");
  LoggedIn(&proxy);
  EXPECT_EQ(device_->GetSessionId(), 0x4242);
}

TEST_F(DeviceTest, MessagesWithAndWithoutTheCipher) {
  LoggedIn();
  const std::string p16 = Payload(16, 1), p12 = Payload(12, 2);
  IOXIL_Message* a = NewMessage(500, p16);
  IOXIL_Message* b = NewMessage(500, p12);
  ASSERT_EQ(device_->PostMessage(a, 0, nullptr), S_OK);
  ASSERT_EQ(device_->PostMessage(b, kWaitMs, nullptr), S_OK);
  const auto msgs = WaitBox("MSG", 2, "500");
  ASSERT_EQ(msgs.size(), 2u);
  // 16 bytes: enciphered in two independent blocks, deciphered by the box.
  EXPECT_EQ(msgs[0].at("flags"), "0x20000000");
  EXPECT_EQ(msgs[0].at("plain"), ox::test::HexOf(p16));
  EXPECT_NE(msgs[0].at("raw").substr(64), ox::test::HexOf(p16));
  EXPECT_EQ(msgs[0].at("session"), std::to_string(0x1201));
  // 12 bytes: in the clear, flags as given.
  EXPECT_EQ(msgs[1].at("flags"), "0x00000000");
  EXPECT_EQ(msgs[1].at("raw").substr(64), ox::test::HexOf(p12));
  // The sender gets its plain message back with code 8.
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, 3));  // login, a, b
  const auto sentA = Find(OXIL_NOTIFY_SENT, 1);
  ASSERT_TRUE(sentA);
  EXPECT_EQ(sentA->object, a);
  EXPECT_EQ(sentA->message.substr(32), p16);
  EXPECT_EQ(a->Header()->lengthAndFlags, 16u);
  a->Release();
  b->Release();
}

TEST_F(DeviceTest, SendAndWaitGetsTheReplyDeciphered) {
  ResetBox(R"({"replies": {"501": {"status": 0, "payload_hex": "0102030405060708090a0b0c0d0e0f10", "encrypt": true}, "502": {"status": 7}}})");
  LoggedIn();
  IOXIL_Message* request = NewMessage(501, Payload(8, 3));
  IOXIL_Message* reply = nullptr;
  ASSERT_EQ(device_->SendMessageWait(request, &reply, kWaitMs, nullptr), S_OK);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Header()->code, 501u);
  EXPECT_EQ(reply->Header()->sequence, request->Header()->sequence);
  EXPECT_EQ(reply->Header()->lengthAndFlags, 16u);  // deciphered, bit 29 cleared
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply->Buffer()) + 32, 16),
            ox::test::Unhex("0102030405060708090a0b0c0d0e0f10"));
  const auto sent = WaitBox("MSG", 1, "501");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("status"), "1");
  EXPECT_EQ(sent[0].at("seq"), std::to_string(request->Header()->sequence));
  EXPECT_NE(request->Header()->sequence, 0u);
  EXPECT_LT(request->Header()->sequence, 0x80000000u);
  reply->Release();

  // A reply with the box's error status is still the reply.
  IOXIL_Message* second = NewMessage(502, "");
  ASSERT_EQ(device_->SendMessageWait(second, &reply, kWaitMs, nullptr), S_OK);
  EXPECT_EQ(reply->Header()->status, 7u);
  EXPECT_NE(second->Header()->sequence, request->Header()->sequence);
  reply->Release();
  second->Release();
  request->Release();
}

TEST_F(DeviceTest, SendAndWaitWithoutAnswerTimesOut) {
  LoggedIn();
  IOXIL_Message* request = NewMessage(503, "");
  IOXIL_Message* reply = reinterpret_cast<IOXIL_Message*>(1);
  const DWORD start = GetTickCount();
  EXPECT_EQ(device_->SendMessageWait(request, &reply, 400, nullptr), OXIL_E_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 350u);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(device_->SendMessageWait(request, &reply, 0, nullptr), E_INVALIDARG);
  // A reply that comes late finds no waiter and is passed on as a message.
  PeerCommand(box_ctl_, R"(send {"code": 503, "sequence": )" +
                            std::to_string(request->Header()->sequence) + "}");
  EXPECT_TRUE(sink_.WaitCount(OXIL_NOTIFY_MESSAGE, 1));
  request->Release();
}

TEST_F(DeviceTest, UnsolicitedEventsAndUndecipherablePayloads) {
  LoggedIn();
  PeerCommand(box_ctl_, R"(send {"code": 101, "status": 4, "payload_hex": "aabbccdd"})");
  PeerCommand(box_ctl_, R"(send {"code": 101, "status": 5, "payload_hex": "00112233445566", "bad_cipher": true})");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_MESSAGE, 2));
  const auto first = Find(OXIL_NOTIFY_MESSAGE, 0);
  EXPECT_EQ(first->hr, S_OK);
  EXPECT_EQ(first->message.size(), 36u);
  EXPECT_EQ(first->message.substr(32), ox::test::Unhex("aabbccdd"));
  const auto second = Find(OXIL_NOTIFY_MESSAGE, 1);
  EXPECT_EQ(second->hr, OXIL_E_DECRYPT);
  EXPECT_EQ(second->message.size(), 39u);  // delivered as received
}

TEST_F(DeviceTest, PostedBeforeLoginGoesOutAfterIt) {
  ResetBox(R"({"login": {"delay_ms": 300}})");
  ASSERT_EQ(ConnectByAddress(), S_OK);
  IOXIL_Message* m = NewMessage(510, Payload(8, 4));
  EXPECT_EQ(device_->PostMessage(m, 0, nullptr), S_OK);
  const auto msgs = WaitBox("MSG", 2);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].at("code"), "103");
  EXPECT_EQ(msgs[1].at("code"), "510");
  EXPECT_GT(std::stod(msgs[1].at("t")), std::stod(Box("LOGIN")[0].at("t")) + 0.25);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, 2));
  m->Release();
}

TEST_F(DeviceTest, LoginRefusals) {
  const struct {
    const char* scenario;
    std::vector<std::pair<UINT, HRESULT>> tail;
  } cases[] = {
      {R"({"login": {"action": "status", "status": 43}})", {{0, OXIL_E_LOGIN_REFUSED}}},
      {R"({"login": {"action": "status", "status": 7}})", {{0, OXIL_E_LOGIN}}},
      {R"({"password": "other"})", {{0, OXIL_E_LOGIN}}},
      {R"({"login": {"action": "other_code", "code": 9}})", {{0, OXIL_E_LOGIN}}},
      // Closed before the reply: closed, then refused.
      {R"({"login": {"action": "close"}})",
       {{5, OXIL_E_CLOSED}, {0, OXIL_E_CLOSED}, {5, OXIL_E_LOGIN}, {0, OXIL_E_LOGIN}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    device_->Disconnect(FALSE);
    ResetBox(c.scenario);
    sink_.Clear();
    ASSERT_EQ(ConnectByAddress(), S_OK);
    ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, int(c.tail.size() / 2 + c.tail.size() % 2)))
        << CodesText();
    Sleep(1500);  // a reconnection would come after a second
    const auto events = sink_.Events();
    ASSERT_GE(events.size(), c.tail.size()) << CodesText();
    for (size_t i = 0; i < c.tail.size(); ++i) {
      const Event& e = events[events.size() - c.tail.size() + i];
      EXPECT_EQ(e.code, c.tail[i].first) << CodesText();
      EXPECT_EQ(e.hr, c.tail[i].second) << CodesText();
    }
    EXPECT_EQ(Box("CONN").size(), 1u);
    EXPECT_TRUE(device_->IsDisconnected());
  }
}

TEST_F(DeviceTest, EmptyPasswordIsNotGiven) {
  ASSERT_EQ(device_->SetCredentials(L"admin", L"", nullptr), S_OK);
  LoggedIn();
  const auto login = Box("LOGIN");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].at("flags"), "0");
  EXPECT_EQ(device_->SetCredentials(nullptr, L"x", nullptr), E_INVALIDARG);
}

TEST_F(DeviceTest, ReconnectsWithTheOldSessionId) {
  LoggedIn();
  const WORD session = device_->GetSessionId();
  sink_.Clear();
  const DWORD dropped = GetTickCount();
  PeerCommand(box_ctl_, "drop");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  EXPECT_GE(GetTickCount() - dropped, 900u);
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{5, 3, 4, 6, 8, 7})) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_LOST)->hr, OXIL_E_CLOSED);
  const auto req = Box("REQ");
  ASSERT_EQ(req.size(), 2u);
  EXPECT_NE(ox::test::Unhex(req[1].at("line")).find("Session-Id=" + std::to_string(session) + "\r\n"),
            std::string::npos);
  const auto logins = Box("LOGIN");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].at("user"), Utf8Hex("admin"));
  EXPECT_EQ(logins[1].at("password"), Utf8Hex("secret"));
  const auto msgs = WaitBox("MSG", 2, "103");
  EXPECT_EQ(msgs[1].at("flags"), "0x20000000");
  EXPECT_EQ(msgs[1].at("session"), std::to_string(session));
  EXPECT_FALSE(device_->IsDisconnected());
}

TEST_F(DeviceTest, EventsSentRightBeforeTheBoxClosesAllComeBeforeTheLoss) {
  // The box sends a burst of events behind the login answer and closes the
  // connection at once: the close is seen with most of them still unread,
  // and each one still reaches the core, in order, before the loss.
  constexpr int kEvents = 300;
  std::string events;
  for (int i = 0; i < kEvents; ++i)
    events += (i ? "," : "") + std::string(R"({"code": 101, "status": )") + std::to_string(i) + "}";
  ResetBox(R"({"after_login": [)" + events + R"(], "drop_after_login_ms": 0})");
  LoggedIn();
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOST, 1)) << CodesText();
  std::vector<uint32_t> statuses;
  for (const Event& e : sink_.Events()) {
    if (e.code == OXIL_NOTIFY_LOST) break;
    if (e.code != OXIL_NOTIFY_MESSAGE) continue;
    ASSERT_GE(e.message.size(), sizeof(MessageHeader));
    statuses.push_back(reinterpret_cast<const MessageHeader*>(e.message.data())->status);
  }
  ASSERT_EQ(statuses.size(), size_t(kEvents)) << CodesText();
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(statuses[i], uint32_t(i));
  EXPECT_EQ(Find(OXIL_NOTIFY_LOST)->hr, OXIL_E_CLOSED);
}

TEST_F(DeviceTest, OversizeHeaderReconnects) {
  LoggedIn();
  sink_.Clear();
  PeerCommand(box_ctl_, R"(send {"code": 101, "length": 600})");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  const auto failed = Find(OXIL_NOTIFY_FAILED);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->hr, OXIL_E_PROTOCOL);
  EXPECT_EQ(failed->object, static_cast<void*>(device_));
  EXPECT_FALSE(device_->IsDisconnected());
  EXPECT_EQ(Box("CONN").size(), 2u);
}

TEST_F(DeviceTest, NotificationsAreMadeWithNoLockHeld) {
  // From inside every notification, another thread must get through the
  // device and its connection at once (a lock held around the call would
  // hold it up).
  std::atomic<int> blocked{0}, checked{0};
  sink_.SetHook([&](UINT, HRESULT) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
      device_->GetSessionId();
      DeviceStatus st;
      device_->GetStatus(&st);
      SetEvent(done);
    });
    if (WaitForSingleObject(done, 2000) != WAIT_OBJECT_0) ++blocked;
    ++checked;
    other.join();
    CloseHandle(done);
  });
  LoggedIn();
  PeerCommand(box_ctl_, R"(send {"code": 101, "status": 1})");
  PeerCommand(box_ctl_, R"(send {"code": 101, "length": 513})");  // oversize: code 0, then reconnect
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 2)) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, OXIL_E_PROTOCOL);
  device_->Disconnect(TRUE);
  sink_.SetHook(nullptr);
  EXPECT_GE(checked.load(), 10);
  EXPECT_EQ(blocked.load(), 0);
}

TEST_F(DeviceTest, EventsOfAReplacedConnectionAreDiscarded) {
  // The first connection's thread is held up in its code 3 past the end of
  // Disconnect's wait; a second connection replaces it. When the first one
  // wakes up, it fails (its socket is gone): that failure must not reach
  // the core as the device's.
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> first{true};
  sink_.SetHook([&](UINT code, HRESULT) {
    if (code == OXIL_NOTIFY_CONNECTING && first.exchange(false)) {
      SetEvent(entered);
      Sleep(3000);
    }
  });
  const DWORD start = GetTickCount();
  ASSERT_EQ(ConnectByAddress(), S_OK);
  ASSERT_EQ(WaitForSingleObject(entered, kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(device_->Disconnect(FALSE), S_OK);
  sink_.Clear();
  ASSERT_EQ(ConnectByAddress(), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  const DWORD elapsed = GetTickCount() - start;
  if (elapsed < 4500) Sleep(4500 - elapsed);  // the old thread has woken up and failed
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{3, 4, 6, 8, 7})) << CodesText();
  EXPECT_FALSE(device_->IsDisconnected());
  EXPECT_NE(device_->GetSessionId(), 0);
  device_->Disconnect(FALSE);
  sink_.SetHook(nullptr);
  CloseHandle(entered);
}

TEST_F(DeviceTest, ReleaseWaitsForTheNotificationInFlight) {
  // A box event's notification is still running when the core lets go of
  // the device: the release gives up on the busy socket thread, lets go of
  // the sink, and then waits until the call has left the device; it returns
  // once it has.
  LoggedIn();
  std::atomic<bool> first{true}, left{false}, sinkDropped{false};
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  sink_.SetHook([&](UINT code, HRESULT) {
    if (code != OXIL_NOTIFY_MESSAGE || !first.exchange(false)) return;
    SetEvent(entered);
    // This call holds one reference to the sink, the device another: the
    // release has dropped the device's when only ours and the call's are left.
    const DWORD start = GetTickCount();
    while (sink_.refs() > 2 && GetTickCount() - start < kWaitMs) Sleep(1);
    sinkDropped = sink_.refs() == 2;
    left = true;
  });
  PeerCommand(box_ctl_, R"(send {"code": 101, "status": 1})");
  ASSERT_EQ(WaitForSingleObject(entered, kWaitMs), WAIT_OBJECT_0);
  std::exchange(device_, nullptr)->Release();
  EXPECT_TRUE(left.load());
  EXPECT_TRUE(sinkDropped.load());
  sink_.SetHook(nullptr);
  CloseHandle(entered);
}

TEST_F(DeviceTest, OneKeepAlivePerQuietPeriod) {
  ApplySettings(500, "");
  LoggedIn();
  Sleep(1800);
  const auto alive = Box("KEEPALIVE");
  ASSERT_GE(alive.size(), 2u);
  ASSERT_LE(alive.size(), 4u);
  for (size_t i = 1; i < alive.size(); ++i)
    EXPECT_GE(std::stod(alive[i].at("t")) - std::stod(alive[i - 1].at("t")), 0.4);
  const auto msgs = WaitBox("MSG", 1, "102");
  EXPECT_EQ(msgs[0].at("flags"), "0x30000000");
  EXPECT_EQ(msgs[0].at("len"), "0");
}

// Whether e reports the logout (code 104) sent.
bool IsLogoutSent(const Event& e) {
  uint32_t code = 0;
  if (e.code != OXIL_NOTIFY_SENT || e.hr != S_OK || e.message.size() < 8) return false;
  memcpy(&code, e.message.data() + 4, sizeof code);
  return code == 104;
}

TEST_F(DeviceTest, GracefulDisconnectLogsOut) {
  LoggedIn();
  HRESULT waited = S_OK;
  std::thread waiter([&] {
    IOXIL_Message* request = NewMessage(520, "");
    IOXIL_Message* reply = nullptr;
    waited = device_->SendMessageWait(request, &reply, kWaitMs, nullptr);
    request->Release();
  });
  WaitBox("MSG", 1, "520");
  sink_.Clear();
  // The disconnect returns once the logout has gone out (its sent
  // notification is in by then).
  EXPECT_EQ(device_->Disconnect(TRUE), S_OK);
  waiter.join();
  EXPECT_EQ(waited, E_ABORT);
  std::vector<UINT> codes;
  bool logoutSent = false;
  for (const Event& e : sink_.Events()) {
    if (e.code == OXIL_NOTIFY_SENT) {
      logoutSent = logoutSent || IsLogoutSent(e);
      continue;
    }
    codes.push_back(e.code);
  }
  EXPECT_TRUE(logoutSent);
  EXPECT_EQ(codes, (std::vector<UINT>{5, 0})) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_LOST)->hr, E_ABORT);
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, E_ABORT);
  const auto logout = WaitBox("MSG", 1, "104");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].at("flags"), "0x30000000");
  EXPECT_EQ(logout[0].at("len"), "0");
  EXPECT_EQ(Box("LOGOUT").size(), 1u);
  EXPECT_TRUE(device_->IsDisconnected());
  EXPECT_TRUE(device_->IsNotConnected());
  EXPECT_EQ(device_->GetSessionId(), 0);
}

// The most a TCP socket's buffer of one direction grows to here (the last
// of the three figures in /proc/sys/net/ipv4/<name>).
size_t TcpBufferLimit(const char* name) {
  std::istringstream figures(ox::test::ReadFile(std::string("Z:\\proc\\sys\\net\\ipv4\\") + name));
  size_t low = 0, usual = 0, most = 0;
  figures >> low >> usual >> most;
  EXPECT_GT(most, 0u) << name;
  return most;
}

// A box that has stopped reading never gets the logout: the disconnect
// waits a moment for it, then ends all the same.
TEST_F(DeviceTest, GracefulDisconnectFromABoxThatStoppedReading) {
  LoggedIn();
  PeerCommand(box_ctl_, "pause");
  // One message more than both sockets' buffers can hold: it stays
  // part-sent, and the logout can only go out behind it.
  const size_t size = TcpBufferLimit("tcp_wmem") + TcpBufferLimit("tcp_rmem") + (1u << 20);
  IOXIL_Message* message = nullptr;
  ASSERT_EQ(OXIL_AllocateMessage(&message, UINT(32 + size)), S_OK);
  memset(message->Buffer() + 32, 0x5A, size);
  message->Header()->code = 600;
  ASSERT_EQ(device_->PostMessage(message, 0, nullptr), S_OK);
  // Disconnect once it has begun to go out (its first bytes wait at the
  // box): one not yet begun would be dropped.
  for (int tries = 0; std::stoll(PeerCommand(box_ctl_, "unread").at(0)) == 0; ++tries) {
    ASSERT_LT(tries, 1200);
    Sleep(50);
  }
  EXPECT_EQ(device_->Disconnect(TRUE), S_OK);
  for (const Event& e : sink_.Events())
    EXPECT_FALSE(IsLogoutSent(e));
  EXPECT_TRUE(device_->IsDisconnected());
  EXPECT_EQ(device_->GetSessionId(), 0);
  PeerCommand(box_ctl_, "resume");
  message->Release();
}

TEST_F(DeviceTest, StateErrors) {
  IOXIL_Message* m = NewMessage(530, "");
  IOXIL_Message* reply = nullptr;
  EXPECT_EQ(device_->Disconnect(FALSE), E_UNEXPECTED);
  EXPECT_EQ(device_->PostMessage(m, 0, nullptr), kNotStarted);
  EXPECT_EQ(device_->SendMessageWait(m, &reply, 100, nullptr), kNotStarted);
  EXPECT_TRUE(device_->IsDisconnected());
  ASSERT_EQ(ConnectByAddress(), S_OK);
  EXPECT_EQ(ConnectByAddress(), E_UNEXPECTED);
  m->Release();
  IOXIL_Device* other = nullptr;
  ASSERT_EQ(OXIL_CreateDevice(&other), S_OK);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(other));
  unknown->Release();
  EXPECT_EQ(other->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  DeviceStatus st = {9, 9, 9, 9};
  EXPECT_EQ(other->GetStatus(&st), S_OK);
  EXPECT_EQ(st.started + st.connected + st.connectCount + st.retryCount, 0u);
  EXPECT_EQ(other->GetSessionId(), 0);
  EXPECT_EQ(other->Release(), 0u);
}

TEST_F(DeviceTest, PartialSendsCancelAndResume) {
  LoggedIn();
  PeerCommand(box_ctl_, "pause");
  Sleep(100);
  // Far more than the socket buffers hold: sending has to stop part-way
  // through a message and resume when the box reads again.
  constexpr int kCount = 160;
  std::vector<IOXIL_Message*> messages;
  std::vector<uint32_t> crcs;
  ASSERT_NO_FATAL_FAILURE(PostLargeMessages(kCount, 600, &messages, &crcs));
  Sleep(300);
  const int sentSoFar = sink_.Count(OXIL_NOTIFY_SENT) - 1;  // less the login
  ASSERT_LT(sentSoFar, kCount - 2);
  // The head (being sent) stays; one behind it can be taken back.
  EXPECT_EQ(device_->CancelMessage(messages[sentSoFar]), S_FALSE);
  EXPECT_EQ(device_->CancelMessage(messages[kCount - 1]), S_OK);
  PeerCommand(box_ctl_, "resume");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, kCount, 60000));
  const auto msgs = WaitBox("MSG", kCount, "", 60000);
  ASSERT_EQ(msgs.size(), size_t(kCount));  // login + kCount - 1
  ExpectLargeMessages(msgs, kCount - 1, 600, crcs);
  // Each message was reported once.
  Sleep(200);
  EXPECT_EQ(sink_.Count(OXIL_NOTIFY_SENT), kCount);
  for (IOXIL_Message* m : messages) m->Release();
}

TEST_F(DeviceTest, LargeMessagesGoOutWhileTheBoxFloodsTheConnectionWithEvents) {
  // From the login on, the box sends events as fast as the connection takes
  // them, and it never stops. Messages far larger than the socket buffers
  // are posted while the box does not read: what the posting could not send
  // goes out from the connection's own thread once the box reads again, so
  // that thread has to get round to sending between the events.
  ResetBox(R"({"event_flood": {"status": 8, "payload_hex": "0102030405060708", "batch": 10000}, "rcvbuf": 16384})");
  sink_.CountOnly(OXIL_NOTIFY_MESSAGE);
  // The core takes its time with each event, so that the connection always
  // finds more of them waiting: some 20 microseconds, a small part of what
  // a real window's handling takes.
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const LONGLONG eventTicks = frequency.QuadPart / 50000;
  sink_.SetHook([eventTicks](UINT code, HRESULT) {
    if (code != OXIL_NOTIFY_MESSAGE) return;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    do QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart < eventTicks);
  });
  LoggedIn();
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_MESSAGE, 1000)) << CodesText();
  PeerCommand(box_ctl_, "pause");
  constexpr int kCount = 192;
  std::vector<IOXIL_Message*> messages;
  std::vector<uint32_t> crcs;
  ASSERT_NO_FATAL_FAILURE(PostLargeMessages(kCount, 800, &messages, &crcs));
  const int sentSoFar = sink_.Count(OXIL_NOTIFY_SENT) - 1;  // less the login
  printf("%d of %d messages went out while the box did not read\n", sentSoFar, kCount);
  ASSERT_LT(sentSoFar, kCount - 1);
  PeerCommand(box_ctl_, "resume");
  const DWORD start = GetTickCount();
  // (The bound only keeps a failing run from hanging.)
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, 1 + kCount, 20000)) << sink_.Count(OXIL_NOTIFY_SENT);
  printf("the rest took %lu ms with %d events read\n", static_cast<unsigned long>(GetTickCount() - start),
         sink_.Count(OXIL_NOTIFY_MESSAGE));
  // The flood went on all the while.
  const size_t floods = Box("FLOOD").size();
  ASSERT_GE(floods, 1u);
  EXPECT_LT(Box("FLOODEND").size(), floods) << "the flood stopped";
  const auto msgs = WaitBox("MSG", kCount + 1, "", 20000);
  ASSERT_EQ(msgs.size(), size_t(kCount + 1));  // the login first
  ExpectLargeMessages(msgs, kCount, 800, crcs);
  device_->Disconnect(FALSE);
  sink_.SetHook(nullptr);
  for (IOXIL_Message* m : messages) m->Release();
}

TEST_F(DeviceTest, WaitedPostTimesOutOrIsCancelled) {
  LoggedIn();
  PeerCommand(box_ctl_, "pause");
  Sleep(100);
  std::vector<IOXIL_Message*> filler;
  for (int i = 0; i < 160; ++i) {
    filler.push_back(NewMessage(700, Payload(65537, i)));
    ASSERT_EQ(device_->PostMessage(filler.back(), 0, nullptr), S_OK);
  }
  // Not sent in time: taken back out of the queue.
  IOXIL_Message* late = NewMessage(701, Payload(8, 1));
  EXPECT_EQ(device_->PostMessage(late, 300, nullptr), OXIL_E_TIMEOUT);
  // Cancelled while waiting.
  IOXIL_Message* cancelled = NewMessage(702, Payload(8, 2));
  HRESULT waited = S_OK;
  std::thread waiter([&] { waited = device_->PostMessage(cancelled, kWaitMs, nullptr); });
  Sleep(300);
  EXPECT_EQ(device_->CancelMessage(cancelled), S_OK);
  waiter.join();
  EXPECT_EQ(waited, E_ABORT);
  // An event given by the caller ends the wait too.
  HANDLE cancel = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  IOXIL_Message* third = NewMessage(703, Payload(8, 3));
  EXPECT_EQ(device_->PostMessage(third, kWaitMs, cancel), E_ABORT);
  CloseHandle(cancel);
  PeerCommand(box_ctl_, "resume");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, 1 + 160 + 1, 60000));  // third still goes
  Sleep(300);
  std::map<std::string, int> codes;
  for (const auto& m : Box("MSG")) ++codes[m.at("code")];
  EXPECT_EQ(codes["700"], 160);
  EXPECT_EQ(codes["701"], 0);
  EXPECT_EQ(codes["702"], 0);
  EXPECT_EQ(codes["703"], 1);
  for (IOXIL_Message* m : filler) m->Release();
  late->Release();
  cancelled->Release();
  third->Release();
}

TEST_F(DeviceTest, CipherKeySetting) {
  const char kKey[] = "00112233445566778899AABBCCDDEEFF";
  ApplySettings(30000, std::string("CipherKey=") + kKey + "\r\n");
  ResetBox(std::string(R"({"key": ")") + kKey + R"(", "user": "admin", "password": "secret"})");
  LoggedIn();
  IOXIL_Message* m = NewMessage(540, Payload(16, 9));
  ASSERT_EQ(device_->PostMessage(m, kWaitMs, nullptr), S_OK);
  const auto msgs = WaitBox("MSG", 1, "540");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].at("plain"), ox::test::HexOf(Payload(16, 9)));
  m->Release();
  device_->Disconnect(FALSE);

  // The same setting from the registry.
  ApplySettings(30000, "");  // back to the default key
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILDevice", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t kWideKey[] = L"00112233445566778899AABBCCDDEEFF";
  RegSetValueExW(key, L"CipherKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(kWideKey), sizeof(kWideKey));
  OXILSettings s;
  EXPECT_TRUE(OXIL_RegLoadSettings(&s, key));
  EXPECT_TRUE(OXIL_RegApplySettings(key));
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILDevice");
  ResetBox(std::string(R"({"key": ")") + kKey + R"(", "user": "admin", "password": "secret"})");
  sink_.Clear();
  LoggedIn();
  device_->Disconnect(FALSE);

  // A box with another key cannot read the login.
  ApplySettings(30000, "");  // back to the default key
  ResetBox(std::string(R"({"key": ")") + kKey + R"(", "user": "admin", "password": "secret"})");
  sink_.Clear();
  ASSERT_EQ(ConnectByAddress(), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, 1)) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, OXIL_E_LOGIN);
}

TEST_F(DeviceTest, ReadingSettingsLeavesTheLiveKeyAndTimeLimit) {
  // The program's start-up made a key and a short time limit live; then
  // someone only reads a settings file that has neither (an options page
  // filling its own record). Logins must still use the key, and exchanges
  // the time limit.
  const char kKey[] = "00112233445566778899AABBCCDDEEFF";
  ApplySettings(30000, std::string("CipherKey=") + kKey + "\r\nSocketTimeout=600\r\n");
  const std::string path = ox::test::DataPath("oxil_device_test_other.ini");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("[OXIL]\r\nServerAddress=elsewhere.example\r\nPingTimeout=1000\r\n", f);
  fclose(f);
  const std::wstring wpath(path.begin(), path.end());
  OXILSettings own;
  ASSERT_TRUE(OXIL_IniLoadSettings(&own, wpath.c_str(), nullptr));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILRead", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(OXIL_RegLoadSettings(&own, key));
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILRead");

  // The live record is what was set, not what was read.
  OXILSettings live;
  ASSERT_EQ(OXIL_GetSettings(&live), S_OK);
  EXPECT_STREQ(live.ServerAddress, L"127.0.0.1");

  ResetBox(std::string(R"({"key": ")") + kKey + R"(", "user": "admin", "password": "secret"})");
  LoggedIn();
  device_->Disconnect(FALSE);

  // A lookup service that never answers runs into the short limit.
  sink_.Clear();
  BYTE id[16];
  memcpy(id, kRegisteredId, 16);
  id[0] = 0x06;  // HTTP never answers
  id[1] = 0x03;  // binary never answers
  ConnectParams p = {id, nullptr, nullptr, 0, nullptr};
  ASSERT_EQ(device_->Connect(&p), S_OK);
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_FAILED, 1, 8000)) << CodesText();
  EXPECT_EQ(Find(OXIL_NOTIFY_FAILED)->hr, OXIL_E_LOOKUP);
}

TEST_F(DeviceTest, PostedWhileTheLossIsReportedGoesOutAfterTheNewLogin) {
  // A message posted while the connection reports its loss (here from the
  // notification itself, so every run meets that moment) waits for the new
  // login and goes out once on the new connection.
  LoggedIn();
  const std::string payload = Payload(16, 11);
  IOXIL_Message* m = NewMessage(550, payload);
  std::atomic<bool> posted{false};
  HRESULT postHr = E_FAIL;
  sink_.SetHook([&](UINT code, HRESULT) {
    if (code == OXIL_NOTIFY_LOST && !posted.exchange(true)) postHr = device_->PostMessage(m, 0, nullptr);
  });
  sink_.Clear();
  PeerCommand(box_ctl_, "drop");
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_LOGGED_IN, 1)) << CodesText();
  ASSERT_TRUE(posted.load());
  EXPECT_EQ(postHr, S_OK);
  const auto msgs = WaitBox("MSG", 1, "550");
  ASSERT_EQ(msgs.size(), 1u) << CodesText();
  EXPECT_EQ(msgs[0].at("conn"), Box("CONN").back().at("conn"));
  EXPECT_EQ(msgs[0].at("plain"), ox::test::HexOf(payload));
  ASSERT_TRUE(sink_.WaitCount(OXIL_NOTIFY_SENT, 2));  // the new login, m
  Sleep(300);
  EXPECT_EQ(WaitBox("MSG", 1, "550").size(), 1u);
  // Reported sent once, and only after the new login.
  std::vector<std::pair<UINT, HRESULT>> seen;
  for (const Event& e : sink_.Events())
    if (e.code == OXIL_NOTIFY_LOGGED_IN || (e.code == OXIL_NOTIFY_SENT && e.object == m))
      seen.push_back({e.code, e.hr});
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, HRESULT>>{{OXIL_NOTIFY_LOGGED_IN, S_OK},
                                                         {OXIL_NOTIFY_SENT, S_OK}}))
      << CodesText();
  sink_.SetHook(nullptr);
  m->Release();
}

TEST_F(DeviceTest, DisconnectDuringAProxyHandshakeReportsTheAbort) {
  // The proxy takes the request and never answers: the connection thread
  // waits in the handshake when the caller drops the device.
  PeerCommand(proxy_ctl_, R"(script {"http": {"stall": true}})");
  ProxySettings proxy = Proxy(1, "HTTPPROXY");
  ASSERT_EQ(ConnectByAddress(&proxy), S_OK);
  ASSERT_TRUE(ox::test::WaitForRecords(proxy_ctl_, "HTTPPROXY", 5000,
                                       [](const Records& r) { return !r.empty(); }));
  Sleep(200);
  EXPECT_EQ(device_->Disconnect(FALSE), S_OK);
  Sleep(500);
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{3, 0})) << CodesText();
  const auto failed = Find(OXIL_NOTIFY_FAILED);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->hr, E_ABORT);
  EXPECT_EQ(failed->object, static_cast<void*>(device_));
  EXPECT_TRUE(device_->IsDisconnected());
}

}  // namespace
