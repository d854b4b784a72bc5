// The SSDP search, the device tree and the SOAP actions against the fake
// router (tests/peers/router.py): SSDP on 127.0.0.2:1900, descriptions and
// control endpoints over HTTP on 127.0.0.2. Every search is unicast to the
// router; the multicast branch is refused in tests.
#include "core/wizard/upnp/vx_upnp.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/wizard/upnp/router_search.h"
#include "framework/text/format.h"
#include "core/wizard/upnp/router_peer_fixture.h"

namespace ox {
namespace {

constexpr DWORD kRouterHostOrder = 0x7F000002;  // 127.0.0.2
const DWORD kRouter = htonl(kRouterHostOrder);
constexpr int kMx = 1;  // 11 cycles: the fake router answers at once

// Gives each test its own search object next to the fake router of the base fixture. Tests steer
// the router with commands over ctl_ and read back through Log what it received and sent.
class VXUpnpTest : public RouterPeerTest {
 protected:
  // The base must set up first, and a failed ASSERT here makes gtest skip the test body, so the
  // tests may use upnp_ without checking it.
  void SetUp() override {
    RouterPeerTest::SetUp();
    ASSERT_EQ(CreateVXUpnp(upnp_.Put()), S_OK);
  }
  void Replies(const std::string& list) { test::PeerCommand(ctl_, "replies " + list); }
  // Starts at -1 so that a failed call cannot pass for an empty list.
  int Count() {
    int n = -1;
    upnp_->GetDeviceCount(&n);
    return n;
  }
  // Searches the router for the replies given; the device found first.
  ComPtr<IVXUpnpDevice> Find(const std::string& replies) {
    // Empties the router's records, so a Log call after Find shows this search alone. Tests that
    // call Replies directly keep the older records.
    test::PeerCommand(ctl_, "reset");
    Replies(replies);
    // A search that finds nothing still succeeds; the sign of it is the null device returned
    // below.
    EXPECT_EQ(upnp_->Search(kMx, kRouter, 0), S_OK);
    ComPtr<IVXUpnpDevice> device;
    upnp_->GetDevice(0, device.Put());
    return device;
  }
  template <class I>
  ComPtr<I> Service(IVXUpnpDevice* device, REFIID iid, DWORD flags = 1) {
    ComPtr<I> s;
    device->GetService(iid, s.PutVoid(), flags);
    return s;
  }
  std::wstring Base() const { return Utf8ToWide(Url()); }

  ComPtr<IVXUpnp> upnp_;
};

// Covers the plain case from end to end: the request's bytes, the merging of replies from one
// router, the device's texts and the fetches made to load it.
TEST_F(VXUpnpTest, TheRequestGoesTwiceAndOneDeviceComesOfTheReplies) {
  ComPtr<IVXUpnpDevice> device = Find("good");
  ASSERT_TRUE(device);
  EXPECT_EQ(Count(), 1);  // two requests, two replies, one device

  const Records searches = Log("MSEARCH");
  ASSERT_EQ(searches.size(), 2u);
  for (const auto& s : searches) {
    EXPECT_EQ(s.at("ok"), "1");  // the exact bytes
    EXPECT_EQ(s.at("mx"), "1");
    EXPECT_EQ(std::stoul(s.at("size")), CVXUpnp::SearchRequest(1).size() + 1);  // zero byte
  }
  // Uses 5 where the search above used 1, to show that the argument lands in the MX line and the
  // rest stays fixed.
  EXPECT_EQ(CVXUpnp::SearchRequest(5),
            "M-SEARCH * HTTP/1.1\r\nMX: 5\r\nHOST: 239.255.255.250:1900\r\n"
            "MAN: \"ssdp:discover\"\r\nST: upnp:rootdevice\r\n\r\n");

  DeviceInfo info;
  ASSERT_EQ(device->GetInfo(&info), S_OK);
  EXPECT_STREQ(info.friendlyName, L"Fake Router");
  EXPECT_STREQ(info.manufacturer, L"Ostrel Test");
  EXPECT_EQ(std::wstring(info.urlBase), Base() );
  EXPECT_EQ(std::wstring(info.location), Base() + L"/d/igd");
  EXPECT_STREQ(info.senderAddress, L"127.0.0.2");
  int embedded = 0;
  // Counts direct children alone, so devices nested deeper do not add to the 1.
  device->GetDeviceCount(&embedded);
  EXPECT_EQ(embedded, 1);  // the WAN device

  // The description and the three service descriptions, once each.
  std::vector<std::string> paths;
  for (const auto& g : Log("GET")) paths.push_back(g.at("path"));
  // The order matters too: the description first, then the service descriptions. A second load for
  // the second reply would show up here as repeated paths.
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/igd", "/scpd/l3f.xml", "/scpd/cmn.xml",
                                             "/scpd/wanip.xml"}));
  ComPtr<IVXUpnpDevice> again;
  EXPECT_EQ(upnp_->GetDevice(1, again.Put()), E_FAIL);
  int adapters = -1;
  EXPECT_EQ(upnp_->GetAdapterCount(&adapters), S_OK);  // the system's list (Wine's)
  EXPECT_GE(adapters, 0);
  // The odd start value proves that QueryInterface leaves the pointer alone, unlike GetService,
  // which clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(upnp_->QueryInterface(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
}

