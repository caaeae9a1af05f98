/*
 * Splits a multipart body that arrives in arbitrary pieces into parts and passes them to a sink as
 * BeginPart, PartData and EndPart calls. SetBoundary comes first; then the caller adds bytes with
 * Append and calls Next, which runs a state machine over the unread bytes until it needs more, a
 * part has ended or a final step is reached. Once final_ holds such a step, Next only repeats it
 * and Append drops its bytes.
 */
#include "oryxlib/http/httpparser/multipart_reader.h"

#include <string.h>

#include <cstring>

namespace oryx {
namespace http_server {

namespace {

// Compares n bytes of `a` with the terminated text `b`. The end of `b` is tested inside the loop,
// so nothing behind its terminator is read, and both must end together to be equal.
bool EqualsNoCase(const char* a, size_t n, const char* b) {
  size_t i = 0;
  for (; i < n; ++i) {
    char x = a[i];
    char y = b[i];
    if (y == '\0') return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return b[i] == '\0';
}

}  // namespace

// Substring tests in a fixed order, the first match deciding; "application/x-www-form-urlencoded"
// is caught by "urlencoded". A part without a Content-Type never gets here and keeps the default
// kind.
int PartKindOf(const std::string& content_type) {
  if (content_type.find("urlencoded") != std::string::npos) {
    return kContentUrlEncoded;
  }
  if (content_type.find("application/json") != std::string::npos) {
    return kContentJson;
  }
  if (content_type.find("application/octet-stream") != std::string::npos) {
    return kContentOctetStream;
  }
  if (content_type.find("text/xml") != std::string::npos) return kContentXml;
  return kContentOther;
}

// One pass over the text in which `mark` is the start of the current token. For
// `Content-Disposition: form-data; name="a"; filename="b.txt"` the first ";" opens a parameter,
// "=" stores its name, the quotes delimit its value, and the next ";" starts over; the result is
// field_name "a", file_name "b.txt" and file_part true.
MultipartPart ParsePartHeaders(const std::string& header_text) {
  enum class S { kName, kDisposition, kParamName, kBeforeQuote, kQuoted, kOther };
  MultipartPart part;
  // The added line end closes the last header like the others; a Content-Type in last place is
  // only evaluated when its CR is met.
  const std::string text = header_text + "\r\n";
  const char* t = text.data();
  S state = S::kName;
  size_t mark = 0;
  size_t name_start = 0;
  size_t name_length = 0;
  std::string param_name;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = t[i];
    switch (state) {
      case S::kName:
        if (c == ':') {
          name_start = mark;
          name_length = i - mark;
          state = EqualsNoCase(t + mark, name_length, "Content-Disposition")
                      ? S::kDisposition
                      : S::kOther;
          mark = i + 1;
        }
        break;
      case S::kParamName:
        if (c == ' ' || c == '\t') {
          mark = i + 1;
        } else if (c == '=') {
          param_name.assign(t + mark, i - mark);
          state = S::kBeforeQuote;
        }
        break;
      case S::kBeforeQuote:
        if (c == '"') {
          state = S::kQuoted;
          mark = i + 1;
        }
        break;
      // Between the quotes only the closing quote counts, so a file name may hold ";", ":" or
      // blanks. A repeated parameter keeps its last value.
      case S::kQuoted:
        if (c == '"') {
          part.parameters[param_name].assign(t + mark, i - mark);
          state = S::kDisposition;
          mark = i + 1;
        }
        break;
      case S::kDisposition:
      case S::kOther:
        // A header value: blanks move the mark, ";" starts a parameter, the
        // line end a new header. Only another header's value ending here
        // can be a Content-Type.
        if (c == ' ' || c == '\t') {
          mark = i + 1;
        } else if (c == '\n') {
          state = S::kName;
          mark = i + 1;
        } else if (c == ';') {
          state = S::kParamName;
          mark = i + 1;
        } else if (c == '\r' && state == S::kOther &&
                   EqualsNoCase(t + name_start, name_length, "Content-Type")) {
          part.kind = PartKindOf(std::string(t + mark, i - mark));
        }
        break;
    }
  }
  auto name = part.parameters.find("name");
  if (name != part.parameters.end()) part.field_name = name->second;
  auto file = part.parameters.find("filename");
  if (file != part.parameters.end()) {
    // The presence of the parameter decides, not its value: `filename=""` is still a file part,
    // with an empty file name.
    part.file_part = true;
    part.file_name = file->second;
  }
  return part;
}

// Resets the whole reading state, so the reader can start on another body. The sink is left as it
// is.
void MultipartReader::SetBoundary(const std::string& boundary) {
  boundary_ = boundary;
  delimiter_ = "\r\n--" + boundary;
  // The first delimiter has no line end before it: supply one, so that
  // every delimiter has the same form.
  unparsed_ = "\r\n";
  start_ = 0;
  state_ = State::kStart;
  final_ = Step::kNeedMore;
  in_part_ = false;
  header_scanned_ = 0;
}

void MultipartReader::Append(const char* bytes, size_t length) {
  if (state_ == State::kDone || final_ != Step::kNeedMore) return;
  unparsed_.append(bytes, length);
}

// Moves the start forward and erases only now and then, so small steps do not shift the buffer
// each time. With 5000 bytes used, a buffer of 8000 is compacted and one of 12000 is not. The
// buffer may move or be cleared, so pointers from data() must not be used after this call.
void MultipartReader::Consume(size_t n) {
  start_ += n;
  if (start_ == unparsed_.size()) {
    unparsed_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ * 2 > unparsed_.size()) {
    unparsed_.erase(0, start_);
    start_ = 0;
  }
}

MultipartReader::Step MultipartReader::Next() {
  if (final_ != Step::kNeedMore) return final_;
  // An empty boundary would turn any CR LF followed by "--" into a delimiter.
  if (boundary_.empty()) return Fail(Step::kMalformed);
  const size_t dlen = delimiter_.size();
  for (;;) {
    const size_t have = held();
    switch (state_) {
      case State::kStart: {
        // What has come so far must begin the first delimiter.
        const size_t n = have < dlen ? have : dlen;
        // Comparing only the n bytes present refuses a wrong beginning at once, without waiting
        // for a full delimiter.
        if (std::memcmp(data(), delimiter_.data(), n) != 0) return Fail(Step::kMalformed);
        if (have < dlen) return Step::kNeedMore;
        Consume(dlen);
        state_ = State::kAfterDelimiter;
        break;
      }

      case State::kAfterDelimiter: {
        if (have < 2) return Step::kNeedMore;
        const bool next = data()[0] == '\r' && data()[1] == '\n';
        const bool last = data()[0] == '-' && data()[1] == '-';
        if (!next && !last) return Fail(Step::kMalformed);
        Consume(2);
        // A part is closed here and not in kData, once the two bytes behind its delimiter have
        // proved valid. At the first delimiter in_part_ is false, so no EndPart is sent.
        const bool ended = in_part_;
        if (in_part_) {
          in_part_ = false;
          if (!sink_->EndPart()) return Fail(Step::kRefused);
        }
        if (last) {
          state_ = State::kDone;
          // Whatever follows the closing delimiter is dropped. The last part's end is reported as
          // kFinished, not as kPartEnded.
          unparsed_.clear();
          start_ = 0;
          return Fail(Step::kFinished);
        }
        state_ = State::kHeaders;
        // Bytes of the next part may be held already, so the caller has to call Next again before
        // waiting for more input.
        if (ended) return Step::kPartEnded;
        break;
      }

      case State::kHeaders: {
        if (have < 2) return Step::kNeedMore;
        size_t header_length = 0;
        size_t skip = 2;
        // An immediate CR LF means a part without headers: header_length stays 0 and only these
        // two bytes are skipped.
        if (!(data()[0] == '\r' && data()[1] == '\n')) {
          // Resume the search where the last one stopped (less the three
          // bytes that may begin the end mark), so a header block that
          // trickles in is scanned once.
          const size_t from = header_scanned_ > 3 ? header_scanned_ - 3 : 0;
          const void* end = memmem(data() + from, have - from, "\r\n\r\n", 4);
          if (end == nullptr) {
            header_scanned_ = have;
            // A block of kMaxPartHeader bytes is complete once its CR LF
            // CR LF has come too; only then is a longer one known.
            if (have >= kMaxPartHeader + 4) return Fail(Step::kMalformed);
            return Step::kNeedMore;
          }
          header_length = static_cast<size_t>(static_cast<const char*>(end) - data());
          // The limit is tested again because a long block can arrive together with its end mark
          // and so never pass the check above.
          if (header_length > kMaxPartHeader) return Fail(Step::kMalformed);
          skip = header_length + 4;
        }
        header_scanned_ = 0;
        // The header text is copied out before Consume, which may move the buffer. Resetting
        // header_scanned_ makes the next part's search begin at its own first byte.
        MultipartPart part = ParsePartHeaders(std::string(data(), header_length));
        Consume(skip);
        state_ = State::kData;
        in_part_ = true;
        if (!sink_->BeginPart(part)) return Fail(Step::kRefused);
        break;
      }

      case State::kData: {
        const void* found = memmem(data(), have, delimiter_.data(), dlen);
        if (found != nullptr) {
          const size_t g = static_cast<size_t>(static_cast<const char*>(found) - data());
          // g is 0 when the part is empty or its data has already gone out, and the sink then gets
          // no empty PartData call.
          if (g > 0 && !sink_->PartData(data(), g)) return Fail(Step::kRefused);
          Consume(g + dlen);
          state_ = State::kAfterDelimiter;
          break;
        }
        // Keep back the bytes that could be the start of a delimiter.
        const size_t keep = dlen - 1;
        // With boundary "X" the delimiter has 5 bytes, so 4 are kept: of 10 held bytes without a
        // delimiter 6 go to the sink. A delimiter cut off after "\r\n--" is thus still whole when
        // the "X" arrives.
        if (have > keep) {
          const size_t n = have - keep;
          if (!sink_->PartData(data(), n)) return Fail(Step::kRefused);
          Consume(n);
        }
        return Step::kNeedMore;
      }

      case State::kDone:
        return Fail(Step::kFinished);
    }
  }
}

}  // namespace http_server
}  // namespace oryx
