/*
 * Turns the bytes of an HTTP/1.x answer, handed over in pieces of any size, into a status, a
 * Location and a decoded body. HttpResponseParser::Feed gathers the head in head_, lets ParseHead
 * read it, picks from the result how the body ends, and passes the rest to FeedBody, which hands
 * chunked data to ChunkedDecoder. Both classes are state machines whose stage_ and buffers carry a
 * half-read line or body over to the next call; kDone and kError are final. If Feed still answers
 * kMore when the connection closes, Finish must be called, since a body without length or chunks
 * is complete only then.
 */
#include "core/wizard/upnp/http_response.h"

#include <algorithm>
#include <cstdint>

namespace ox::upnp {
namespace {

constexpr size_t kChunkLineLimit = 4096;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The position just behind the empty line that ends a head, or npos. from:
// where the search may start (a line start).
size_t HeadEnd(std::string_view text, size_t from) {
  size_t lineStart = from;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    const std::string_view line = text.substr(lineStart, i - lineStart);
    // Both forms count, so heads with CR LF, bare LF or a mix end here. An empty first line
    // matches too; ParseHead then finds no status line and refuses it.
    if (line.empty() || line == "\r") return i + 1;
    lineStart = i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// A partial line stays in line_ between calls, so line_ must be empty before a new line starts.
// False has two meanings that stage_ tells apart: kError when the line outgrew cap, otherwise data
// ran out.
bool ChunkedDecoder::TakeLine(std::string_view data, size_t* at, size_t cap) {
  while (*at < data.size()) {
    const char c = data[(*at)++];
    if (c == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      return true;
    }
    if (line_.size() >= cap) {
      stage_ = Stage::kError;
      return false;
    }
    line_ += c;
  }
  return false;
}

ParseResult ChunkedDecoder::Feed(std::string_view data, size_t* used, std::string* body,
                                 size_t limit) {
  size_t at = 0;
  auto done = [&](ParseResult r) {
    *used = at;
    return r;
  };
  while (true) {
    switch (stage_) {
      case Stage::kError:
        return done(ParseResult::kError);
      case Stage::kDone:
        return done(ParseResult::kDone);
      case Stage::kSize: {
        if (!TakeLine(data, &at, kChunkLineLimit))
          return done(stage_ == Stage::kError ? ParseResult::kError : ParseResult::kMore);
        const std::string_view line = Trim(line_);
        size_t size = 0;
        size_t digits = 0;
        for (char c : line) {
          const int v = HexValue(c);
          if (v < 0) break;
          // A chunk larger than what the body may hold is refused before
          // its size can overflow.
          if (size > (limit >> 4)) {
            stage_ = Stage::kError;
            tooLarge_ = true;
            return done(ParseResult::kError);
          }
          // The check above keeps this at or below limit | 15. With a limit of 1000, 1000 >> 4 is
          // 62: "3e9" passes as 62 * 16 + 9 = 1001 and is refused later in kData, while "fff"
          // stops at its third digit because 255 > 62.
          size = size * 16 + size_t(v);
          ++digits;
        }
        const std::string_view rest = Trim(line.substr(digits));
        // Behind the digits only an extension may follow: "5 ;a=b" passes, "5x" does not.
        if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
          stage_ = Stage::kError;
          return done(ParseResult::kError);
        }
        // line and rest are views into line_, so it may be emptied only after they were checked.
        line_.clear();
        if (size == 0) {
          stage_ = Stage::kTrailer;
        } else {
          remaining_ = size;
          stage_ = Stage::kData;
        }
        break;
      }
      case Stage::kData: {
        const size_t n = std::min(remaining_, data.size() - at);
        if (n == 0) return done(ParseResult::kMore);
        // Checked before each append, so that many small chunks cannot add up to more than limit
        // either.
        if (body->size() + n > limit) {
          stage_ = Stage::kError;
          tooLarge_ = true;
          return done(ParseResult::kError);
        }
        body->append(data.substr(at, n));
        at += n;
        remaining_ -= n;
        if (remaining_ == 0) stage_ = Stage::kDataEnd;
        break;
      }
      case Stage::kDataEnd:
        // Only the chunk's line end may stand here. After size 2 and data "abc" the line read is
        // "c", which is not empty and so an error.
        if (!TakeLine(data, &at, 2))
          return done(stage_ == Stage::kError ? ParseResult::kError : ParseResult::kMore);
        if (!line_.empty()) {
          stage_ = Stage::kError;
          return done(ParseResult::kError);
        }
        stage_ = Stage::kSize;
        break;
      case Stage::kTrailer: {
        const size_t before = at;
        const bool complete = TakeLine(data, &at, kHeadLimit);
        // Adds up over all trailer lines and calls, line ends included. The cap in TakeLine bounds
        // a single line only, so without this sum short trailer lines could go on without end.
        trailerBytes_ += at - before;
        if (stage_ == Stage::kError || trailerBytes_ > kHeadLimit) {
          stage_ = Stage::kError;
          return done(ParseResult::kError);
        }
        if (!complete) return done(ParseResult::kMore);
        if (line_.empty()) stage_ = Stage::kDone;
        line_.clear();
        break;
      }
    }
  }
}

ParseResult HttpResponseParser::Fail(Failure f) {
  stage_ = Stage::kError;
  failure_ = f;
  return ParseResult::kError;
}

bool HttpResponseParser::ParseHead(std::string_view head) {
  // An interim answer may have filled these fields; without the reset its Location or length would
  // pass over to the real answer.
  status_ = 0;
  location_.clear();
  chunked_ = false;
  hasLength_ = false;
  length_ = 0;
  size_t lineEnd = head.find('\n');
  std::string_view statusLine = Trim(head.substr(0, lineEnd));
  // "HTTP/" digits "." digits, a blank, three digits from 100 up, then a
  // blank or the end.
  if (!statusLine.starts_with("HTTP/")) return false;
  size_t i = 5;
  auto digitsAt = [&](size_t* pos) {
    const size_t start = *pos;
    while (*pos < statusLine.size() && statusLine[*pos] >= '0' && statusLine[*pos] <= '9') ++*pos;
    return *pos - start;
  };
  if (digitsAt(&i) == 0 || i >= statusLine.size() || statusLine[i] != '.') return false;
  ++i;
  if (digitsAt(&i) == 0 || i >= statusLine.size() || statusLine[i] != ' ') return false;
  ++i;
  const size_t codeStart = i;
  if (digitsAt(&i) != 3 || (i < statusLine.size() && statusLine[i] != ' ')) return false;
  status_ = (statusLine[codeStart] - '0') * 100 + (statusLine[codeStart + 1] - '0') * 10 +
            (statusLine[codeStart + 2] - '0');
  if (status_ < 100) return false;

  bool locationSeen = false;
  bool otherCoding = false;
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + 1;
    lineEnd = head.find('\n', start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the empty line, or a folded one
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      // Digits only; a number too large to hold stays too large (the body
      // limit refuses it).
      if (value.empty()) return false;
      size_t n = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n > (SIZE_MAX - 9) / 10 ? SIZE_MAX : n * 10 + size_t(c - '0');
      }
      // The same length given twice is accepted; two different ones would leave the end of the
      // body in doubt.
      if (hasLength_ && n != length_) return false;
      hasLength_ = true;
      length_ = n;
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      // Chunked when it is the last coding named.
      std::string_view last = value;
      const size_t comma = last.rfind(',');
      if (comma != std::string_view::npos) last = Trim(last.substr(comma + 1));
      // "gzip, chunked" gives true, "chunked, gzip" false. Codings named before chunked are not
      // undone, so the body keeps them. With several such headers the last one decides.
      chunked_ = EqualsNoCase(last, "chunked");
      otherCoding = !chunked_;
    } else if (EqualsNoCase(name, "Location") && !locationSeen) {
      location_ = std::string(value);
      // A flag, not a test on location_, so that an empty first Location also keeps later ones
      // out.
      locationSeen = true;
    }
  }
  // Another transfer coding than chunked: the body runs to the close,
  // whatever length was announced.
  if (otherCoding) hasLength_ = false;
  return true;
}

