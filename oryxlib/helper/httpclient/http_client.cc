// The request side of HttpClient: set-up, options, GET, POST and uploads.
// Header lists and the answer's header blocks: http_client_headers.cc.
#include "oryxlib/helper/httpclient/http_client.h"

#include <memory>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/helper/httpclient/hop_url.h"

namespace oryx {
namespace {

const char kNoUploadFile[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xD2\xAA\xC9\xCF\xB4\xAB\xB5\xC4\xCE\xC4\xBC\xFE: ";  // 未找到要上传的文件:
const char kPostBadUrl[] = "\xB4\xED\xCE\xF3\xB5\xC4URL: ";  // 错误的URL:

// Redirects a request follows at most.
constexpr int kMaxRedirects = 10;

using MimePtr = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;

// The multipart body of an upload: the body's "name=value&..." pairs as
// parts, then the file under `field`. libcurl reads the file during the
// transfer; the part's file name is the file's own.
MimePtr BuildUploadForm(CURL* handle, const std::string& body, const std::string& path,
                        const std::string& field) {
  // The form is tied to this easy handle and must stay alive until the transfers that read it are
  // over.
  MimePtr mime(curl_mime_init(handle), curl_mime_free);
  if (!mime) return mime;
  for (const auto& [name, value] : ParsePairs(body, '=', '&')) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name.c_str());
    // The explicit size keeps values that contain NUL bytes whole.
    curl_mime_data(part, value.data(), value.size());
  }
  curl_mimepart* file = curl_mime_addpart(mime.get());
  curl_mime_name(file, field.c_str());
  curl_mime_filedata(file, FsName(path).c_str());
  return mime;
}

void Report(bool success, const std::string& message, bool* ok, std::string* error) {
  if (ok) *ok = success;
  // The message is appended, so texts from earlier calls remain in the caller's string.
  if (!success && error) *error += message;
}

}  // namespace

HttpClient::~HttpClient() {
  ResetRequest();
  body_.clear();
  header_buffer_.clear();
}

HttpClient::PrepareResult HttpClient::PrepareRequest(std::string& url) {
  if (url.empty()) return PrepareResult::kEmptyUrl;
  // The check runs while the entries are still in the map, and before InitHandle, so a bad header
  // leaves no handle behind.
  bad_header_ = FindBadHeader();
  TakeOneShotHeaders();
  if (!bad_header_.empty()) {
    one_shot_.clear();
    return PrepareResult::kBadHeader;
  }
  InitHandle();

  url_state_.Parse(url);
  if (!url_state_.HasScheme()) url_state_.Parse("http://" + url);
  url = url_state_.GetText();
  // Kept from before any redirect, so that a later hop can be recognised as going to another host
  // or port.
  first_host_ = ReadHopUrl(url).host_port;

  ResetAnswerState();
  // Comes after the URL state is set, because the header list and its cookie line are built for
  // that URL.
  SetRequestOptions();
  return PrepareResult::kReady;
}

void HttpClient::SetRequestOptions() {
  CURL* h = handle_;
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // libcurl copies string options, so the temporaries passed in this method may die at once.
  curl_easy_setopt(h, CURLOPT_URL, url_state_.GetText().c_str());
  if (!user_agent_.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
  BuildRequestHeaders(true);
  // Redirects are hops of PerformHops, never libcurl's own.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (proxy_enabled_ && !proxy_host_.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_host_.c_str());
    if (!proxy_user_.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, (proxy_user_ + ":" + proxy_password_).c_str());
    }
    if (proxy_type_ == "socket4") {
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
    } else if (proxy_type_ == "socket4a") {
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4A));
    } else if (proxy_type_ == "socket5") {
      // The HOSTNAME variant leaves name resolution to the proxy. A type matched by none of these
      // branches keeps libcurl's default, an HTTP proxy.
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
    }
  } else {
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // none from the environment either
  }
  // Uploads and bodies keep their bytes: no LF becomes CR LF.
  curl_easy_setopt(h, CURLOPT_CRLF, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_);
  // The two options work as a pair: with 60 seconds, a transfer slower than 1 byte per second for
  // that long is ended as timed out. With 0 both are 0 and the check is off.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, stall_timeout_ > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_timeout_);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, FsName(ca_file_).c_str());
}

// PerformHops fills body_ again only on success, so after a failed transfer it stays empty and no
// earlier answer shows through.
void HttpClient::ResetAnswerState() {
  body_.clear();
  body_buffer_.Clear();
  redirect_target_.clear();
  redirect_unreadable_ = false;
  header_buffer_.clear();
  reason_.clear();
  version_.clear();
  declared_charset_.clear();
  status_code_ = 0;
  response_headers_.clear();
}

// The header callback gets the client itself, since it updates the answer state and the URL state
// while the transfer runs.
CURLcode HttpClient::Perform(WriteFn write, void* target) {
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, target);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &HttpClient::HeaderCallback);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
  return curl_easy_perform(handle_);
}