// Both replies lead to the same description, so the friendly name could not tell them apart; the
// sender address shows which reply was taken.
TEST_F(VXUpnpTest, OnlyTheAddressAskedMayAnswer) {
  // The other machine answers first; its reply names the same description.
  ComPtr<IVXUpnpDevice> device = Find("foreign good");
  ASSERT_TRUE(device);
  EXPECT_EQ(Count(), 1);
  DeviceInfo info;
  device->GetInfo(&info);
  EXPECT_STREQ(info.senderAddress, L"127.0.0.2");

  EXPECT_FALSE(Find("foreign"));
  EXPECT_EQ(Count(), 0);
  const Records replies = Log("REPLY");
  // One reply to each of the two requests. Without this check, a router that stayed silent would
  // pass the test as well.
  ASSERT_EQ(replies.size(), 2u);  // both were sent
  EXPECT_EQ(replies[0].at("variant"), "foreign");
  EXPECT_TRUE(Log("GET").empty());     // and nothing came of them
}

// Each "no-" variant leaves out one header, and one missing header is enough to drop the reply.
// The size pair marks the limit: 1499 bytes are taken, 1500 are already too many.
TEST_F(VXUpnpTest, RepliesNeedEveryHeaderAndFitFifteenHundredBytes) {
  struct Case {
    const char* replies;
    int devices;
  } cases[] = {
      {"no-cache-control", 0}, {"no-ext", 0}, {"no-server", 0}, {"no-st", 0},
      {"no-usn", 0},           {"no-location", 0}, {"size1499", 1}, {"size1500", 0},
      {"none", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies);
    // All rows use the same search object, so the 0 for size1500 right after the 1 for size1499
    // also shows that a new search drops the old devices.
    Find(c.replies);
    EXPECT_EQ(Count(), c.devices);
  }
}