ParseResult HttpResponseParser::Feed(std::string_view data) {
  if (stage_ == Stage::kDone) return ParseResult::kDone;
  if (stage_ == Stage::kError) return ParseResult::kError;
  if (stage_ != Stage::kHead) return FeedBody(data);

  std::string pending(data);
  while (true) {
    // The search for the head's end restarts at the last line start that
    // is already in the head.
    const size_t nl = head_.rfind('\n');
    const size_t searchFrom = nl == std::string::npos ? 0 : nl + 1;
    // The subtraction cannot wrap: a head_ that reaches kHeadLimit without an end fails below, and
    // this stage is not entered again.
    const size_t take = std::min(kHeadLimit - head_.size(), pending.size());
    head_.append(pending, 0, take);
    const size_t end = HeadEnd(head_, searchFrom);
    if (end == std::string::npos) {
      if (head_.size() >= kHeadLimit) return Fail(Failure::kTooLarge);
      return ParseResult::kMore;
    }
    // What follows the head: the rest of head_ and what did not fit in it.
    std::string rest = head_.substr(end);
    rest.append(pending, take);
    if (!ParseHead(std::string_view(head_).substr(0, end))) return Fail(Failure::kSyntax);
    head_.clear();
    if (status_ >= 100 && status_ < 200) {
      // An interim answer: the real one follows.
      pending = std::move(rest);
      if (pending.empty()) return ParseResult::kMore;
      continue;
    }
    // These answers have no body, whatever length or coding their headers announce.
    if (status_ == 204 || status_ == 304) {
      stage_ = Stage::kDone;
      return ParseResult::kDone;
    }
    if (chunked_) {
      stage_ = Stage::kChunked;
    } else if (hasLength_) {
      if (length_ > bodyLimit_) return Fail(Failure::kTooLarge);
      if (length_ == 0) {
        stage_ = Stage::kDone;
        return ParseResult::kDone;
      }
      stage_ = Stage::kLength;
      // The limit check has to come first, or a device could make us reserve any amount just by
      // announcing it.
      body_.reserve(length_);
    } else {
      stage_ = Stage::kToClose;
    }
    return FeedBody(rest);
  }
}

