/*
 * Feeds multipart bodies to a reader in many piece sizes and checks that the reported parts don't
 * depend on where the pieces were cut. A body goes in through Append, Next is called until it asks
 * for more or stops, and meanwhile the reader calls a recording sink with the begin, data and end
 * of a part. The sink checks the order of these calls, and the tests compare what it stored. A
 * last table checks how a part's header text is read, without a reader.
 */
#include "oryxlib/http/httpparser/multipart_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace oryx {
namespace http_server {
namespace {

struct Recorded {
  MultipartPart part;
  std::string data;
  bool ended = false;
};

class RecordingSink : public MultipartSink {
 public:
  bool BeginPart(const MultipartPart& part) override {
    EXPECT_TRUE(parts.empty() || parts.back().ended);
    parts.push_back({part, "", false});
    return true;
  }
  bool PartData(const char* data, size_t length) override {
    EXPECT_FALSE(parts.empty());
    // Empty pieces must not be delivered, so a part without content gets no call here at all and
    // its data stays empty.
    EXPECT_GT(length, 0u);
    parts.back().data.append(data, length);
    // Zero means accept everything. Otherwise the piece is stored first and the answer turns false
    // once the total reaches the limit: with 3, a first piece of ten bytes is kept whole and then
    // refused.
    return refuse_after == 0 || parts.back().data.size() < refuse_after;
  }
  bool EndPart() override {
    EXPECT_FALSE(parts.back().ended);
    parts.back().ended = true;
    return true;
  }
  std::vector<Recorded> parts;
  size_t refuse_after = 0;
};

const char kBoundary[] = "----WebKitFormBoundaryX3";

// A body whose file part holds bytes that look like parts of delimiters.
std::string SampleBody(std::string* file_bytes) {
  std::string file;
  // 7 and 256 share no factor, so 256 steps visit every byte value once; the 600 bytes therefore
  // include NUL, CR and LF.
  for (int i = 0; i < 600; ++i) file.push_back(static_cast<char>(i * 7));
  file += "\r\n--";
  file += "\r\n------WebKitFormBoundaryX";  // a delimiter cut short
  file += "\r\r\n-\n--";
  // The file ends in its own CR LF, directly before the one that opens the next delimiter. Only
  // the second may be removed, so the part must keep these two bytes.
  file += "\r\n";
  *file_bytes = file;
  std::string b = std::string("--") + kBoundary + "\r\n";
  b += "Content-Disposition: form-data; name=\"a\"\r\n\r\n";
  b += "x y";
  b += std::string("\r\n--") + kBoundary + "\r\n";
  b += "Content-Disposition: form-data; name=\"f\"; filename=\"photo.JPG\"\r\n";
  b += "Content-Type: application/octet-stream\r\n\r\n";
  b += file;
  b += std::string("\r\n--") + kBoundary + "\r\n";
  b += "Content-Disposition: form-data; name=\"empty\"\r\n\r\n";
  b += std::string("\r\n--") + kBoundary + "--\r\n";
  return b;
}

// Feeds the body in the given chunk sizes; checks the step results.
std::vector<Recorded> Feed(const std::string& body,
                           const std::vector<size_t>& chunks,
                           MultipartReader::Step* last) {
  RecordingSink sink;
  MultipartReader reader(&sink);
  reader.SetBoundary(kBoundary);
  size_t pos = 0;
  int ended = 0;
  MultipartReader::Step s = MultipartReader::Step::kNeedMore;
  for (size_t i = 0; pos < body.size(); ++i) {
    // The sizes are used in a cycle and the last piece is cut to what is left. The list must not
    // be empty and needs a nonzero size, or pos would never advance. For example, {5} feeds a
    // 12-byte body as 5, 5 and 2.
    size_t n = std::min(chunks[i % chunks.size()], body.size() - pos);
    reader.Append(body.data() + pos, n);
    pos += n;
    // One piece can complete several parts, and such an end is a step of its own, so Next is
    // called again until it returns something else.
    for (;;) {
      s = reader.Next();
      if (s == MultipartReader::Step::kPartEnded) {
        ++ended;
        continue;
      }
      break;
    }
    if (s != MultipartReader::Step::kNeedMore) break;
    // With the input drained, the reader may keep only a bounded amount: the piece size (at least
    // 64), room for two boundaries and one header block. A reader that collected whole parts would
    // break this on a long enough part.
    EXPECT_LE(reader.held(), std::max<size_t>(n, 64) + 2 * sizeof(kBoundary) +
                                 MultipartReader::kMaxPartHeader);
  }
  *last = s;
  if (s == MultipartReader::Step::kFinished && !sink.parts.empty()) {
    // The last part's end is reported as kFinished and not as kPartEnded, so three parts give two
    // counted ends.
    EXPECT_EQ(ended + 1, static_cast<int>(sink.parts.size()));
    EXPECT_TRUE(sink.parts.back().ended);
  }
  return sink.parts;
}

void ExpectSample(const std::vector<Recorded>& parts, const std::string& file,
                  const std::string& label) {
  // ASSERT_EQ leaves this function on a wrong count, which keeps the indexing below in range; the
  // caller carries on.
  ASSERT_EQ(parts.size(), 3u) << label;
  EXPECT_EQ(parts[0].part.field_name, "a") << label;
  EXPECT_FALSE(parts[0].part.file_part) << label;
  EXPECT_EQ(parts[0].data, "x y") << label;
  EXPECT_EQ(parts[1].part.field_name, "f") << label;
  EXPECT_TRUE(parts[1].part.file_part) << label;
  EXPECT_EQ(parts[1].part.file_name, "photo.JPG") << label;
  EXPECT_EQ(parts[1].part.kind, kContentOctetStream) << label;
  EXPECT_TRUE(parts[1].data == file) << label << " file bytes differ";
  EXPECT_EQ(parts[2].data, "") << label;
  for (const auto& p : parts) EXPECT_TRUE(p.ended) << label;
}

TEST(MultipartReaderTest, SplitAtEveryOffsetGivesTheSameParts) {
  std::string file;
  const std::string body = SampleBody(&file);
  for (size_t split = 1; split < body.size(); ++split) {
    MultipartReader::Step last;
    auto parts = Feed(body, {split, body.size()}, &last);
    EXPECT_EQ(last, MultipartReader::Step::kFinished) << split;
    ExpectSample(parts, file, "split at " + std::to_string(split));
  }
}

TEST(MultipartReaderTest, RandomChunkingsGiveTheSameParts) {
  std::string file;
  const std::string body = SampleBody(&file);
  std::mt19937 rng(20261221);
  for (int round = 0; round < 200; ++round) {
    std::vector<size_t> chunks;
    // Odd rounds use pieces of 1 to 7 bytes, which cut delimiters often; even rounds use 1 to
    // 1024.
    for (int i = 0; i < 64; ++i) chunks.push_back(1 + rng() % (round % 2 ? 7 : 1024));
    MultipartReader::Step last;
    auto parts = Feed(body, chunks, &last);
    EXPECT_EQ(last, MultipartReader::Step::kFinished) << round;
    ExpectSample(parts, file, "round " + std::to_string(round));
  }
}

TEST(MultipartReaderTest, MalformedFramings) {
  const std::string d = std::string("--") + kBoundary;
  struct Case {
    const char* label;
    std::string body;
    MultipartReader::Step step;
    size_t parts;
  };
  // The parts column counts parts that have begun, not ended: a bad second delimiter still leaves
  // 1, a bad first one 0. An unterminated body only makes the reader ask for more, so its caller
  // must judge the end of input. The oversized header block has no closing blank line and must be
  // refused without one.
  const std::vector<Case> cases = {
      {"preamble", "junk\r\n" + d + "\r\n\r\nx\r\n" + d + "--\r\n",
       MultipartReader::Step::kMalformed, 0},
      {"delimiter without line end", d + "\r\n\r\nx\r\n" + d + "XY",
       MultipartReader::Step::kMalformed, 1},
      {"first delimiter without line end", d + "zz\r\n\r\nx",
       MultipartReader::Step::kMalformed, 0},
      {"empty form", d + "--\r\n", MultipartReader::Step::kFinished, 0},
      {"close without CR LF", d + "\r\n\r\nv\r\n" + d + "--",
       MultipartReader::Step::kFinished, 1},
      {"unterminated", d + "\r\n\r\nvalue", MultipartReader::Step::kNeedMore, 1},
      {"header block too large",
       d + "\r\nX-A: " + std::string(MultipartReader::kMaxPartHeader + 10, 'a'),
       MultipartReader::Step::kMalformed, 0},
      {"quoted boundary does not match", "--\"" + std::string(kBoundary) + "\"\r\n",
       MultipartReader::Step::kMalformed, 0},
  };
  for (const auto& c : cases) {
    MultipartReader::Step last;
    auto parts = Feed(c.body, {5}, &last);
    EXPECT_EQ(last, c.step) << c.label;
    EXPECT_EQ(parts.size(), c.parts) << c.label;
  }
}

// A part header block at the size limit and just past it: the same answer
// whole, in small pieces and byte by byte.
TEST(MultipartReaderTest, HeaderBlockLimitDoesNotDependOnTheSplit) {
  const std::string d = std::string("--") + kBoundary;
  const std::string head = "Content-Disposition: form-data; name=\"a\"\r\nX-Pad: ";
  const size_t limit = MultipartReader::kMaxPartHeader;
  for (size_t block : {limit - 2, limit - 1, limit, limit + 1, limit + 2}) {
    // The padding makes the headers exactly block bytes long, so the limit is measured without the
    // CR LF CR LF that closes them.
    const std::string headers = head + std::string(block - head.size(), 'p');
    const std::string body = d + "\r\n" + headers + "\r\n\r\nv\r\n" + d + "--\r\n";
    const MultipartReader::Step want =
        block <= limit ? MultipartReader::Step::kFinished : MultipartReader::Step::kMalformed;
    for (size_t chunk : {body.size(), size_t{1}, size_t{3}, size_t{1000}}) {
      MultipartReader::Step last;
      auto parts = Feed(body, {chunk}, &last);
      EXPECT_EQ(last, want) << "block " << block << ", pieces of " << chunk;
      EXPECT_EQ(parts.size(), block <= limit ? 1u : 0u) << "block " << block << ", pieces of " << chunk;
    }
  }
}

TEST(MultipartReaderTest, EmptyBoundaryIsMalformedAndStateSticks) {
  RecordingSink sink;
  MultipartReader reader(&sink);
  reader.SetBoundary("");
  reader.Append("--\r\n", 4);
  EXPECT_EQ(reader.Next(), MultipartReader::Step::kMalformed);
  EXPECT_EQ(reader.Next(), MultipartReader::Step::kMalformed);
}

TEST(MultipartReaderTest, BytesAfterTheEndAreIgnored) {
  RecordingSink sink;
  MultipartReader reader(&sink);
  reader.SetBoundary("b");
  const std::string body = "--b\r\n\r\nv\r\n--b--\r\nepilogue";
  reader.Append(body.data(), body.size());
  EXPECT_EQ(reader.Next(), MultipartReader::Step::kFinished);
  reader.Append("more", 4);
  EXPECT_EQ(reader.Next(), MultipartReader::Step::kFinished);
  EXPECT_EQ(reader.held(), 0u);
  ASSERT_EQ(sink.parts.size(), 1u);
  EXPECT_EQ(sink.parts[0].data, "v");
}

TEST(MultipartReaderTest, SinkRefusalStops) {
  RecordingSink sink;
  sink.refuse_after = 3;
  MultipartReader reader(&sink);
  reader.SetBoundary("b");
  const std::string body = "--b\r\n\r\n0123456789\r\n--b--\r\n";
  reader.Append(body.data(), body.size());
  EXPECT_EQ(reader.Next(), MultipartReader::Step::kRefused);
  // After a refusal the reader must not call EndPart, so the sink can tell a broken-off part from
  // a complete one.
  EXPECT_FALSE(sink.parts[0].ended);
}

TEST(PartHeadersTest, ReadsQuotedParametersAndKinds) {
  struct Case {
    const char* label;
    std::string text;
    std::string name, file;
    bool file_part;
    int kind;
  };
  // file_part follows the presence of filename, so an empty file name still makes a file part. A
  // type counts only when it matches exactly: text/xml with a charset gives kContentOther. An
  // unquoted name is not read, and the text/xml after it isn't reported either. File name bytes
  // pass through unconverted.
  const std::vector<Case> cases = {
      {"text field", "Content-Disposition: form-data; name=\"a\"", "a", "", false,
       kContentOther},
      {"case of header name", "content-disposition: form-data; name=\"a\"; filename=\"\"",
       "a", "", true, kContentOther},
      {"file and type",
       "Content-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n"
       "Content-Type: text/xml",
       "f", "x.txt", true, kContentXml},
      {"urlencoded part", "Content-Type: application/x-www-form-urlencoded\r\n"
       "Content-Disposition: form-data; name=\"u\"", "u", "", false, kContentUrlEncoded},
      {"json part", "Content-Type: application/json\r\nContent-Disposition: form-data; name=\"j\"",
       "j", "", false, kContentJson},
      {"type with parameters", "Content-Disposition: form-data; name=\"t\"\r\n"
       "Content-Type: text/xml; charset=x", "t", "", false, kContentOther},
      {"unquoted name", "Content-Disposition: form-data; name=a\r\nContent-Type: text/xml",
       "", "", false, kContentOther},
      {"GBK file name", "Content-Disposition: form-data; name=\"f\"; filename=\"\xd6\xd0.txt\"",
       "f", "\xd6\xd0.txt", true, kContentOther},
  };
  for (const auto& c : cases) {
    MultipartPart p = ParsePartHeaders(c.text);
    EXPECT_EQ(p.field_name, c.name) << c.label;
    EXPECT_EQ(p.file_name, c.file) << c.label;
    EXPECT_EQ(p.file_part, c.file_part) << c.label;
    EXPECT_EQ(p.kind, c.kind) << c.label;
  }
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
