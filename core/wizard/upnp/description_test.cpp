/*
 * Runs LoadRootDevice on replies and XML documents put together by small string builders, with a
 * map from URL to body in place of the network. A test fills the map, loads, then looks at the
 * resulting tree and sometimes at the list of URLs asked for. The map's keys matter as much as the
 * bodies: a URL resolved wrongly finds no document, so its service goes missing from the tree.
 */
#include "core/wizard/upnp/description.h"

#include <gtest/gtest.h>

#include <map>

namespace ox::upnp {
namespace {

// Holds all six headers that ParseSsdpReply requires; EXT has an empty value, which must count as
// present.
std::string Reply(const std::string& location) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location +
         "\r\nSERVER: Linux/5 UPnP/1.0 Router/1\r\nST: upnp:rootdevice\r\n"
         "USN: uuid:r1::upnp:rootdevice\r\n\r\n";
}

// The scpd and ctl arguments go in as written, so a test can pass relative URLs and check how they
// resolve; the event URL is always "/evt".
std::string Service(const std::string& type, const std::string& scpd, const std::string& ctl) {
  return "<service><serviceType>" + type + "</serviceType><serviceId>urn:id:" + type +
         "</serviceId><SCPDURL>" + scpd + "</SCPDURL><controlURL>" + ctl +
         "</controlURL><eventSubURL>/evt</eventSubURL></service>";
}

// The deviceList element is written only when there is something to embed, so a leaf device also
// covers its absence.
std::string Device(const std::string& type, const std::string& services,
                   const std::string& devices = "") {
  return "<device><deviceType>" + type + "</deviceType><friendlyName>" + type +
         " box</friendlyName><manufacturer>Maker</manufacturer><UDN>uuid:" + type +
         "</UDN><serviceList>" + services + "</serviceList>" +
         (devices.empty() ? "" : "<deviceList>" + devices + "</deviceList>") + "</device>";
}

// The extra text stands between specVersion and the device, which is where the tests put URLBase.
std::string Description(const std::string& device, const std::string& extra = "",
                        const std::string& version = "<major>1</major><minor>0</minor>") {
  return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion>" + version + "</specVersion>" + extra + device + "</root>";
}

// With stateTable false the required serviceStateTable is missing and the SCPD has to be refused.
std::string Scpd(const std::string& actions, const std::string& version = "<major>1</major><minor>0</minor>",
                 bool stateTable = true) {
  return "<scpd><specVersion>" + version + "</specVersion><actionList>" + actions +
         "</actionList>" +
         (stateTable ? "<serviceStateTable><stateVariable><name>X</name></stateVariable>"
                       "</serviceStateTable>"
                     : "") +
         "</scpd>";
}

std::string Action(const std::string& name, const std::string& args = "") {
  return "<action><name>" + name + "</name>" +
         (args.empty() ? "" : "<argumentList>" + args + "</argumentList>") + "</action>";
}

std::string Arg(const std::string& name, const std::string& direction) {
  return "<argument><name>" + name + "</name><direction>" + direction +
         "</direction><relatedStateVariable>V</relatedStateVariable></argument>";
}

const std::string kIgd = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
const std::string kIp = "urn:schemas-upnp-org:service:WANIPConnection:1";
const std::string kCmn = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";

// Keeps the documents, the fetch log and the last result. root_ survives from one Load to the next
// within a test, and a failed Load leaves the earlier tree in it, so look at root_ only after a
// success.
class DescriptionTest : public ::testing::Test {
 protected:
  FetchFn Fetch() {
    return [this](const std::string& url, std::string* body) {
      // Logged before the lookup, so a request for an unknown URL counts as well.
      fetched_.push_back(url);
      auto it = docs_.find(url);
      if (it == docs_.end()) return kFail;
      *body = it->second;
      return kOk;
    };
  }
  HResult Load(const std::string& location = "http://10.0.0.1/desc.xml") {
    return LoadRootDevice(Reply(location), Fetch(), &root_);
  }
  std::map<std::string, std::string> docs_;
  std::vector<std::string> fetched_;
  RootDeviceDescription root_;
};

// The services sit at three levels and write their URLs with and without a leading slash; all of
// them must end up under the one base that the root passes down.
TEST_F(DescriptionTest, ATwoLevelGatewayResolvesEveryUrlAgainstTheRootsBase) {
  const std::string ipScpd =
      Scpd(Action("GetExternalIPAddress", Arg("NewExternalIPAddress", "out")) +
           Action("AddPortMapping  \r\n", Arg("NewRemoteHost", "IN") + Arg("NewExternalPort", "input")));
  // This key has no port because LOCATION is fetched exactly as the reply gives it; the SCPD keys
  // below carry ":80" since they are built from the formatted base.
  docs_["http://10.0.0.1/desc.xml"] = Description(Device(
      kIgd, Service("urn:l3f", "l3f.xml", "/ctl/l3f"),
      Device("urn:WANDevice", Service(kCmn, "/cmn.xml", "/ctl/cmn"),
             Device("urn:WANConnectionDevice", Service(kIp, "/sub/ip.xml", "ctl/ip")))));
  // An SCPD with an empty actionList still loads, as a service without actions.
  docs_["http://10.0.0.1:80/l3f.xml"] = Scpd("");
  docs_["http://10.0.0.1:80/cmn.xml"] = Scpd(Action("GetTotalBytesSent"));
  docs_["http://10.0.0.1:80/sub/ip.xml"] = ipScpd;
  ASSERT_EQ(Load(), kOk);

  EXPECT_EQ(root_.reply.location, "http://10.0.0.1/desc.xml");
  EXPECT_EQ(root_.reply.server, "Linux/5 UPnP/1.0 Router/1");
  EXPECT_EQ(root_.reply.usn, "uuid:r1::upnp:rootdevice");
  const DeviceDescription& d = root_.device;
  EXPECT_EQ(d.urlBase, "http://10.0.0.1:80");  // no port in LOCATION: 80 written
  EXPECT_EQ(d.friendlyName, kIgd + " box");
  EXPECT_EQ(d.manufacturer, "Maker");
  ASSERT_EQ(d.services.size(), 1u);
  ASSERT_EQ(d.devices.size(), 1u);
  ASSERT_EQ(d.devices[0].devices.size(), 1u);
  const ServiceDescription& ip = d.devices[0].devices[0].services.at(0);
  EXPECT_EQ(ip.serviceType, kIp);
  EXPECT_EQ(ip.scpdUrl, "http://10.0.0.1:80/sub/ip.xml");
  EXPECT_EQ(ip.controlUrl, "http://10.0.0.1:80/ctl/ip");
  EXPECT_EQ(ip.eventSubUrl, "http://10.0.0.1:80/evt");
  ASSERT_EQ(ip.actions.size(), 2u);
  EXPECT_EQ(ip.actions[1].name, "AddPortMapping");  // trailing white space removed
  ASSERT_EQ(ip.actions[1].arguments.size(), 2u);
  EXPECT_TRUE(ip.actions[1].arguments[0].input);   // "IN"
  EXPECT_TRUE(ip.actions[1].arguments[1].input);   // "input": begins with "in"
  EXPECT_FALSE(ip.actions[0].arguments[0].input);
  EXPECT_EQ(ip.actions[0].arguments[0].relatedStateVariable, "V");
  EXPECT_NE(ip.FindAction("addportmapping"), nullptr);
  EXPECT_EQ(ip.FindAction("DeletePortMapping"), nullptr);
}

TEST_F(DescriptionTest, TheUrlBaseComesFromTheDescriptionUnlessEmpty) {
  const std::string dev = Device(kIgd, Service(kIp, "/ip.xml", "/ctl"));
  // The two SCPD keys stand for the two possible bases, so each load finds its service only under
  // the base it should have chosen.
  docs_["http://10.0.0.1:5000/base/ip.xml"] = Scpd("");
  docs_["http://10.0.0.1:49152/ip.xml"] = Scpd("");
  docs_["http://10.0.0.1:49152/d"] = Description(dev, "<URLBase>http://10.0.0.1:5000/base/</URLBase>");
  ASSERT_EQ(Load("http://10.0.0.1:49152/d"), kOk);
  EXPECT_EQ(root_.device.urlBase, "http://10.0.0.1:5000/base/");
  // A leading slash does not drop the base's own path: "/ctl" lands below "/base/".
  EXPECT_EQ(root_.device.services.at(0).controlUrl, "http://10.0.0.1:5000/base/ctl");

  docs_["http://10.0.0.1:49152/d"] = Description(dev, "<URLBase></URLBase>");
  ASSERT_EQ(Load("http://10.0.0.1:49152/d"), kOk);
  EXPECT_EQ(root_.device.urlBase, "http://10.0.0.1:49152");
}

TEST_F(DescriptionTest, VersionsOneDotAnyAndAnyDotZeroPass) {
  const std::string dev = Device(kIgd, Service(kIp, "/ip.xml", "/ctl"));
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{"<major>1</major><minor>1</minor>", true},
               {"<major>2</major><minor>0</minor>", true},
               {"<major>2</major><minor>1</minor>", false},
               {"<minor>0</minor>", true},   // major missing: 0.0
               {"<minor>3</minor>", false}}; // 0.3
  // Each version is tried first in the device description, where a refusal fails the load, then in
  // the SCPD with the device back at 1.0, where it only costs the service.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    docs_["http://10.0.0.1/desc.xml"] = Description(dev, "", c.version);
    docs_["http://10.0.0.1:80/ip.xml"] = Scpd("");
    EXPECT_EQ(Load(), c.accepted ? kOk : kFail);
    // The same rule for a service description: a refused one is left out.
    docs_["http://10.0.0.1/desc.xml"] = Description(dev);
    docs_["http://10.0.0.1:80/ip.xml"] = Scpd("", c.version);
    ASSERT_EQ(Load(), kOk);
    EXPECT_EQ(root_.device.services.size(), c.accepted ? 1u : 0u);
  }
  docs_["http://10.0.0.1/desc.xml"] = "<root>" + dev + "</root>";
  EXPECT_EQ(Load(), kFail);  // specVersion itself is required
}