ParseResult HttpResponseParser::FeedBody(std::string_view data) {
  switch (stage_) {
    case Stage::kLength: {
      // body_ never grows beyond length_, so the difference cannot wrap; bytes behind the
      // announced length are dropped.
      const size_t n = std::min(length_ - body_.size(), data.size());
      body_.append(data.substr(0, n));
      if (body_.size() == length_) {
        stage_ = Stage::kDone;
        return ParseResult::kDone;
      }
      return ParseResult::kMore;
    }
    case Stage::kChunked: {
      size_t used = 0;
      const ParseResult r = chunks_.Feed(data, &used, &body_, bodyLimit_);
      if (r == ParseResult::kError)
        return Fail(chunks_.TooLarge() ? Failure::kTooLarge : Failure::kSyntax);
      if (r == ParseResult::kDone) stage_ = Stage::kDone;
      return r;
    }
    case Stage::kToClose:
      if (body_.size() + data.size() > bodyLimit_) return Fail(Failure::kTooLarge);
      body_.append(data);
      // Not kDone even if everything has arrived: only Finish can tell that this body is whole.
      return ParseResult::kMore;
    case Stage::kDone:
      return ParseResult::kDone;
    default:
      return ParseResult::kError;
  }
}

ParseResult HttpResponseParser::Finish() {
  switch (stage_) {
    case Stage::kDone:
      return ParseResult::kDone;
    case Stage::kToClose:
      stage_ = Stage::kDone;
      return ParseResult::kDone;
    case Stage::kError:
      return ParseResult::kError;
    default:
      // Reached while a head, an announced length or a chunked body is unfinished, thus also when
      // the close follows an interim answer.
      return Fail(Failure::kTruncated);
  }
}

}  // namespace ox::upnp