// A row without a device means that loading failed and nothing was kept; a row with a device but
// no IP service means that the tree loaded and the lookup came back empty. Limits come as pairs of
// the last value taken and the first refused: version 2.0 and 2.1, depth 8 and 9, redirects 5 and
// 6.
TEST_F(VXUpnpTest, DescriptionVariants) {
  struct Case {
    const char* location;
    bool device;
    bool ipService;
    const wchar_t* controlPath;  // relative to Base()
  } cases[] = {
      {"/d/igd", true, true, L"/ctl/wanip"},
      {"/d/urlbase", true, true, L"/base/ctl/wanip"},
      {"/d/emptybase", true, true, L"/ctl/wanip"},
      {"/d/lower", true, true, L"/ctl/wanip"},     // type in lower case still found
      {"/d/ppp", true, false, nullptr},            // PPP only: no IP connection
      {"/d/v20", true, true, L"/ctl/wanip"},
      {"/d/v21", false, false, nullptr},
      {"/d/deep8", true, true, L"/ctl/wanip"},
      {"/d/deep9", false, false, nullptr},
      {"/d/https", true, false, nullptr},          // its SCPD is not fetched
      {"/d/baddir", true, false, nullptr},
      {"/chunked/d/igd", true, true, L"/ctl/wanip"},
      {"/toclose/d/igd", true, true, L"/ctl/wanip"},
      {"/redirect/5/d/igd", true, true, L"/ctl/wanip"},
      {"/redirect/6/d/igd", false, false, nullptr},
      {"/status/404", false, false, nullptr},
      {"/big", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    ComPtr<IVXUpnpDevice> device = Find(std::string("good:") + c.location);
    // Fatal on purpose, because the lines below use the device.
    ASSERT_EQ(bool(device), c.device);
    if (!device) continue;
    ComPtr<IVXUpnpWANIPConn> ip = Service<IVXUpnpWANIPConn>(device.Get(), IID_IVXUpnpWANIPConn);
    ASSERT_EQ(bool(ip), c.ipService);
    if (ip) {
      ServiceInfo info;
      ip->GetInfo(&info);
      // The control URL is already absolute here. For /d/urlbase the path gains the /base prefix,
      // so relative URLs are resolved against the description's own base when it gives one.
      EXPECT_EQ(std::wstring(info.controlUrl), Base() + c.controlPath);
    }
  }
  // An https URL is taken as absolute: no request glued it to the base.
  Find("good:/d/https");
  // The document is searched for once more above because each Find in the loop emptied the
  // records, and those of the https row are gone by now.
  for (const auto& g : Log("GET")) EXPECT_EQ(g.at("path").find("https:"), std::string::npos);
}

TEST_F(VXUpnpTest, ServiceLookupByInterface) {
  ComPtr<IVXUpnpDevice> device = Find("good");
  ASSERT_TRUE(device);
  void* out = reinterpret_cast<void*>(1);
  // With flags 0 the embedded devices are left out, and this router's WAN IP service sits on one
  // of them. The same id is found with flags 1 in the other tests.
  EXPECT_EQ(device->GetService(IID_IVXUpnpWANIPConn, &out, 0), E_FAIL);  // not on the root
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  // An id that names no service type is told apart from a known type that this router lacks, which
  // gives E_FAIL in the PPP check below.
  EXPECT_EQ(device->GetService(IID_IUnknown, &out, 1), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(device->GetService(IID_IVXUpnpWANPPPConn, &out, 1), E_FAIL);

  ComPtr<IVXUpnpWANCmnCfg> cmn = Service<IVXUpnpWANCmnCfg>(device.Get(), IID_IVXUpnpWANCmnCfg);
  ASSERT_TRUE(cmn);
  ServiceInfo info;
  cmn->GetInfo(&info);
  EXPECT_STREQ(info.serviceType, L"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1");
  EXPECT_STREQ(info.serviceId, L"urn:upnp-org:serviceId:WANCommonInterfaceConfig1");
  EXPECT_EQ(std::wstring(info.scpdUrl), Base() + L"/scpd/cmn.xml");
  EXPECT_EQ(std::wstring(info.eventSubUrl), Base() + L"/evt/WANCommonInterfaceConfig");

  ComPtr<IVXUpnpDevice> ppp = Find("good:/d/ppp");
  ASSERT_TRUE(ppp);
  // Type and id differ on purpose: a PPP connection is handed out through the IP connection's
  // interface.
  ComPtr<IVXUpnpWANIPConn> pppConn = Service<IVXUpnpWANIPConn>(ppp.Get(), IID_IVXUpnpWANPPPConn);
  ASSERT_TRUE(pppConn);
  std::wstring path, host;
  int port = 0;
  ASSERT_EQ(pppConn->GetControlUrlParts(&path, &host, &port), S_OK);
  EXPECT_EQ(path, L"/ctl/wanppp");
  EXPECT_EQ(host, L"127.0.0.2");
  EXPECT_EQ(port, port_);
}

// Runs every WAN action once against the router's prepared answers, and compares one request byte
// for byte.
TEST_F(VXUpnpTest, ActionsSendTheirBytesAndReadTheRoutersAnswers) {
  ComPtr<IVXUpnpDevice> device = Find("good");
  ASSERT_TRUE(device);
  ComPtr<IVXUpnpWANIPConn> ip = Service<IVXUpnpWANIPConn>(device.Get(), IID_IVXUpnpWANIPConn);
  ComPtr<IVXUpnpWANCmnCfg> cmn = Service<IVXUpnpWANCmnCfg>(device.Get(), IID_IVXUpnpWANCmnCfg);
  ASSERT_TRUE(ip && cmn);

  PortMappingEntry add;
  add.externalPort = 5001;
  add.protocol = L"TCP";
  add.internalPort = 5001;
  add.internalClient = L"192.168.1.20";
  add.enabled = 1;
  // Chosen to need both XML escaping and UTF-8: the brackets, ampersand and quotes become
  // entities, and U+00E4 becomes the bytes C3 A4.
  add.description = L"Box <\u00e4> & \"TV\"";
  ASSERT_EQ(ip->AddPortMapping(&add), S_OK);
  Records soap = Log("SOAP");
  ASSERT_EQ(soap.size(), 1u);
  EXPECT_EQ(soap[0].at("check"), "ok");
  EXPECT_EQ(soap[0].at("action"),
            "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");
  // The uneven indentation is part of the expected bytes, such as the single space before
  // NewExternalPort. The remote host and lease time were left at their defaults, and they are
  // still sent, as an empty element and as 0.
  EXPECT_EQ(test::Unhex(soap[0].at("body")),
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n <s:Body>\r\n"
            " <u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
            "  <NewRemoteHost></NewRemoteHost>\r\n"
            " <NewExternalPort>5001</NewExternalPort>\r\n"
            "  <NewProtocol>TCP</NewProtocol>\r\n"
            "  <NewInternalPort>5001</NewInternalPort>\r\n"
            "  <NewInternalClient>192.168.1.20</NewInternalClient>\r\n"
            "  <NewEnabled>1</NewEnabled>\r\n"
            "  <NewPortMappingDescription>Box &lt;\xC3\xA4&gt; &amp; &quot;TV&quot;"
            "</NewPortMappingDescription>\r\n"
            "  <NewLeaseDuration>0</NewLeaseDuration>\r\n"
            " </u:AddPortMapping>\r\n"
            " </s:Body>\r\n</s:Envelope>\r\n\r\n");

  std::wstring address;
  ASSERT_EQ(ip->GetExternalIPAddress(&address), S_OK);
  EXPECT_EQ(address, L"203.0.113.7");
  // Sets just the key fields; the others must come from the answer. The description read back is
  // not the one added above, since the router answers with an entry of its own.
  PortMappingEntry specific;
  specific.externalPort = 5001;
  specific.protocol = L"TCP";
  ASSERT_EQ(ip->GetSpecificPortMappingEntry(&specific), S_OK);
  EXPECT_EQ(specific.internalPort, 5001u);
  EXPECT_EQ(specific.internalClient, L"192.168.1.20");
  EXPECT_EQ(specific.enabled, 1);
  EXPECT_EQ(specific.description, L"Ostrelbox");
  PortMappingEntry generic;
  generic.index = 0;
  ASSERT_EQ(ip->GetGenericPortMappingEntry(&generic), S_OK);
  EXPECT_EQ(generic.externalPort, 5001u);
  EXPECT_EQ(generic.protocol, L"TCP");
  std::wstring type, possible, status, lastError;
  int uptime = 0;
  ASSERT_EQ(ip->GetConnectionTypeInfo(&type, &possible), S_OK);
  EXPECT_EQ(type, L"IP_Routed");
  ASSERT_EQ(ip->GetStatusInfo(&status, &lastError, &uptime), S_OK);
  EXPECT_EQ(status, L"Connected");
  EXPECT_EQ(uptime, 3600);
  ASSERT_EQ(ip->DeletePortMapping(L"", 5001, L"TCP"), S_OK);

  std::wstring access, link;
  int up = 0, down = 0, value = 0;
  ASSERT_EQ(cmn->GetCommonLinkProperties(&access, &up, &down, &link), S_OK);
  EXPECT_EQ(access, L"Ethernet");
  EXPECT_EQ(up, 1000000);
  EXPECT_EQ(down, 8000000);
  EXPECT_EQ(link, L"Up");
  ASSERT_EQ(cmn->GetTotalBytesReceived(&value), S_OK);
  EXPECT_EQ(value, 123456789);
  ASSERT_EQ(cmn->GetTotalBytesSent(&value), S_OK);
  // The value is above the signed range and arrives as -294967296, so it is compared as unsigned.
  EXPECT_EQ(static_cast<uint32_t>(value), 4000000000u);
  ASSERT_EQ(cmn->GetTotalPacketsReceived(&value), S_OK);
  EXPECT_EQ(value, 1000);
  ASSERT_EQ(cmn->GetTotalPacketsSent(&value), S_OK);
  EXPECT_EQ(value, 2000);
  // The log was last emptied in Find, so this covers every action of the test, the first
  // AddPortMapping included.
  for (const auto& s : Log("SOAP")) EXPECT_EQ(s.at("check"), "ok") << s.at("action");
}

// Tells three failures apart: a fault from the router, an answer without the expected value, and
// an action that the router's description does not list.
TEST_F(VXUpnpTest, FaultsAndMissingActions) {
  ComPtr<IVXUpnpDevice> device = Find("good");
  ASSERT_TRUE(device);
  ComPtr<IVXUpnpWANIPConn> ip = Service<IVXUpnpWANIPConn>(device.Get(), IID_IVXUpnpWANIPConn);
  ASSERT_TRUE(ip);

  test::PeerCommand(ctl_, "soap fault");
  EXPECT_EQ(ip->DeletePortMapping(L"", 5001, L"TCP"), VXUPNP_E_ACTION_FAILED);
  int code = 0;
  std::wstring description;
  // The error is asked for by device index, although a service raised it: both use the same HTTP
  // object.
  upnp_->GetLastUpnpErrorCode(0, &code);
  upnp_->GetLastUpnpErrorDescription(0, &description);
  EXPECT_EQ(code, 718);
  EXPECT_EQ(description, L"ConflictInMappingEntry");
  // The variable still holds 718 from before, so reading 0 shows that the call writes it even for
  // an unknown index.
  upnp_->GetLastUpnpErrorCode(5, &code);
  EXPECT_EQ(code, 0);  // no such device

  test::PeerCommand(ctl_, "soap emptyip");
  std::wstring address = L"old";
  // A well-formed answer with an empty address counts as a failed action, not as success with an
  // empty text.
  EXPECT_EQ(ip->GetExternalIPAddress(&address), VXUPNP_E_ACTION_FAILED);
  upnp_->GetLastUpnpErrorCode(0, &code);
  EXPECT_EQ(code, 0);  // emptied by the action, no fault in the answer

  // The router does not list AddPortMapping: nothing is sent.
  ComPtr<IVXUpnpDevice> noAdd = Find("good:/d/noadd");
  ASSERT_TRUE(noAdd);
  ip = Service<IVXUpnpWANIPConn>(noAdd.Get(), IID_IVXUpnpWANIPConn);
  ASSERT_TRUE(ip);
  PortMappingEntry add;
  add.externalPort = 1;
  // E_FAIL, in contrast to VXUPNP_E_ACTION_FAILED above, tells the caller that no request was
  // made. The Find before it emptied the records, so the SOAP check covers this call alone.
  EXPECT_EQ(ip->AddPortMapping(&add), E_FAIL);
  EXPECT_TRUE(Log("SOAP").empty());
}

TEST_F(VXUpnpTest, CancelFromAnotherThreadWhileADescriptionLoads) {
  Replies("good:/slow/d/igd");
  HRESULT hr = S_OK;
  // Taken before the thread starts, so the limit at the end covers the whole search.
  const ULONGLONG start = GetTickCount64();
  std::thread search([&] { hr = upnp_->Search(5, kRouter, 0); });
  // Waits until the router has seen the GET, so that Cancel strikes during the download; called
  // sooner, it would hit the search cycles, which the next test covers.
  ASSERT_TRUE(test::WaitForRecords(ctl_, "GET", 10000, [](const Records& r) { return !r.empty(); }));
  EXPECT_EQ(upnp_->Cancel(), S_OK);
  // The search thread writes hr, so it may be read once join has returned and not before.
  search.join();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Count(), 0);
  // Not the description's 30 s, nor a 10-s time-out, nor the 5-s search.
  EXPECT_LT(GetTickCount64() - start, 4000u);
}

TEST_F(VXUpnpTest, CancelInTheCyclesDropsWhatWasFound) {
  Replies("good");
  HRESULT hr = S_OK;
  std::thread search([&] { hr = upnp_->Search(5, kRouter, 0); });
  // Polls for up to 500 times 10 ms, about 5 s, until the device is listed while the search is
  // still running. Cancel must then also discard a device that had loaded completely.
  for (int i = 0; i < 500 && Count() < 1; ++i) Sleep(10);
  ASSERT_EQ(Count(), 1);
  upnp_->Cancel();
  search.join();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Count(), 0);
}