// Of six services only the last survives: a and b have a bad direction, c has no state table, d
// has no document, e lacks its serviceId, and "OUTPUT" in f passes because it begins with "out".
TEST_F(DescriptionTest, ABadServiceIsLeftOutAndTheDeviceStays) {
  docs_["http://10.0.0.1/desc.xml"] = Description(Device(
      kIgd, Service("urn:a", "/a.xml", "/ca") + Service("urn:b", "/b.xml", "/cb") +
                Service("urn:c", "/c.xml", "/cc") + Service("urn:d", "/missing.xml", "/cd") +
                "<service><serviceType>urn:e</serviceType></service>" +
                Service("urn:f", "/f.xml", "/cf")));
  docs_["http://10.0.0.1:80/a.xml"] = Scpd(Action("A", Arg("x", "bogus")));   // direction
  docs_["http://10.0.0.1:80/b.xml"] = Scpd(Action("B", Arg("x", "")));        // empty direction
  docs_["http://10.0.0.1:80/c.xml"] = Scpd("", "<major>1</major><minor>0</minor>", false);
  docs_["http://10.0.0.1:80/f.xml"] = Scpd(Action("F", Arg("x", "OUTPUT")));
  ASSERT_EQ(Load(), kOk);
  ASSERT_EQ(root_.device.services.size(), 1u);
  EXPECT_EQ(root_.device.services[0].serviceType, "urn:f");
}

