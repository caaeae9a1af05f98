/*
 * Turns the start of an HTTP request into pointers and lengths, and finds where that start ends
 * while bytes are still arriving. HeaderBlockScanner looks for the first empty line in a growing
 * buffer and keeps its offsets between calls. ParseRequestLineAndHeaders then walks a Cursor over
 * the text: request line first, then one slot per header line up to the empty line. A Cursor
 * helper that returns nonzero ends the parse with that same result, so malformed and incomplete
 * input keep apart all the way to the caller.
 */
#include "oryxlib/http/httpparser/request_parser.h"

#include <algorithm>
#include <cstring>

#include "oryxlib/core/util/byte_scan.h"

namespace oryx {
namespace http_server {

namespace {

// RFC 7230 token characters.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also finds the terminating NUL of its string, so without the zero test a NUL byte would
  // count as a token character.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A byte allowed in the method and the target.
bool IsLineByte(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// A byte that may stand in a header value.
bool IsValueByte(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// The cursor over the block; every helper answers kParseMalformed,
// kParseIncomplete or 0 (go on).
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;

  bool AtEnd() const { return p == end; }

  // Consumes CR LF or LF at the cursor.
  int64_t LineEnd() {
    if (AtEnd()) return kParseIncomplete;
    if (*p == '\n') {
      ++p;
      return 0;
    }
    if (*p != '\r') return kParseMalformed;
    ++p;
    // A CR as the last byte is incomplete, not malformed, because its LF may still arrive.
    if (AtEnd()) return kParseIncomplete;
    if (*p != '\n') return kParseMalformed;
    ++p;
    return 0;
  }

  // Reads the bytes up to the next space (exclusive), then the space.
  int64_t Word(const char** start, size_t* length) {
    const unsigned char* s = p;
    // A space at once gives an empty word: in "GET  /x HTTP/1.1" the target is empty and the
    // version check then meets "/x" and fails.
    while (!AtEnd() && *p != ' ') {
      if (!IsLineByte(*p)) return kParseMalformed;
      ++p;
    }
    if (AtEnd()) return kParseIncomplete;
    *start = reinterpret_cast<const char*>(s);
    *length = static_cast<size_t>(p - s);
    ++p;  // the space
    return 0;
  }

  // Scans a header value to the end of its line.
  int64_t Value(const char** start, size_t* length) {
    const unsigned char* s = p;
    // Printable ASCII in blocks; the byte loop takes the rest of the line.
    p += PrintableAsciiPrefix(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    while (!AtEnd() && IsValueByte(*p)) ++p;
    if (AtEnd()) return kParseIncomplete;
    *start = reinterpret_cast<const char*>(s);
    *length = static_cast<size_t>(p - s);
    return LineEnd();
  }
};

}  // namespace

int64_t ParseRequestLineAndHeaders(const char* text, size_t length,
                                   const char** method, size_t* method_length,
                                   const char** path, size_t* path_length,
                                   int* minor_version, HeaderSlot* slots,
                                   size_t* slot_count) {
  // The capacity has to be read before the reset below overwrites it.
  const size_t capacity = *slot_count;
  *method = nullptr;
  *method_length = 0;
  *path = nullptr;
  *path_length = 0;
  *minor_version = -1;
  *slot_count = 0;
  if (text == nullptr) return kParseIncomplete;

  Cursor c{reinterpret_cast<const unsigned char*>(text),
           reinterpret_cast<const unsigned char*>(text) + length};

  // One leading empty line.
  if (!c.AtEnd() && (*c.p == '\r' || *c.p == '\n')) {
    int64_t r = c.LineEnd();
    if (r != 0) return r;
  }

  const char* m = nullptr;
  size_t ml = 0;
  int64_t r = c.Word(&m, &ml);
  if (r != 0) return r;
  const char* t = nullptr;
  size_t tl = 0;
  r = c.Word(&t, &tl);
  if (r != 0) return r;

  // Eight bytes of version plus at least one of the line end, which keeps the reads up to c.p[7]
  // inside the text.
  if (c.end - c.p < 9) return kParseIncomplete;
  if (std::memcmp(c.p, "HTTP/1.", 7) != 0) return kParseMalformed;
  if (c.p[7] < '0' || c.p[7] > '9') return kParseMalformed;
  const int minor = c.p[7] - '0';
  c.p += 8;
  r = c.LineEnd();
  if (r != 0) return r;

  size_t filled = 0;
  for (;;) {
    if (c.AtEnd()) return kParseIncomplete;
    if (*c.p == '\r' || *c.p == '\n') {
      r = c.LineEnd();
      if (r != 0) return r;
      break;
    }
    // Tested after the empty line, so a block with exactly `capacity` header lines still parses.
    if (filled == capacity) return kParseMalformed;
    HeaderSlot& slot = slots[filled];
    // A first header line that starts with a blank is no continuation; it takes the other branch
    // and fails there, since a blank is not a token character.
    if ((*c.p == ' ' || *c.p == '\t') && filled != 0) {
      slot.name = nullptr;
      slot.name_length = 0;
    } else {
      const unsigned char* s = c.p;
      while (!c.AtEnd() && *c.p != ':') {
        if (!IsTokenChar(*c.p)) return kParseMalformed;
        ++c.p;
      }
      if (c.AtEnd()) return kParseIncomplete;
      if (c.p == s) return kParseMalformed;
      slot.name = reinterpret_cast<const char*>(s);
      slot.name_length = static_cast<size_t>(c.p - s);
      ++c.p;  // ':'
      while (!c.AtEnd() && (*c.p == ' ' || *c.p == '\t')) ++c.p;
    }
    // Blanks at the end of a value stay in it; the leading ones were skipped above for named
    // lines.
    r = c.Value(&slot.value, &slot.value_length);
    if (r != 0) return r;
    ++filled;
  }

  *method = m;
  *method_length = ml;
  *path = t;
  *path_length = tl;
  *minor_version = minor;
  *slot_count = filled;
  return static_cast<int64_t>(c.p - reinterpret_cast<const unsigned char*>(text));
}

HeaderBlockScanner::Outcome HeaderBlockScanner::Scan(const char* data,
                                                     size_t length) {
  if (done_ != Outcome::kNeedMore) return done_;
  while (scanned_ < length) {
    // Reached when the buffer goes on past the limit but the bytes before the limit hold no empty
    // line.
    if (scanned_ >= limit_) return done_ = Outcome::kTooLarge;
    // Bytes from the limit on are never looked at.
    const size_t end = std::min(length, limit_);
    const void* line_feed = std::memchr(data + scanned_, '\n', end - scanned_);
    if (line_feed == nullptr) {
      scanned_ = end;
      continue;
    }
    // For "GET / HTTP/1.1\r\n\r\n" the first LF at 15 gives scanned_ 16 and a line of 15 bytes;
    // the second at 17 gives 18 and a line of one byte, the CR, so the block is 18 bytes.
    scanned_ = static_cast<size_t>(static_cast<const char*>(line_feed) - data) + 1;
    ++lines_;
    const size_t line_length = scanned_ - 1 - line_start_;
    const bool empty =
        line_length == 0 || (line_length == 1 && data[line_start_] == '\r');
    line_start_ = scanned_;
    if (empty) {
      block_length_ = scanned_;
      return done_ = Outcome::kComplete;
    }
  }
  // A block that ends exactly at the limit has already returned kComplete above.
  if (scanned_ >= limit_) return done_ = Outcome::kTooLarge;
  return Outcome::kNeedMore;
}

}  // namespace http_server
}  // namespace oryx
