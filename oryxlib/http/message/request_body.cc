/*
 * Picks how a request's body is taken and, for multipart, turns its bytes into parameters and
 * files. ClassifyBody calls Start, which must come before the first ReadMultipartBody; that method
 * moves buffered bytes into reader_, whose steps call back BeginPart, PartData and EndPart on the
 * same object. Those three share the state of the current part. A non-empty temp_path_ means the
 * reader still owns a file on disk, until EndPart hands it to the request's upload record.
 */
#include "oryxlib/http/message/request_body.h"

#include <unistd.h>

#include <algorithm>

#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace http_server {

int BodyKindOf(const std::string& t) {
  if (t.find("urlencoded") != std::string::npos) return kContentUrlEncoded;
  if (t.find("multipart/form-data") != std::string::npos) return kContentMultipart;
  if (t.find("application/json") != std::string::npos) return kContentJson;
  if (t.find("text/xml") != std::string::npos) return kContentXml;
  return kContentUnknown;
}

std::string BoundaryOf(const std::string& content_type) {
  const size_t at = content_type.find("boundary=");
  if (at == std::string::npos) return std::string();
  // The 9 skips "boundary=" itself. "boundary= ab ;x=1" is cut at the semicolon to " ab ", then
  // trimmed from index 1 through 2 to "ab".
  std::string b = content_type.substr(at + 9);
  b = b.substr(0, b.find(';'));
  const size_t first = b.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return b.substr(first, b.find_last_not_of(' ') - first + 1);
}

BodyPlan ClassifyBody(IZNHTTPRequest& request, UploadReader* uploads) {
  const std::string type = request.GetHeader("Content-Type");
  if (!type.empty()) {
    request.set_form(false);
    request.set_content_kind(BodyKindOf(type));
    if (request.content_kind() == kContentUrlEncoded) request.set_form(true);
  }
  if (!request.has_content_length()) return {BodyPlan::kRoute, 0};
  const uint64_t length = request.content_length();
  const uint64_t buffered = request.read_buffer().size();
  // Multipart bodies leave before the MaxRequestBody test below: PartData holds the text fields to
  // that limit and each file to UploadMaxSize.
  if (request.content_kind() == kContentMultipart) {
    const std::string boundary = BoundaryOf(type);
    if (boundary.empty() || uploads == nullptr) return {BodyPlan::kRoute, 0};
    // The clamp keeps a huge length from turning negative in the cast, which would end the body
    // before a byte was read.
    uploads->Start(boundary, static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX)));
    return {BodyPlan::kMultipart, 0};
  }
  if (length > MaxRequestBody(*request.site())) return {BodyPlan::kTooLarge, 0};
  if (length > buffered) return {BodyPlan::kRead, length - buffered};
  return {BodyPlan::kRoute, 0};
}

UploadReader::UploadReader(IZNHTTPRequest* request)
    : request_(request), reader_(this) {}

UploadReader::~UploadReader() {
  // A part cut off by the end of the connection has no record that would
  // delete its file with the request.
  file_.Close();
  DeleteTempFile();
}

void UploadReader::Start(const std::string& boundary, int64_t content_length) {
  reader_.SetBoundary(boundary);
  remaining_ = content_length;
}

int64_t UploadReader::bytes_to_come() const {
  const int64_t buffered = static_cast<int64_t>(request_->read_buffer().size());
  // The buffer can hold more than this body when another request follows, so the difference is
  // floored at 0.
  return remaining_ > buffered ? remaining_ - buffered : 0;
}

void UploadReader::DeleteTempFile() {
  if (temp_path_.empty()) return;
  ::unlink(FsName(temp_path_).c_str());
  temp_path_.clear();
}

