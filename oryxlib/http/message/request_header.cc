/*
 * Fills a request from the raw bytes at the front of its read buffer, in stages: find the end of
 * the block, move it into the request, split it into slots, check the body framing, then store the
 * fields. The slots point into the request's own copy of the block, so that copy must stay
 * unchanged until the header loop has run. The framing is judged before any field is stored.
 */
#include "oryxlib/http/message/request_header.h"

#include <cstring>
#include <string>
#include <vector>

#include "oryxlib/http/httpparser/body_framing.h"
#include "oryxlib/http/httpparser/request_parser.h"

namespace oryx {
namespace http_server {

int StatusForHeaderResult(RequestHeaderResult result) {
  switch (result) {
    case RequestHeaderResult::kHeaderTooLarge: return 431;
    case RequestHeaderResult::kBadRequest: return 400;
    case RequestHeaderResult::kNotImplemented: return 501;
    default: return 0;
  }
}

RequestHeaderResult ParseRequestHeader(IZNHTTPRequest& request) {
  boost::asio::streambuf& buffer = request.read_buffer();
  const char* data = static_cast<const char*>(buffer.data().data());
  const size_t size = buffer.size();

  HeaderBlockScanner scanner;
  switch (scanner.Scan(data, size)) {
    // Nothing is consumed yet, so a later call scans the block again from its start.
    case HeaderBlockScanner::Outcome::kNeedMore: return RequestHeaderResult::kIncomplete;
    case HeaderBlockScanner::Outcome::kTooLarge: return RequestHeaderResult::kHeaderTooLarge;
    case HeaderBlockScanner::Outcome::kComplete: break;
  }
  // The block is stored first because consume invalidates the pointer into the buffer.
  request.set_header_block(data, scanner.block_length());
  buffer.consume(scanner.block_length());
  const std::string& block = request.header_block();

  // The slots of a usual header block stand on the stack.
  HeaderSlot small[64];
  std::vector<HeaderSlot> large;
  // The request line needs no slot: 20 lines want 19, which fit on the stack, while 70 lines want
  // 69 and go to the vector.
  const size_t wanted = scanner.lines() > 1 ? scanner.lines() - 1 : 1;
  if (wanted > sizeof small / sizeof small[0]) large.resize(wanted);
  HeaderSlot* slots = large.empty() ? small : large.data();
  // Goes in as the room in slots and comes back as the number of headers found.
  size_t count = scanner.lines() > 1 ? scanner.lines() - 1 : 0;
  const char* method;
  const char* path;
  size_t method_length, path_length;
  int minor;
  const int64_t r = ParseRequestLineAndHeaders(block.data(), block.size(), &method,
                                               &method_length, &path, &path_length,
                                               &minor, slots, &count);
  // The block is known to be whole, so a result of 0 is refused like an error.
  if (r <= 0) return RequestHeaderResult::kMalformed;

  const BodyFramingResult framing = CheckBodyFraming(slots, count);
  switch (framing.framing) {
    case BodyFraming::kBadLength: return RequestHeaderResult::kMalformed;
    case BodyFraming::kConflictingLength: return RequestHeaderResult::kBadRequest;
    case BodyFraming::kTransferEncoding: return RequestHeaderResult::kNotImplemented;
    case BodyFraming::kNone:
    case BodyFraming::kLength: break;
  }

  // Must precede the query test below, which reads what SetPath took from the target.
  if (!request.SetPath(std::string(path, path_length))) {
    return RequestHeaderResult::kBadRequest;
  }
  // The query's pairs are decoded one by one, after the split.
  if (!request.query().empty() && request.ParseForm(request.query(), true) < 0) {
    return RequestHeaderResult::kBadRequest;
  }
  request.set_version("1." + std::to_string(minor));
  request.set_method(std::string(method, method_length));
  for (size_t i = 0; i < count; ++i) {
    const HeaderSlot& s = slots[i];
    // The parser admits no CR, LF or NUL inside names and values.
    request.AddHeader(s.name ? std::string_view(s.name, s.name_length) : std::string_view(),
                      std::string_view(s.value, s.value_length));
  }
  request.set_content_length(framing.framing == BodyFraming::kLength,
                             framing.content_length);
  // Header values hold no NUL: their C texts are the whole values.
  const auto has = [&request](std::string_view name, const char* part) {
    const char* value = request.GetHeaderPtr(name);
    return value != nullptr && std::strstr(value, part) != nullptr;
  };
  // Read back from the stored headers, so these come after the loop.
  request.set_accepts_gzip(has("Accept-Encoding", "gzip"));
  request.set_keep_alive(has("Connection", "keep-alive"));
  const char* cookie = request.GetHeaderPtr("Cookie");
  if (cookie != nullptr && *cookie != '\0') request.ParseCookies(cookie);
  return RequestHeaderResult::kAccepted;
}

}  // namespace http_server
}  // namespace oryx