// Runs one transfer per pass on the same handle. HeaderCallback leaves the next URL in
// redirect_target_ during the transfer; an empty target afterwards means that this answer is the
// final one.
CURLcode HttpClient::PerformHops() {
  body_buffer_.set_limit(max_body_size_);
  for (int hops = 0;; ++hops) {
    // The body of a redirect answer is discarded here, so the size limit applies to each hop by
    // itself.
    body_buffer_.Clear();
    redirect_target_.clear();
    redirect_unreadable_ = false;
    // Read before the transfer, because the header callback may move the URL state to the redirect
    // target while it runs.
    const std::string referer = ReadHopUrl(url_state_.GetText()).bare;
    const CURLcode code = Perform(&HttpClient::BodyCallback, this);
    // A refused byte block reaches this point as a general write error; the buffer's flag tells
    // the size limit apart from other causes.
    if (code == CURLE_WRITE_ERROR && body_buffer_.over_limit()) return CURLE_FILESIZE_EXCEEDED;
    if (code != CURLE_OK) return code;
    if (redirect_unreadable_) return CURLE_URL_MALFORMAT;
    if (redirect_target_.empty()) break;
    // hops counts the redirects already followed. After 10 of them the eleventh transfer may still
    // give the final answer, but not another redirect.
    if (hops == kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
    const HopUrl next = ReadHopUrl(redirect_target_);
    if (!next.ok) return CURLE_URL_MALFORMAT;
    // Checked before the URL is set, so no connection is opened for a foreign scheme.
    if (!IsWebScheme(next.scheme)) return CURLE_UNSUPPORTED_PROTOCOL;
    curl_easy_setopt(handle_, CURLOPT_REFERER, referer.c_str());
    curl_easy_setopt(handle_, CURLOPT_URL, redirect_target_.c_str());
    // This switches a POST handle to GET and drops its body. After a 307, say, the handle is left
    // as it is and so sends the same method and body again.
    if (RedirectsWithGet(status_code_)) curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  }
  body_ = body_buffer_.Take();
  return CURLE_OK;
}

size_t HttpClient::BodyCallback(char* data, size_t size, size_t count, void* client) {
  auto* self = static_cast<HttpClient*>(client);
  // Returning a count other than the one offered makes libcurl abort the transfer with
  // CURLE_WRITE_ERROR, which PerformHops then interprets.
  return self->body_buffer_.Append(data, size * count) ? size * count : 0;
}

// May be called repeatedly: the list pointer is nulled and CleanupHandle ignores a missing handle.
// Post, Finish and the destructor rely on this.
void HttpClient::ResetRequest() {
  if (header_list_ != nullptr) {
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
  }
  CleanupHandle();
}

size_t HttpClient::WriteCallback(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

std::string HttpClient::GetResponseText() const { return ConvertToCharset(body_, "GBK"); }

// The handle is freed on both outcomes before the result is reported; the body is already in body_
// and does not depend on it.
std::string HttpClient::Finish(CURLcode code, bool* ok, std::string* error) {
  ResetRequest();
  if (code != CURLE_OK) {
    Report(false, "Error: " + CurlCodeText(code), ok, error);
    return std::string();
  }
  Report(true, std::string(), ok, error);
  return GetResponseText();
}

bool HttpClient::Prepare(std::string& url, const char* empty_url, bool* ok, std::string* error) {
  switch (PrepareRequest(url)) {
    case PrepareResult::kReady:
      return true;
    case PrepareResult::kEmptyUrl:
      Report(false, empty_url + url, ok, error);
      break;
    case PrepareResult::kBadHeader:
      Report(false, "Error: bad header " + bad_header_, ok, error);
      break;
  }
  return false;
}

std::string HttpClient::Get(std::string& url, bool* ok, std::string* error) {
  if (!Prepare(url, "Error url path: ", ok, error)) return std::string();
  // No method is set, since GET is the default of a new easy handle.
  return Finish(PerformHops(), ok, error);
}

std::string HttpClient::Post(std::string& url, const std::string& body, const std::string& file_path,
                             const std::string& file_field, bool* ok, std::string* error) {
  // Tested before Prepare, so a missing file leaves the URL, the one-shot headers and the last
  // answer untouched.
  if (!file_path.empty() && !PathFileExists(file_path)) {
    Report(false, kNoUploadFile + file_path, ok, error);
    return std::string();
  }
  if (!Prepare(url, kPostBadUrl, ok, error)) return std::string();
  curl_easy_setopt(handle_, CURLOPT_POST, 1L);
  // Declared outside the branch because libcurl reads the form during PerformHops, on repeated
  // hops too.
  MimePtr form(nullptr, curl_mime_free);
  if (file_path.empty()) {
    // An empty body is sent as "Content-Length: 0", never read from elsewhere.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl does not copy this buffer; body must stay unchanged until PerformHops returns. The
    // size set above lets it hold NUL bytes.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    form = BuildUploadForm(handle_, body, file_path, file_field);
    curl_easy_setopt(handle_, CURLOPT_MIMEPOST, form.get());
  }
  const CURLcode code = PerformHops();
  // The handle still refers to the form, so it goes first and the form after it. The ResetRequest
  // in Finish then finds nothing left to free.
  ResetRequest();
  form.reset();
  return Finish(code, ok, error);
}

}  // namespace oryx