bool UploadReader::ReadMultipartBody() {
  if (done_) return true;
  IZNHTTPContent& content = request_->content();
  boost::asio::streambuf& buffer = request_->read_buffer();
  // Bytes behind the announced length belong to the next request.
  char chunk[1024];
  while (remaining_ > 0) {
    const size_t available = buffer.size();
    if (available == 0) break;
    // With 3000 bytes buffered and 1500 remaining, the rounds take 1024 and then 476.
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>({available, sizeof chunk, static_cast<uint64_t>(remaining_)}));
    content.read(chunk, static_cast<std::streamsize>(n));
    const size_t got = static_cast<size_t>(content.gcount());
    // A read that hits the end leaves fail bits set, and the next read would then return nothing.
    content.clear();
    if (got == 0) break;
    remaining_ -= static_cast<int64_t>(got);
    reader_.Append(chunk, got);
    for (;;) {
      const MultipartReader::Step s = reader_.Next();
      if (s == MultipartReader::Step::kPartEnded) continue;
      if (s == MultipartReader::Step::kNeedMore) break;
      malformed_ = s == MultipartReader::Step::kMalformed;
      done_ = true;
      return true;
    }
  }
  // Reached without a close delimiter too; a part still open then gets no EndPart, and the
  // destructor deletes its file.
  if (remaining_ <= 0) done_ = true;
  return done_;
}

bool UploadReader::BeginPart(const MultipartPart& part) {
  part_ = part;
  text_value_.clear();
  temp_path_.clear();
  written_ = 0;
  file_too_large_ = false;
  not_opened_ = false;
  if (!part_.file_part) return true;
  HttpSiteContext* site = request_->site();
  // With no file open PartData drops the bytes, and EndPart records code 1 for uploads switched
  // off or 3 for an empty file name.
  if (!site->UploadEnabled() || part_.file_name.empty()) return true;
  const std::string name = MakeUploadTempName(*site, part_.file_name);
  bool created = !name.empty() && file_.Create(FsName(name)).ok();
  if (!created && !name.empty() && !PathIsDir(site->TempDirectory())) {
    // A site's temporary directory is made on its first upload.
    created = PathMakeAnyDir(site->TempDirectory()) && file_.Create(FsName(name)).ok();
  }
  if (!created) {
    not_opened_ = true;
    return true;
  }
  // Set only once Create succeeded, so DeleteTempFile cannot unlink a file this part did not make.
  temp_path_ = name;
  return true;
}

bool UploadReader::PartData(const char* data, size_t length) {
  if (!part_.file_part) {
    // BeginPart does not reset text_bytes_: the limit covers the text fields of the whole body
    // together.
    text_bytes_ += length;
    if (text_bytes_ > MaxRequestBody(*request_->site())) {
      too_large_ = true;
      return false;
    }
    text_value_.append(data, length);
    return true;
  }
  if (!file_.is_open()) return true;  // dropped: no file or already too large
  written_ += length;
  const uint64_t max = request_->site()->UploadMaxSize();
  // A maximum of 0 means no limit. The test precedes the write, so with a maximum of 1000 and 900
  // written, 200 more bytes delete the file; returning true lets the later parts be parsed.
  if (max != 0 && written_ > max) {
    file_.Close();
    DeleteTempFile();
    file_too_large_ = true;
    return true;
  }
  if (!file_.Write(data, length).ok()) {
    file_.Close();
    DeleteTempFile();
    not_opened_ = true;
  }
  return true;
}

bool UploadReader::EndPart() {
  if (!part_.file_part) {
    if (part_.kind == kContentUrlEncoded) {
      std::string decoded;
      // Only the escapes here: AddParam converts the charset once.
      if (PercentDecode(text_value_, &decoded)) {
        text_value_ = decoded;
      } else {
        text_value_.clear();
      }
    }
    request_->AddParam(part_.field_name, text_value_, true);
    text_value_.clear();
    return true;
  }
  file_.Close();
  HttpSiteContext* site = request_->site();
  int code;
  if (!site->UploadEnabled()) {
    code = 1;
  } else if (file_too_large_) {
    code = 2;
  } else if (not_opened_) {
    code = 4;
  } else if (site->UploadMaxSize() != 0 && written_ > site->UploadMaxSize()) {
    code = 2;
  } else {
    const std::string ext = UploadTypeExtension(part_.file_name);
    code = !ext.empty() && site->UploadTypeAllowed(ext) ? 0 : 3;
  }
  // This also empties temp_path_, so a refused upload is recorded without a path.
  if (code != 0) DeleteTempFile();
  request_->AddUploadResult(code, part_.field_name, part_.file_name, temp_path_);
  // The record owns the file from here on.
  temp_path_.clear();
  return true;
}

}  // namespace http_server
}  // namespace oryx