// Stands in for the system's adapter list, so the results do not depend on the machine; assign
// replaces whatever the vector held.
HRESULT OneLoopbackAdapter(std::vector<NetworkAdapterInfo>* adapters) {
  NetworkAdapterInfo a;
  a.name = L"{test}";
  a.address = L"127.0.0.1";
  a.mask = L"255.0.0.0";
  a.gateway = L"127.0.0.2";
  adapters->assign(1, a);
  return S_OK;
}

TEST_F(VXUpnpTest, MulticastIsRefusedToTestsOutsideTheirOwnNamespace) {
  ASSERT_FALSE(MulticastAllowed());  // OX_TEST_NETWORK=loopback from the build
  // The source has to be in place before CreateVXUpnp, which is why the test makes its own object
  // instead of using upnp_. It can be put back right after: the count of 1 below shows that the
  // object keeps the list it was made with.
  SetUpnpAdapterSource(&OneLoopbackAdapter);
  ComPtr<IVXUpnp> upnp;
  ASSERT_EQ(CreateVXUpnp(upnp.Put()), S_OK);
  SetUpnpAdapterSource(nullptr);
  int adapters = 0;
  ASSERT_EQ(upnp->GetAdapterCount(&adapters), S_OK);
  ASSERT_EQ(adapters, 1);
  std::wstring name, address, mask, gateway, description;
  ASSERT_EQ(upnp->GetAdapter(0, &name, &address, &mask, &gateway, &description), S_OK);
  EXPECT_EQ(gateway, L"127.0.0.2");
  EXPECT_EQ(upnp->GetAdapter(1, &name, &address, &mask, &gateway, &description), E_FAIL);

  // Both calls name no single router, one through the all-ones address and one through a null
  // target, and so take the multicast branch. The empty log afterwards shows that no request
  // reached the router.
  EXPECT_EQ(upnp->Search(kMx, 0xFFFFFFFF, 0), E_ACCESSDENIED);
  EXPECT_EQ(upnp->SearchTo(kMx, nullptr, L"127.0.0.1"), E_ACCESSDENIED);
  EXPECT_TRUE(Log("MSEARCH").empty());
}

