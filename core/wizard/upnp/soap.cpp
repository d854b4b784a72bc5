/*
 * Builds the texts of a control request by plain concatenation and reads the two texts of a fault.
 * SoapEnvelope inserts its body unescaped, so the escaping has to happen earlier, while
 * FormatActionBody builds the action element.
 */
#include "core/wizard/upnp/soap.h"

#include "core/util/text_helpers.h"
#include "core/wizard/upnp/xml_scan.h"

namespace ox::upnp {

std::string SoapEnvelope(std::string_view body) {
  std::string out =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
      " <s:Body>\r\n";
  out += body;
  out += " </s:Body>\r\n</s:Envelope>\r\n\r\n";
  return out;
}

std::string SoapActionHeader(std::string_view soapAction) {
  std::string out = "SOAPACTION: \"";
  out += soapAction;
  out += "\"\r\n";
  return out;
}

std::string SoapActionText(std::string_view serviceType, std::string_view action) {
  std::string out(serviceType);
  out += '#';
  out += action;
  return out;
}

std::string FormatActionBody(std::string_view action, std::string_view serviceType,
                             const std::vector<ActionInput>& inputs) {
  const std::string name = XmlEscape(action);
  std::string out = " <u:" + name + " xmlns:u=\"" + XmlEscape(serviceType) + "\">\r\n ";
  if (inputs.empty()) return out + " </u:" + name + ">\r\n ";
  for (const ActionInput& in : inputs) {
    const std::string arg = XmlEscape(std::string_view(in.name));
    if (in.kind == ActionInput::Kind::kNumber) {
      out += " <" + arg + ">" + std::to_string(in.number) + "</" + arg + ">\r\n ";
    } else if (in.text.empty()) {
      // Only this form ends without the trailing space, so the next input is indented by one space
      // instead of two; the tests compare these bytes.
      out += " <" + arg + "></" + arg + ">\r\n";
    } else {
      out += " <" + arg + ">" + XmlEscape(std::string_view(in.text)) + "</" + arg + ">\r\n ";
    }
  }
  return out + "</u:" + name + ">\r\n";
}

bool ReadUpnpFault(std::string_view response, UpnpError* out) {
  UpnpError e;
  // Both texts go into a local first: an answer with a code but no description must not overwrite
  // half of the caller's error.
  if (Failed(CVXXml::GetText("errorCode", response, &e.code)) ||
      Failed(CVXXml::GetText("errorDescription", response, &e.description)))
    return false;
  *out = std::move(e);
  return true;
}

}  // namespace ox::upnp
