// What the server does with a request's body once the header is parsed:
// the body's kind from its Content-Type, how many bytes are still to be
// read, and the multipart reader that turns text fields into parameters
// and file fields into temporary files with upload records.
//
// Upload record codes: 0 accepted, 1 uploads switched off, 2 too large,
// 3 type not allowed, 4 temporary file could not be created.
//
// Thread safety: on the request's strand.
#ifndef ORYX_HTTP_REQUEST_BODY_H_
#define ORYX_HTTP_REQUEST_BODY_H_

#include <cstdint>
#include <string>

#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/httpparser/multipart_reader.h"
#include "oryxlib/http/message/upload_file.h"

namespace oryx {
namespace http_server {

// Content kind of a request body's Content-Type value: 0 "urlencoded",
// 1 "multipart/form-data", 11 "application/json", 12 "text/xml", else 9
// (case-sensitive substring tests in that order).
int BodyKindOf(const std::string& content_type);

// The text after "boundary=" up to the first ";" or the end, with leading
// and trailing spaces removed (quotation marks stay).
std::string BoundaryOf(const std::string& content_type);

struct BodyPlan {
  enum Action {
    kRoute,      // no body to read (none announced, or the multipart body
                 // has no boundary): route the request now
    kRead,       // read `missing` more bytes into the read buffer, then route
    kMultipart,  // feed the body to ReadMultipartBody
    kTooLarge,   // over MaxRequestBody: answer 413 and close
  } action;
  uint64_t missing;  // kRead: bytes still to read
};

class UploadReader;

// Classifies the body of a parsed request: sets the content kind and the
// form flag, and for a multipart body with a boundary starts `uploads`
// with the announced length.
BodyPlan ClassifyBody(IZNHTTPRequest& request, UploadReader* uploads);

// The multipart reader of one request, with the sink that writes the
// request's parameters, upload files and records. Destroying it closes an
// upload file still open and deletes the file of a part that never ended.
class UploadReader : public MultipartSink {
 public:
  // `request` is borrowed and must outlive the reader.
  explicit UploadReader(IZNHTTPRequest* request);
  ~UploadReader() override;

  // Starts a body of `content_length` bytes (those already in the read
  // buffer included).
  void Start(const std::string& boundary, int64_t content_length);

  // Takes the body bytes the read buffer holds (never more than the
  // announced length) and parses them. True when the body is complete: the close
  // delimiter was read, the data is malformed, the text fields went over
  // the body limit (too_large()), or every announced byte has arrived.
  // False when more bytes are needed.
  bool ReadMultipartBody();

  // Body bytes still to be read from the connection (not yet buffered).
  int64_t bytes_to_come() const;
  // The text fields exceeded MaxRequestBody: answer 413 and close.
  bool too_large() const { return too_large_; }
  bool malformed() const { return malformed_; }

  bool BeginPart(const MultipartPart& part) override;
  bool PartData(const char* data, size_t length) override;
  bool EndPart() override;

 private:
  void DeleteTempFile();

  IZNHTTPRequest* request_;
  MultipartReader reader_;
  int64_t remaining_ = 0;  // announced bytes not yet taken by the reader
  bool done_ = false;
  bool too_large_ = false;
  bool malformed_ = false;
  uint64_t text_bytes_ = 0;

  // The current part.
  MultipartPart part_;
  std::string text_value_;
  std::string temp_path_;  // GBK; "" when no file was made
  UploadFile file_;
  uint64_t written_ = 0;
  bool file_too_large_ = false;
  bool not_opened_ = false;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_REQUEST_BODY_H_
