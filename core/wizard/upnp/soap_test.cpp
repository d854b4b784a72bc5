/*
 * Pins the exact bytes of the SOAP texts, then runs WanServiceActions against a fake transport.
 * The fixture's callback records each request in posts_ and answers from answer_ and status_, so a
 * test sets those two, calls an action through Actions() and then looks at the recorded body, the
 * outputs and error_. No network is involved.
 */
#include "core/wizard/upnp/soap.h"

#include <gtest/gtest.h>

#include "core/wizard/upnp/wan_actions.h"

namespace ox::upnp {
namespace {

constexpr char kIp[] = "urn:schemas-upnp-org:service:WANIPConnection:1";

TEST(Soap, EnvelopeAndHeaderByteForByte) {
  EXPECT_EQ(SoapEnvelope("BODY"),
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
            " <s:Body>\r\nBODY </s:Body>\r\n</s:Envelope>\r\n\r\n");
  EXPECT_EQ(SoapActionHeader(SoapActionText(kIp, "AddPortMapping")),
            "SOAPACTION: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n");
  EXPECT_EQ(std::string(kSoapContentType), "text/xml; charset=\"utf-8\"");
}

// Whitespace is part of what is compared. An input normally ends in CR LF and a space, and the
// next one starts with a space, which gives the two-space indents; after an empty text the
// trailing space is missing, so NewExternalPort is indented by one space only.
TEST(Soap, ActionBodiesByteForByte) {
  EXPECT_EQ(FormatActionBody("GetExternalIPAddress", kIp, {}),
            " <u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
            "\r\n  </u:GetExternalIPAddress>\r\n ");
  EXPECT_EQ(FormatActionBody("DeletePortMapping", kIp,
                             {ActionInput::Text("NewRemoteHost", ""),
                              ActionInput::Number("NewExternalPort", 5001),
                              ActionInput::Text("NewProtocol", "TCP")}),
            " <u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
            "\r\n  <NewRemoteHost></NewRemoteHost>\r\n <NewExternalPort>5001</NewExternalPort>\r\n"
            "  <NewProtocol>TCP</NewProtocol>\r\n </u:DeletePortMapping>\r\n");
}

TEST(Soap, ValuesAreEscapedAndSentAsUtf8) {
  // The literal form pasted values into the markup: this description would
  // have closed the element and added one of its own.
  const std::string body = FormatActionBody(
      "AddPortMapping", kIp,
      {ActionInput::Text("NewPortMappingDescription",
                         "Box</NewPortMappingDescription><NewInternalClient>6.6.6.6"),
       ActionInput::Text("NewRemoteHost", "Wohnzimmer \xC3\xA4 & \"TV\"")});
  EXPECT_NE(body.find("<NewPortMappingDescription>Box&lt;/NewPortMappingDescription&gt;"
                      "&lt;NewInternalClient&gt;6.6.6.6</NewPortMappingDescription>"),
            std::string::npos);
  // Only the markup characters change; the two bytes of the UTF-8 letter go through as they are.
  EXPECT_NE(body.find("<NewRemoteHost>Wohnzimmer \xC3\xA4 &amp; &quot;TV&quot;</NewRemoteHost>"),
            std::string::npos);
}

TEST(Soap, FaultNeedsBothTexts) {
  const char fault[] =
      "<s:Fault><detail><UPnPError><errorCode>718</errorCode>"
      "<errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail></s:Fault>";
  UpnpError e;
  ASSERT_TRUE(ReadUpnpFault(fault, &e));
  EXPECT_EQ(e.code, "718");
  EXPECT_EQ(e.description, "ConflictInMappingEntry");
  // Filled beforehand so that a partial write would show: the code is found, the description is
  // not, and the old text must stay.
  UpnpError kept{"1", "kept"};
  EXPECT_FALSE(ReadUpnpFault("<errorCode>718</errorCode>", &kept));
  EXPECT_EQ(kept.description, "kept");
}

// A service with the actions a router lists, answered from a table.
class WanActionsTest : public ::testing::Test {
 protected:
  // One name is listed in lower case, which AddPortMapping must still match. GetConnectionTypeInfo
  // is not in the list, and the test of an unlisted action depends on that.
  WanActionsTest() {
    service_.serviceType = kIp;
    service_.controlUrl = "http://10.0.0.1:5431/ctl/IPConn";
    for (const char* a : {"GetExternalIPAddress", "addportmapping", "DeletePortMapping",
                          "GetSpecificPortMappingEntry", "GetGenericPortMappingEntry",
                          "GetStatusInfo", "GetCommonLinkProperties", "GetTotalBytesSent"})
      service_.actions.push_back({a, {}});
  }
  // Makes a new object for each call. The callback captures this, so a change to answer_ or
  // status_ between two calls takes effect.
  WanServiceActions Actions() {
    return WanServiceActions(
        service_,
        [this](const std::string& url, const std::string& action, const std::string& body,
               std::string* response) {
          posts_.push_back({url, action, body});
          *response = answer_;
          // The answer is already filled in when a failure is returned: a fault comes with status
          // 500 and its text must still be readable.
          return status_ == 200 ? kOk : kFail;
        },
        &error_);
  }
  struct Post {
    std::string url, action, body;
  };
  ServiceDescription service_;
  std::vector<Post> posts_;
  std::string answer_;
  int status_ = 200;
  // Starts out filled, so a test that finds an empty code proves that the action cleared it.
  UpnpError error_{"stale", "stale"};
};

// Passing m.enabled as true must give the text 1, and a lease of 0 is still sent rather than left
// out. The argument order is fixed by the comparison of the whole body.
TEST_F(WanActionsTest, AddPortMappingSendsTheListedArgumentsInOrder) {
  PortMapping m;
  m.externalPort = 5001;
  m.protocol = "TCP";
  m.internalPort = 5001;
  m.internalClient = "192.168.1.20";
  m.enabled = true;
  m.description = "Ostrelbox";
  m.leaseDuration = 0;
  ASSERT_EQ(Actions().AddPortMapping(m), kOk);
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(posts_[0].url, "http://10.0.0.1:5431/ctl/IPConn");
  // Found in a list that wrote it in lower case; sent as we name it.
  EXPECT_EQ(posts_[0].action, std::string(kIp) + "#AddPortMapping");
  EXPECT_EQ(posts_[0].body,
            " <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
            "  <NewRemoteHost></NewRemoteHost>\r\n"
            " <NewExternalPort>5001</NewExternalPort>\r\n"
            "  <NewProtocol>TCP</NewProtocol>\r\n"
            "  <NewInternalPort>5001</NewInternalPort>\r\n"
            "  <NewInternalClient>192.168.1.20</NewInternalClient>\r\n"
            "  <NewEnabled>1</NewEnabled>\r\n"
            "  <NewPortMappingDescription>Ostrelbox</NewPortMappingDescription>\r\n"
            "  <NewLeaseDuration>0</NewLeaseDuration>\r\n"
            " </u:AddPortMapping>\r\n");
  EXPECT_EQ(error_.code, "");  // emptied at the start of every action
}

// The result is kFail, not kActionFailed: the refusal comes before any request, so nothing is
// posted and the output keeps its value.
TEST_F(WanActionsTest, AnActionTheRouterDidNotListSendsNothing) {
  std::string type = "x", possible = "y";
  EXPECT_EQ(Actions().GetConnectionTypeInfo(&type, &possible), kFail);
  EXPECT_TRUE(posts_.empty());
  EXPECT_EQ(type, "x");
}

TEST_F(WanActionsTest, AFaultKeepsTheRoutersError) {
  status_ = 500;
  answer_ = "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>718</errorCode>"
            "<errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail>"
            "</s:Fault></s:Body></s:Envelope>";
  // The callback returned kFail, but the caller sees kActionFailed, with the router's own texts
  // kept in error_.
  EXPECT_EQ(Actions().DeletePortMapping("", 5001, "TCP"), kActionFailed);
  EXPECT_EQ(error_.code, "718");
  EXPECT_EQ(error_.description, "ConflictInMappingEntry");
  // A failure without both texts leaves the error empty.
  answer_ = "<html>Internal error</html>";
  EXPECT_EQ(Actions().DeletePortMapping("", 5001, "TCP"), kActionFailed);
  EXPECT_EQ(error_.code, "");
}

TEST_F(WanActionsTest, TheExternalAddressIsRequired) {
  std::string ip = "old";
  answer_ = "<u:GetExternalIPAddressResponse><NewExternalIPAddress>203.0.113.7"
            "</NewExternalIPAddress></u:GetExternalIPAddressResponse>";
  ASSERT_EQ(Actions().GetExternalIPAddress(&ip), kOk);
  EXPECT_EQ(ip, "203.0.113.7");
  answer_ = "<u:GetExternalIPAddressResponse><NewExternalIPAddress></NewExternalIPAddress>"
            "</u:GetExternalIPAddressResponse>";
  // An empty element counts as a missing result: the action fails although the transport
  // succeeded, and the old address is emptied instead of passing for a current one.
  EXPECT_EQ(Actions().GetExternalIPAddress(&ip), kActionFailed);
  EXPECT_EQ(ip, "");
}

// The entry is both input and output: its index is sent and the other fields are filled from the
// answer. A missing number keeps its old value, a missing text is emptied, and a flag answered
// with 2 stays as it was.
TEST_F(WanActionsTest, OutputsAreReadByTheirRules) {
  PortMapping e;
  e.index = 3;
  e.internalPort = 77;      // kept: missing in the answer
  e.internalClient = "old"; // emptied: missing in the answer
  e.enabled = true;         // kept: the answer's value is neither 0 nor 1
  answer_ = "<NewRemoteHost></NewRemoteHost><NewExternalPort>8080</NewExternalPort>"
            "<NewProtocol>UDP</NewProtocol><NewEnabled>2</NewEnabled>"
            "<NewPortMappingDescription>a&amp;b</NewPortMappingDescription>"
            "<NewLeaseDuration>3600</NewLeaseDuration>";
  ASSERT_EQ(Actions().GetGenericPortMappingEntry(&e), kOk);
  EXPECT_EQ(posts_.back().body,
            " <u:GetGenericPortMappingEntry xmlns:u=\"urn:schemas-upnp-org:service:"
            "WANIPConnection:1\">\r\n  <NewPortMappingIndex>3</NewPortMappingIndex>\r\n"
            " </u:GetGenericPortMappingEntry>\r\n");
  EXPECT_EQ(e.remoteHost, "");
  EXPECT_EQ(e.externalPort, 8080u);
  EXPECT_EQ(e.protocol, "UDP");
  EXPECT_EQ(e.internalPort, 77u);
  EXPECT_EQ(e.internalClient, "");
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.description, "a&amp;b");  // as written: the scanner decodes nothing
  EXPECT_EQ(e.leaseDuration, 3600u);

  // Here a missing number does not keep its old value, in contrast to internalPort above.
  std::string status = "s", lastError = "e";
  int uptime = 99;
  answer_ = "<NewConnectionStatus>Connected</NewConnectionStatus>";
  ASSERT_EQ(Actions().GetStatusInfo(&status, &lastError, &uptime), kOk);
  EXPECT_EQ(status, "Connected");
  EXPECT_EQ(lastError, "");
  EXPECT_EQ(uptime, 0);  // set to 0 first

  int sent = 5;
  answer_ = "<NewTotalBytesSent>4000000000</NewTotalBytesSent>";
  ASSERT_EQ(Actions().GetTotalBytesSent(&sent), kOk);
  // 4000000000 is beyond the int maximum of 2147483647, so the int holds the same 32 bits as
  // -294967296 and the cast back restores the value.
  EXPECT_EQ(static_cast<uint32_t>(sent), 4000000000u);
}

}  // namespace
}  // namespace ox::upnp