TEST_F(VXUpnpTest, SearchToFromALocalAddressBindsEveryRequest) {
  Replies("good");
  ASSERT_EQ(upnp_->SearchTo(kMx, L"127.0.0.2", L"127.0.0.4"), S_OK);
  ASSERT_EQ(Count(), 1);
  // The device's connections leave from the local address. (The search's
  // datagrams do not show it under Wine 8: a UDP socket bound to an address
  // is bound to that address's interface instead, so they leave from the
  // interface's first address, 127.0.0.1 on lo.)
  const Records gets = Log("GET");
  ASSERT_FALSE(gets.empty());
  for (const auto& r : gets) EXPECT_EQ(r.at("from").substr(0, 10), "127.0.0.4:");
  // The target must be a numeric address; a host name is refused, not looked up.
  EXPECT_EQ(upnp_->SearchTo(kMx, L"router", nullptr), E_INVALIDARG);
  // The next search starts empty.
  Replies("none");
  // The object still lists the device of the SearchTo call, so the 0 comes from the new search
  // clearing it.
  ASSERT_EQ(upnp_->Search(kMx, kRouter, 0), S_OK);
  EXPECT_EQ(Count(), 0);
}

// The endpoint is accepted when its URL names the router's own address in numbers and its path is
// at most 127 characters long. "/ctl/wanip" has 10, hence the first row's length.
TEST_F(VXUpnpTest, TheRoutersControlEndpointMustBeTheGateways) {
  struct Case {
    const char* location;
    HRESULT hr;
    size_t pathLength;
  } cases[] = {
      {"/d/igd", S_OK, 10},
      {"/d/ctl-127", S_OK, 127},
      {"/d/ctl-128", E_FAIL, 0},   // never cut to 127
      {"/d/ctl-other", E_FAIL, 0}, // another machine's address
      {"/d/ctl-host", E_FAIL, 0},  // a host name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    Replies(std::string("good:") + c.location);
    upnp::GatewayControlEndpoint endpoint;
    // Takes the address in host order and runs a search of its own on upnp_, so the loop needs to
    // set nothing but the replies.
    EXPECT_EQ(FindRouterControlEndpoint(upnp_.Get(), kRouterHostOrder, &endpoint), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(endpoint.address, kRouterHostOrder);
      EXPECT_EQ(endpoint.port, port_);
      EXPECT_EQ(endpoint.path.size(), c.pathLength);
      // Checked on the 127-character path too, where it shows that the beginning was kept.
      EXPECT_EQ(endpoint.path.substr(0, 10), "/ctl/wanip");
    }
  }
  // The records pile up over the loop, since Replies does not empty them; the last one shows that
  // the endpoint lookup searches with an MX of 5, not with kMx.
  EXPECT_EQ(Log("MSEARCH").back().at("mx"), "5");
}

}  // namespace
}  // namespace ox
