// The multipart/form-data reader: a resumable, bounded parser that takes a
// body in arrivals of any size, finds the part delimiters and hands each
// part's header fields and data bytes to a sink.
//
// Framing: the body begins with "--" boundary CR LF; every further part is
// introduced by CR LF "--" boundary CR LF and the body ends with CR LF "--"
// boundary "--" (what follows is ignored). A delimiter that is followed by
// neither CR LF nor "--" is malformed. The reader holds back only the bytes
// that could still begin a delimiter, so no byte of a delimiter, nor of the
// CR LF before it, ever reaches a part's data, however the body is split.
//
// Thread safety: one thread at a time.
#ifndef ORYX_HTTP_HTTPPARSER_MULTIPART_READER_H_
#define ORYX_HTTP_HTTPPARSER_MULTIPART_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace oryx {
namespace http_server {

// Content kinds of a body or a part, decided by a Content-Type value.
enum : int {
  kContentUrlEncoded = 0,
  kContentMultipart = 1,
  kContentOther = 2,  // a part without a known type
  kContentOctetStream = 3,
  kContentUnknown = 9,  // a request body without a known type
  kContentJson = 11,
  kContentXml = 12,
};

// The header fields of one part as the reader understood them.
struct MultipartPart {
  int kind = kContentOther;  // from the part's own Content-Type
  std::string field_name;    // the "name" parameter, "" when absent
  bool file_part = false;    // a "filename" parameter is present
  std::string file_name;     // the "filename" parameter
  // Every quoted parameter of the part's header lines; a later parameter of
  // the same name replaces an earlier one.
  std::unordered_map<std::string, std::string> parameters;
};

// Receives the parts in order. Every BeginPart is followed by zero or more
// PartData calls and then EndPart, unless the body turns out malformed or a
// sink call refuses, in which case the part is never ended.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // Returning false stops the reader with kRefused.
  virtual bool BeginPart(const MultipartPart& part) = 0;
  virtual bool PartData(const char* data, size_t length) = 0;
  virtual bool EndPart() = 0;
};

// Parses the header lines of one part (the text between the delimiter line
// and the empty line, without that final CR LF CR LF). Only quoted
// parameter values are recognised; a Content-Type followed by ";" and
// parameters leaves the kind kContentOther.
MultipartPart ParsePartHeaders(const std::string& text);

// Kind of a part's Content-Type value (case-sensitive substring tests).
int PartKindOf(const std::string& content_type);

class MultipartReader {
 public:
  enum class Step {
    kNeedMore,   // every byte given so far is consumed or held back
    kPartEnded,  // a part ended and another follows
    kFinished,   // the close delimiter was read: the body is complete
    kMalformed,  // the body breaks the framing rules
    kRefused,    // the sink refused a call
  };

  // Largest header block of one part (the bytes before its CR LF CR LF);
  // a longer one is malformed, however the body is split.
  static constexpr size_t kMaxPartHeader = 16 * 1024;

  // `sink` is borrowed and must outlive the reader.
  explicit MultipartReader(MultipartSink* sink) : sink_(sink) {}
  MultipartReader(const MultipartReader&) = delete;
  MultipartReader& operator=(const MultipartReader&) = delete;

  // Stores the boundary (the text after "boundary=" as sent). An empty
  // boundary makes every body malformed.
  void SetBoundary(const std::string& boundary);
  const std::string& boundary() const { return boundary_; }

  // Adds bytes of the body. Bytes after the end of the body are ignored.
  void Append(const char* data, size_t length);

  // Consumes what it can of the bytes given so far, up to the end of the
  // next part. Once kFinished, kMalformed or kRefused has been returned, it
  // is returned again.
  Step Next();

  // Bytes received but neither consumed nor handed to the sink yet.
  size_t held() const { return unparsed_.size() - start_; }

 private:
  enum class State { kStart, kAfterDelimiter, kHeaders, kData, kDone };

  const char* data() const { return unparsed_.data() + start_; }
  void Consume(size_t n);
  Step Fail(Step s) {
    final_ = s;
    return s;
  }

  MultipartSink* sink_;
  std::string boundary_;
  std::string delimiter_;  // CR LF "--" boundary
  std::string unparsed_;
  size_t start_ = 0;
  State state_ = State::kStart;
  Step final_ = Step::kNeedMore;
  bool in_part_ = false;
  size_t header_scanned_ = 0;  // bytes of a header block searched so far
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTPPARSER_MULTIPART_READER_H_
