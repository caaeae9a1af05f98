// Fuzz target for the multipart/form-data reader. The first control byte
// picks the boundary length (1 to 70 bytes, taken from the input), the
// second can put a part header block of about 16 KiB (around the reader's
// limit) in front of the rest, so bodies past 16 KiB are always tried.
//
// Invariant: the reader gives the same parts, the same bytes and the same
// last step whether the body arrives whole, in random cuts or byte by
// byte, and holds back no more than the limit allows.
#include <algorithm>
#include <cstdint>
#include <string>

#include "oryxlib/http/httpparser/multipart_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using oryx::fuzz::Check;
using oryx::http_server::MultipartPart;
using oryx::http_server::MultipartReader;
using oryx::http_server::MultipartSink;

struct Sink : MultipartSink {
  std::string log;
  bool BeginPart(const MultipartPart& part) override {
    log += "<B" + std::to_string(part.kind) + (part.file_part ? "F" : "T") + part.field_name + "|" +
           part.file_name + "|" + std::to_string(part.parameters.size()) + ">";
    return true;
  }
  bool PartData(const char* data, size_t length) override {
    Check(length > 0, "data calls carry bytes");
    log.append(data, length);
    return true;
  }
  bool EndPart() override {
    log += "<E>";
    return true;
  }
};

struct Run {
  std::string log;
  MultipartReader::Step last = MultipartReader::Step::kNeedMore;
};

// Feeds the body in pieces of the sizes `next_piece` gives.
template <typename Pieces>
Run Feed(const std::string& boundary, const std::string& body, Pieces next_piece) {
  Sink sink;
  MultipartReader reader(&sink);
  reader.SetBoundary(boundary);
  Run run;
  for (size_t pos = 0; pos < body.size();) {
    const size_t n = std::min(next_piece(), body.size() - pos);
    reader.Append(body.data() + pos, n);
    pos += n;
    do {
      run.last = reader.Next();
    } while (run.last == MultipartReader::Step::kPartEnded);
    if (run.last != MultipartReader::Step::kNeedMore) break;
    Check(reader.held() <= std::max(MultipartReader::kMaxPartHeader + 4, boundary.size() + 6) + n,
          "the reader holds back only what may begin a header or a delimiter");
  }
  if (body.empty()) run.last = reader.Next();
  run.log = sink.log;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oryx::fuzz::Input in(data, size);
  const size_t boundary_length = 1 + in.Byte() % 70;
  const uint8_t pad = in.Byte();
  const std::string boundary = in.Bytes(boundary_length);
  std::string body = in.Rest();
  if (pad & 0x80) {
    // A first part whose header block is near the limit: the rest of the
    // input continues the header line.
    const size_t block = MultipartReader::kMaxPartHeader - 16 + (pad & 0x1F);
    body = "--" + boundary + "\r\nX-Pad: " + std::string(block - 7, 'p') + body;
  }

  const Run whole = Feed(boundary, body, [&] { return body.size() + 1; });
  const Run bytes = Feed(boundary, body, [] { return size_t{1}; });
  oryx::fuzz::Rng rng(oryx::fuzz::Hash(body) ^ boundary_length);
  const Run cuts = Feed(boundary, body, [&] { return rng.Upto(rng.Next() % 2 ? 7 : 3000); });
  Check(whole.last == bytes.last && whole.last == cuts.last, "the same last step however the body is cut");
  Check(whole.log == bytes.log && whole.log == cuts.log, "the same parts and bytes however the body is cut");
  return 0;
}