TEST_F(DescriptionTest, MissingHeadersOrElementsFailTheDevice) {
  // This description would fail by itself because its serviceList is empty, so in the loop below
  // it is the empty fetch log that shows the header was the cause.
  docs_["http://10.0.0.1/desc.xml"] = Description(Device(kIgd, ""));
  const std::string good = Reply("http://10.0.0.1/desc.xml");
  for (const char* header : {"CACHE-CONTROL:", "EXT:", "SERVER:", "ST:", "USN:", "LOCATION:"}) {
    SCOPED_TRACE(header);
    std::string reply = good;
    // Overwriting three characters is enough to hide a name: "EXT:" becomes "X-Y:" and "SERVER:"
    // becomes "X-YVER:".
    reply.replace(reply.find(header), 3, "X-Y");
    fetched_.clear();
    EXPECT_EQ(LoadRootDevice(reply, Fetch(), &root_), kFail);
    EXPECT_TRUE(fetched_.empty());
  }
  // An empty serviceList is as missing as an absent one.
  EXPECT_EQ(Load(), kFail);
  docs_["http://10.0.0.1/desc.xml"] = Description(
      "<device><deviceType>t</deviceType><UDN>u</UDN><serviceList>x</serviceList></device>");
  EXPECT_EQ(Load(), kFail);  // no friendlyName
  docs_.erase("http://10.0.0.1/desc.xml");
  EXPECT_EQ(Load(), kFail);  // description not reachable
}

TEST_F(DescriptionTest, EmbeddedDevicesAtMostEightDeepAndAnyFailureFailsTheRoot) {
  auto nested = [](int levels) {
    // "<x/>" makes the serviceList non-empty without holding a service, so the device loads with
    // none and nothing more is fetched.
    std::string d = Device("urn:leaf", "<x/>");
    // Each turn wraps the device so far in another one, pushing the leaf one level down: after 8
    // turns it is at depth 8, the last one allowed.
    for (int i = 0; i < levels; ++i) d = Device("urn:level" + std::to_string(i), "<x/>", d);
    return d;
  };
  docs_["http://10.0.0.1/desc.xml"] = Description(nested(8));  // the leaf 8 below the root
  ASSERT_EQ(Load(), kOk);
  docs_["http://10.0.0.1/desc.xml"] = Description(nested(9));
  EXPECT_EQ(Load(), kFail);
  docs_["http://10.0.0.1/desc.xml"] = Description(
      Device(kIgd, "<x/>", Device("urn:ok", "<x/>") + "<device><deviceType>bad</deviceType></device>"));
  EXPECT_EQ(Load(), kFail);
}

TEST_F(DescriptionTest, DocumentsOfOneDeviceShareABudget) {
  std::string services;
  // All twelve services name the same SCPD; it is fetched and charged anew for each of them.
  for (int i = 0; i < 12; ++i) services += Service("urn:s" + std::to_string(i), "/big.xml", "/c");
  docs_["http://10.0.0.1/desc.xml"] = Description(Device(kIgd, services));
  docs_["http://10.0.0.1:80/big.xml"] = Scpd(Action("A")) + std::string(kBodyLimit - 200, ' ');
  ASSERT_EQ(Load(), kOk);
  // 8 MiB hold seven of these after the description; the eighth is
  // refused, and nothing is fetched after it.
  EXPECT_EQ(root_.device.services.size(), 7u);
  // The description, seven accepted bodies and the eighth that overran make 1 + 7 + 1 = 9; the
  // last four services are refused before the fetch function is called.
  EXPECT_EQ(fetched_.size(), 9u);
}

}  // namespace
}  // namespace ox::upnp
