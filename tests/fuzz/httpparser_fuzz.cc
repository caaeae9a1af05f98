// Fuzz target for the request parser, the header-block scanner, the body
// framing checks and the multipart reader. Built as a libFuzzer target
// with clang, and linked into a corpus-replay program otherwise.
//
// Beyond "no crash", it checks what must hold for every input: results stay
// inside the input, the scanner agrees with itself however the input is
// split, and the multipart reader hands the same parts to its sink whether
// the body arrives whole or in small pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "oryxlib/http/httpparser/body_framing.h"
#include "oryxlib/http/httpparser/multipart_reader.h"
#include "oryxlib/http/httpparser/request_parser.h"

namespace {

using namespace oryx::http_server;

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzParser(const char* text, size_t size) {
  const char* method;
  const char* path;
  size_t ml, pl;
  int minor;
  HeaderSlot slots[32];
  size_t count = 32;
  int64_t r = ParseRequestLineAndHeaders(text, size, &method, &ml, &path, &pl,
                                         &minor, slots, &count);
  if (r > 0) {
    Check(static_cast<size_t>(r) <= size);
    Check(minor >= 0 && minor <= 9);
    Check(method >= text && method + ml <= text + r);
    Check(path >= text && path + pl <= text + r);
    Check(count <= 32);
    for (size_t i = 0; i < count; ++i) {
      Check(slots[i].value >= text && slots[i].value + slots[i].value_length <= text + r);
    }
    BodyFramingResult f = CheckBodyFraming(slots, count);
    Check(f.framing != BodyFraming::kLength || count > 0);
  } else {
    Check(r == kParseMalformed || r == kParseIncomplete);
    Check(count == 0 && minor == -1);
  }

  HeaderBlockScanner whole(256);
  HeaderBlockScanner split(256);
  auto a = whole.Scan(text, size);
  split.Scan(text, size / 2);
  auto b = split.Scan(text, size);
  Check(a == b);
  if (a == HeaderBlockScanner::Outcome::kComplete) {
    Check(whole.block_length() == split.block_length() && whole.block_length() <= size);
  }
}

struct Sink : MultipartSink {
  std::string log;
  bool BeginPart(const MultipartPart& part) override {
    log += "B" + std::to_string(part.kind) + part.field_name + "|" + part.file_name + "|";
    return true;
  }
  bool PartData(const char* data, size_t length) override {
    log.append(data, length);
    return true;
  }
  bool EndPart() override {
    log += "|E";
    return true;
  }
};

std::string RunMultipart(const std::string& boundary, const char* body,
                         size_t size, size_t chunk, MultipartReader::Step* last) {
  Sink sink;
  MultipartReader reader(&sink);
  reader.SetBoundary(boundary);
  MultipartReader::Step s = MultipartReader::Step::kNeedMore;
  for (size_t pos = 0; pos < size;) {
    size_t n = std::min(chunk, size - pos);
    reader.Append(body + pos, n);
    pos += n;
    do {
      s = reader.Next();
    } while (s == MultipartReader::Step::kPartEnded);
    if (s != MultipartReader::Step::kNeedMore) break;
  }
  *last = s;
  return sink.log;
}

void FuzzMultipart(const char* data, size_t size) {
  if (size < 2) return;
  // The first byte picks the boundary length (1..8), the next bytes are it.
  size_t blen = 1 + static_cast<unsigned char>(data[0]) % 8;
  if (size < 1 + blen) return;
  std::string boundary(data + 1, blen);
  const char* body = data + 1 + blen;
  size_t bsize = size - 1 - blen;
  MultipartReader::Step s1, s2;
  std::string whole = RunMultipart(boundary, body, bsize, bsize + 1, &s1);
  std::string bytes = RunMultipart(boundary, body, bsize, 1, &s2);
  Check(s1 == s2);
  // A split body may already have handed over data of a part that the
  // whole body shows to be malformed; for a body that is complete or
  // still running, both logs are the same.
  if (s1 != MultipartReader::Step::kMalformed) Check(whole == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  FuzzParser(text, size);
  FuzzMultipart(text, size);
  return 0;
}
