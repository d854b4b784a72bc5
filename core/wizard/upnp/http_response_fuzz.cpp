// An HTTP answer as a hostile device might send it, cut into pieces at
// places the input chooses: the parser never holds more body than its
// limit, and a finished answer is the same whether it came whole or in
// pieces. Also the SSDP header reader and the URL cracker on the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/wizard/upnp/description.h"
#include "core/wizard/upnp/http_response.h"
#include "core/wizard/upnp/http_text.h"

using namespace ox::upnp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr size_t kLimit = 4096;

  HttpResponseParser whole(kLimit);
  ParseResult a = whole.Feed(text);
  if (a == ParseResult::kMore) a = whole.Finish();
  HttpResponseParser pieces(kLimit);
  ParseResult b = ParseResult::kMore;
  for (size_t at = 0; at < text.size() && b == ParseResult::kMore; at += step)
    b = pieces.Feed(text.substr(at, step));
  if (b == ParseResult::kMore) b = pieces.Finish();

  if (whole.body().size() > kLimit || pieces.body().size() > kLimit) __builtin_trap();
  if (a != b) __builtin_trap();
  if (a == ParseResult::kDone &&
      (whole.status() != pieces.status() || whole.body() != pieces.body() ||
       whole.location() != pieces.location() || whole.status() < 200 || whole.status() > 999))
    __builtin_trap();

  SsdpReply reply;
  ParseSsdpReply(text, &reply);
  UrlParts url;
  if (CrackUrl(text.substr(0, 256), &url) == kOk && (url.port < 1 || url.port > 65535))
    __builtin_trap();
  MakeAbsoluteUrl("http://10.0.0.1:80", text.substr(0, 256));
  return 0;
}
