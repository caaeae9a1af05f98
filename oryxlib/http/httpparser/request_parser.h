// The request-line and header parser of the HTTP site server, and the
// bounded scanner that finds where a request's header block ends.
//
// Only requests are parsed. The parser works in place over one complete
// header block: its results point into the caller's text, nothing is
// copied. Header names are kept exactly as sent.
//
// Thread safety: the functions keep no state; a HeaderBlockScanner is used
// by one thread at a time.
#ifndef ORYX_HTTP_HTTPPARSER_REQUEST_PARSER_H_
#define ORYX_HTTP_HTTPPARSER_REQUEST_PARSER_H_

#include <cstddef>
#include <cstdint>

namespace oryx {
namespace http_server {

// One header line of a parsed block. A continuation line (one that starts
// with a space or a tab after a header line) has name == nullptr and
// name_length 0; its value is the whole line, leading white space included.
struct HeaderSlot {
  const char* name;
  size_t name_length;
  const char* value;
  size_t value_length;
};

// Results of ParseRequestLineAndHeaders besides a positive byte count.
constexpr int64_t kParseMalformed = -1;
constexpr int64_t kParseIncomplete = -2;

// Parses the request line and the header lines of `text` (length bytes).
//
// On entry every output is reset: *method and *path null with length 0,
// *minor_version -1, *slot_count 0; the capacity of `slots` is the value
// *slot_count has on entry. Returns the number of bytes consumed up to and
// including the empty line that ends the header, kParseMalformed for a
// request line or header line that breaks the rules (a header line beyond
// the capacity included), kParseIncomplete when the text ends inside the
// header. On a positive result *slot_count is the number of slots filled.
//
// Rules: one leading empty line is skipped; method and target are the bytes
// up to a single space (bytes 0x20..0xFF except 0x7F); the version is
// "HTTP/1." and one digit; lines end in CR LF or LF; header names are RFC
// 7230 tokens directly followed by ":"; blanks after ":" are skipped; a value
// ends at the first control byte other than the tab, which must begin the
// line end. `text` must stay alive while the results are used.
int64_t ParseRequestLineAndHeaders(const char* text, size_t length,
                                   const char** method, size_t* method_length,
                                   const char** path, size_t* path_length,
                                   int* minor_version, HeaderSlot* slots,
                                   size_t* slot_count);

// Largest header block a request may send (request line included).
constexpr size_t kMaxHeaderBlock = 64 * 1024;

// Finds the end of a request's header block in a growing read buffer, one
// arrival at a time, without rescanning what it has already seen.
//
// The block is every line up to and including the first line that is empty
// or consists of "\r" alone (so a request whose bytes begin with an empty
// line ends its block at once and is refused by the parser).
class HeaderBlockScanner {
 public:
  enum class Outcome {
    kNeedMore,  // no end yet and the limit is not reached
    kComplete,  // block_length() bytes form the block
    kTooLarge,  // the block would exceed the limit (answer 431)
  };

  explicit HeaderBlockScanner(size_t limit = kMaxHeaderBlock) : limit_(limit) {}

  // `data` is the whole read buffer so far (length bytes, the bytes of
  // earlier calls first and unchanged). Once kComplete or kTooLarge has been
  // returned, the same outcome is returned again.
  Outcome Scan(const char* data, size_t length);

  // Valid after kComplete: bytes in the block and lines in it (the closing
  // empty line included).
  size_t block_length() const { return block_length_; }
  size_t lines() const { return lines_; }

 private:
  size_t limit_;
  size_t scanned_ = 0;
  size_t line_start_ = 0;
  size_t lines_ = 0;
  size_t block_length_ = 0;
  Outcome done_ = Outcome::kNeedMore;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTPPARSER_REQUEST_PARSER_H_
