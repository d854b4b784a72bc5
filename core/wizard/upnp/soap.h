// The SOAP texts of the UPnP control actions: the envelope around an action,
// the action element with its input arguments, and the fault of an answer.
// Our bodies are UTF-8 (as their content type declares) and every value is
// XML-escaped; an ordinary value (digits, addresses, plain names) is sent
// byte for byte as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ox::upnp {

inline constexpr char kSoapContentType[] = "text/xml; charset=\"utf-8\"";

// The body wrapped into a SOAP 1.1 envelope, laid out exactly as routers
// are used to see it:
//   <s:Envelope xmlns:s="..." s:encodingStyle="...">CRLF
//    <s:Body>CRLF
//   body
//    </s:Body>CRLF
//   </s:Envelope>CRLF CRLF
std::string SoapEnvelope(std::string_view body);

// The extra header line of a control request: SOAPACTION: "action" CR LF.
std::string SoapActionHeader(std::string_view soapAction);

// "serviceType#action".
std::string SoapActionText(std::string_view serviceType, std::string_view action);

struct ActionInput {
  enum class Kind { kText, kNumber };
  static ActionInput Text(std::string name, std::string value) {
    return {std::move(name), Kind::kText, std::move(value), 0};
  }
  static ActionInput Number(std::string name, uint32_t value) {
    return {std::move(name), Kind::kNumber, {}, value};
  }
  std::string name;
  Kind kind;
  std::string text;
  uint32_t number;
};

// The action element:
//   " <u:ACTION xmlns:u=\"TYPE\">\r\n "
// then, without inputs, " </u:ACTION>\r\n "; otherwise each input as
// " <N>V</N>\r\n " (an empty text as " <N></N>\r\n") and "</u:ACTION>\r\n".
std::string FormatActionBody(std::string_view action, std::string_view serviceType,
                             const std::vector<ActionInput>& inputs);

struct UpnpError {
  std::string code;
  std::string description;
};

// The errorCode and errorDescription of a fault answer; false (and *out
// unchanged) unless both are there.
bool ReadUpnpFault(std::string_view response, UpnpError* out);

}  // namespace ox::upnp
