/*
 * Tests the proxy configuration against a real profile file in the test program's folder. The
 * fixture rewrites that file before each test and registers its own application object, through
 * which the configuration loads and saves. Some tests also read the file directly or plant values
 * in it, to check how the password is stored.
 */
#include "core/net/proxy_config.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include "core/lang/res_db.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/test_support.h"

namespace ox::test {

// Defines a text for one proxy kind, SOCKS 5, which is the one the type name test looks up.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"Language\\en.rdb",
                L"[Main]\r\nResDBVersion=1\r\nlanguage.name=English\r\nlanguage.id=1033\r\n"
                L"[strings]\r\nconnect.proxy.socks5=SOCKS 5\r\n",
                TextEncoding::kAnsi);
}

}  // namespace ox::test

namespace ox {
namespace {

class ProxyConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    // Turning the proxy address into a number needs Winsock.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    path_ = test::InProgramFolder(L"OXCore.ini");
    // Starts from a profile without a connection section, so no test sees values saved by another.
    test::WriteTextFile(path_, L"[Main]\r\n", test::TextEncoding::kAnsi);
    app_.SetProfilePath(path_);
    SetApp(&app_);
  }
  void TearDown() override {
    // The application object is a member of the fixture, so the global pointer must go before it
    // does.
    SetApp(nullptr);
    WSACleanup();
  }
  std::wstring path_;
  CAppBase app_;
};

TEST_F(ProxyConfigTest, DefaultsAndDirectConnections) {
  ProxyConfig config;
  config.Exchange(FALSE);
  EXPECT_EQ(config.use_proxy, 0);
  EXPECT_EQ(config.kind, 2);
  EXPECT_EQ(config.port, 1080);
  EXPECT_EQ(config.address, L"");
  ProxySettings settings = {};
  // Recognisable values reveal any write to these fields when the proxy is off.
  settings.address = 0x1234;
  settings.port = 77;
  config.GetProxySettings(&settings);
  EXPECT_EQ(settings.kind, 0);
  EXPECT_EQ(settings.address, 0x1234u);  // untouched
  EXPECT_EQ(settings.port, 77);
}

TEST_F(ProxyConfigTest, PasswordIsStoredProtected) {
  ProxyConfig config;
  config.use_proxy = 1;
  config.kind = 3;
  // The value is 65536 + 1081 = 66617. The profile keeps the full number, so the reloaded record
  // compares equal, while the connection gets 1081.
  config.port = 0x10000 + 1081;
  config.address = L"127.0.0.1";
  config.user = L"alice";
  config.password = L"pr0xy-p\u00e4ss";
  config.Exchange(TRUE);

  std::string file = test::ReadFile(std::string(path_.begin(), path_.end()));
  EXPECT_EQ(file.find("pr0xy"), std::string::npos);
  EXPECT_NE(file.find("ProxyPassword=DP1:"), std::string::npos);

  ProxyConfig loaded;
  loaded.Exchange(FALSE);
  EXPECT_TRUE(loaded.IsEqual(config));
  loaded.user = L"Alice";
  EXPECT_FALSE(loaded.IsEqual(config));  // texts compare exactly

  ProxySettings settings = {};
  config.GetProxySettings(&settings);
  EXPECT_EQ(settings.kind, 3);
  EXPECT_EQ(settings.address, htonl(0x7F000001));
  EXPECT_EQ(settings.port, 1081);  // the low 16 bits
  EXPECT_STREQ(settings.user, L"alice");
  EXPECT_STREQ(settings.password, L"pr0xy-p\u00e4ss");
  EXPECT_FALSE(settings.ownsTexts);
}

TEST_F(ProxyConfigTest, PlainAndDamagedStoredPasswords) {
  // Text without the DP1: prefix is taken as a plain password.
  app_.WriteProfileString(L"Connection", L"ProxyPassword", L"legacy");
  ProxyConfig config;
  config.Exchange(FALSE);
  EXPECT_EQ(config.password, L"legacy");
  // With the prefix the value must decode; a failure also replaces the password loaded a moment
  // ago.
  app_.WriteProfileString(L"Connection", L"ProxyPassword", L"DP1:00112233");
  config.Exchange(FALSE);
  EXPECT_EQ(config.password, L"");  // not this user's: nothing, never garbage
  // A section of its own.
  config.password = L"x";
  config.Exchange(TRUE, L"Other");
  ProxyConfig other;
  other.Exchange(FALSE, L"Other");
  EXPECT_EQ(other.password, L"x");
}

TEST_F(ProxyConfigTest, UnresolvableAddress) {
  ProxyConfig config;
  config.use_proxy = 1;
  config.kind = 3;
  // The top-level name "invalid" is reserved and never resolves. The proxy kind stays set, so the
  // failure shows in the address alone.
  config.address = L"no-such-proxy.invalid";
  ProxySettings settings = {};
  config.GetProxySettings(&settings);
  EXPECT_EQ(settings.kind, 3);
  EXPECT_EQ(settings.address, 0xFFFFFFFFu);
}

TEST_F(ProxyConfigTest, TypeNames) {
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
  EXPECT_EQ(FormatProxyTypeName(2), L"SOCKS 5");
  // Unknown kinds give an empty text without asking the language database.
  EXPECT_EQ(FormatProxyTypeName(7), L"");
  EXPECT_EQ(FormatProxyTypeName(0), L"");
}

}  // namespace
}  // namespace ox
