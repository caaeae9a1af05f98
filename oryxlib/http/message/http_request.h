// The request object: everything the server knows about one HTTP request
// while it is handled - method, target, version and headers from the
// parser, the parameters fed by the query, the body and route captures,
// the cookies, the session id and values, the upload records and the
// client address. Every text it hands out is GBK; texts from the wire are
// converted from the site's charset as they enter.
//
// The request owns its parameter, cookie and attribute maps and its upload
// list (all made on first use; the maps carry the shared flag so that a
// module releasing a handle frees nothing). Destroying or resetting the
// request deletes the temporary file of every upload record.
//
// A module may name the request only while it is a live object. A request
// made with kDeferRegistration (the transport's, reused from request to
// request) becomes one when Expose hands it to module code, and stops
// being one at Reset; so a handle kept from an earlier request acts as the
// empty object.
//
// Thread safety: none; a request is handled on its own strand.
#ifndef ORYX_HTTP_HTTP_REQUEST_H_
#define ORYX_HTTP_HTTP_REQUEST_H_

#include <boost/asio/streambuf.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/message/http_content.h"
#include "oryxlib/http/site/site_context.h"
#include "oryxlib/template/template_request.h"

namespace oryx {
namespace http_server {

struct HTTPFuncSubcribe;

// Splits a form text ("a=1&b=2") into its pairs. A pair is emitted only
// once its "=" has been seen and it has a value or a following "&": a name
// without "=" and a final "name=" are dropped. With `decode`, each name and
// value is URL-decoded ("+" is a space) and converted from the site's
// charset to GBK. False (and no pairs) when a decoded name or value holds
// a NUL byte.
bool ParseFormPairs(const HttpSiteContext& site, const std::string& text,
                    bool decode,
                    std::vector<std::pair<std::string, std::string>>* pairs);

// URL-decodes one text ("%XX" escapes and "+" as a space; a "%" that does
// not begin an escape stays as it is). False when the result holds a NUL.
bool PercentDecode(std::string_view text, std::string* out);

// Library type number of a request handed to modules: every request is a
// live object of this type while it exists.
constexpr uint32_t kHostObjHttpRequest = 0x7102;

class IZNHTTPRequest : public ITemplateRequest {
 public:
  enum DeferRegistration { kDeferRegistration };

  // `site` is borrowed and must outlive the request. The request is a live
  // object from here on.
  IZNHTTPRequest(HttpSiteContext* site, std::string client_address,
                 uint16_t client_port);
  // A request that becomes a live object at Expose only.
  IZNHTTPRequest(HttpSiteContext* site, std::string client_address,
                 uint16_t client_port, DeferRegistration);
  IZNHTTPRequest(const IZNHTTPRequest&) = delete;
  IZNHTTPRequest& operator=(const IZNHTTPRequest&) = delete;
  virtual ~IZNHTTPRequest();

  // Makes the request a live object (no effect when it is one): called
  // before its handle is given to module code.
  void Expose();
  // Back to a new request's state for the next one: every value, header,
  // parameter, upload (its file deleted) and session value goes, the read
  // buffer empties (its capacity stays), and the request stops being a
  // live object until it is exposed again.
  void Reset(HttpSiteContext* site, std::string client_address, uint16_t client_port);

  HttpSiteContext* site() const { return site_; }
  // The site that handles the request now (a mounted module once the
  // request is forwarded into it); borrowed, must outlive the request.
  void set_site(HttpSiteContext* site) { site_ = site; }

  // Bytes read from the connection: first the header, then the body.
  boost::asio::streambuf& read_buffer() { return read_buffer_; }
  // The body: an input stream over the read buffer.
  IZNHTTPContent& content() { return content_; }

  // --- Parsed header -------------------------------------------------
  const std::string& method() const { return method_; }
  void set_method(std::string m) { method_ = std::move(m); }
  const std::string& version() const { return version_; }
  void set_version(std::string v) { version_ = std::move(v); }
  const std::string& header_block() const { return header_block_; }
  void set_header_block(std::string b) { header_block_ = std::move(b); }
  void set_header_block(const char* data, size_t size) { header_block_.assign(data, size); }

  // Inserts a header line (name as sent; "" for a continuation line).
  // False, nothing stored, when name or value holds CR, LF or NUL.
  bool AddHeader(std::string_view name, std::string_view value);
  // The name as last sent of the lines whose names equal `name` without
  // regard to ASCII case; null when none.
  const std::string* FindSentHeaderName(std::string_view name) const;
  // The value of the earliest header line under the name as last sent for
  // the case-folded `name`; null / "" when there is none.
  const char* GetHeaderPtr(std::string_view name) const;
  std::string GetHeader(std::string_view name) const;
  // The values of every line whose name equals `name` without regard to
  // ASCII case, in arrival order, the empty ones left out, joined with
  // ", " ("" when none): a list header sent on several lines reads as one.
  std::string GetHeaderValues(std::string_view name) const;

  // --- Target ----------------------------------------------------------
  // Splits the raw target at its first "?", URL-decodes the path (once)
  // and converts it to GBK; the query keeps its raw text and is split into
  // pairs by its reader. False, nothing stored, when the decoded path
  // holds a NUL.
  bool SetPath(const std::string& target);
  // The target as sent (path and query, not decoded).
  const std::string& target() const { return target_; }
  // The decoded path, "?" and the raw query when there is one.
  const std::string& decoded_target() const { return decoded_target_; }
  // The decoded path without the query.
  const std::string& path() const { return path_; }
  // The raw query text after the first "?" ("" when none).
  const std::string& query() const { return query_; }
  // The path as route matching sees it (the mount path stripped).
  const std::string& route_path() const { return route_path_; }
  void set_route_path(std::string p) { route_path_ = std::move(p); }
  // The match groups of the route that took the request (group 1 first).
  const std::vector<std::string>& route_captures() const { return route_captures_; }
  void set_route_captures(std::vector<std::string> c) { route_captures_ = std::move(c); }
  // The view subscription serving the request (null outside a view);
  // owned by the site's view registry.
  const HTTPFuncSubcribe* subscription() const { return subscription_; }
  void set_subscription(const HTTPFuncSubcribe* s) { subscription_ = s; }

  // --- Flags -----------------------------------------------------------
  bool accepts_gzip() const { return accepts_gzip_; }
  void set_accepts_gzip(bool v) { accepts_gzip_ = v; }
  bool keep_alive() const { return keep_alive_; }
  void set_keep_alive(bool v) { keep_alive_ = v; }
  bool session_from_cookie() const { return session_from_cookie_; }
  bool form() const { return form_; }
  void set_form(bool v) { form_ = v; }
  int content_kind() const { return content_kind_; }
  void set_content_kind(int k) { content_kind_ = k; }

  // Content-Length as read by the parser (has_content_length false when
  // the request had none).
  bool has_content_length() const { return has_content_length_; }
  uint64_t content_length() const { return content_length_; }
  void set_content_length(bool has, uint64_t n) {
    has_content_length_ = has;
    content_length_ = n;
  }

  // --- Parameters ------------------------------------------------------
  // Adds one parameter: a new name gets a text value; a repeated name turns
  // into a list of texts (earlier values first). With `convert`, name and
  // value are converted from the site's charset to GBK first. Texts are
  // stored up to a NUL byte.
  void AddParam(const std::string& name, const std::string& value, bool convert);
  // Adds every pair of a form text (see ParseFormPairs, `convert` off).
  // The number of pairs; 0 for an empty text; -1, nothing added, when a
  // decoded name or value holds a NUL.
  int ParseForm(const std::string& text, bool decode);
  // The parameter's text form ("" when absent); a repeated parameter gives
  // the text form of its list.
  std::string GetParamText(const std::string& name) const;
  // The value a module asks for by name: for a repeated name the text
  // form of its last value ("" for an empty list), else the text form of
  // the value; "" when absent.
  std::string GetParam(const std::string& name) const;
  // The parameter map (null until the first parameter).
  VMap* params() const { return params_; }

  // --- POST bodies -------------------------------------------------------
  // For a POST of kind 0 (form) or 11 (JSON): reads the whole body from the
  // content stream and turns it into parameters. A JSON object's entries
  // are merged without replacing names that already exist; a body that is
  // not a JSON object adds nothing. Other requests: nothing happens.
  void ApplyPostBody();

  // --- Cookies and session -----------------------------------------------
  // Reads a Cookie header value; the session cookie gives the session id.
  // Returns the number of cookies read.
  int ParseCookies(const std::string& text);
  VMap* cookies() const { return cookies_; }
  std::string GetCookie(const std::string& name) const;

  // --- What a page render reads (ITemplateRequest) -------------------------
  // The settings of the site behind site() (null for another context).
  VHTTPServerConfig* TemplateSite() const override;
  const VMap* TemplateCookies() const override { return cookies_; }
  std::string TemplateParam(const std::string& name) const override { return GetParamText(name); }
  std::string TemplateUrl() const override { return target_; }

  // The session id; a new one (the site's NewSessionId) when empty.
  const std::string& GetSessionId();
  const std::string& session_id() const { return session_id_; }
  // True when the cookie's id was unknown to the store and replaced by a
  // new one; the response then needs a new session cookie.
  bool session_renewed() const { return session_renewed_; }
  // Loads the session values once (no store: stays empty).
  void LoadSession();
  std::string GetSessionValue(const std::string& key);
  void SetSessionValue(const std::string& key, const std::string& text);
  // Clears every value (without loading the stored ones first); the
  // session counts as loaded and changed.
  bool ClearSessionValues();
  // Saves the values when they changed; the store's result, false when
  // nothing changed or there is no store.
  bool SaveSession();
  VMap& session_data() { return session_data_; }

  // --- Attributes and uploads --------------------------------------------
  // The attribute map, made on first use.
  VMap* attributes();
  // Appends an upload record (see request_body.h for the codes). Field and
  // file names are converted from the site's charset to GBK. A non-empty
  // field name is indexed and becomes a parameter with the file name.
  void AddUploadResult(int code, const std::string& field_name,
                       const std::string& file_name, const std::string& temp_path);
  // The upload list (null until the first record) and the index of field
  // names to 0-based positions.
  VList* uploads() const { return uploads_; }
  const VMap* UploadRecord(const std::string& field_name) const;

  // The client address: the socket's peer unless the site settled on the
  // one a real-IP header names.
  const std::string& client_address() const { return client_address_; }
  void set_client_address(std::string a) { client_address_ = std::move(a); }
  // The socket's peer as the request was made (or reset) with; a real-IP
  // header never changes it.
  const std::string& peer_address() const { return peer_address_; }
  uint16_t client_port() const { return client_port_; }
  void set_client_port(uint16_t p) { client_port_ = p; }

 private:
  struct HeaderLine {
    std::string name;
    std::string value;
  };

  void RenewUnknownSessionId(HttpSessionStore* store);
  // Frees the containers and deletes the upload files.
  void ReleaseValues();

  HttpSiteContext* site_;
  boost::asio::streambuf read_buffer_;
  VMap session_data_;
  bool session_loaded_ = false;
  bool session_changed_ = false;
  bool session_id_checked_ = false;  // the store was asked about the id
  bool session_renewed_ = false;
  std::string target_;
  std::string decoded_target_;
  std::string path_;
  std::string query_;
  std::string route_path_;
  std::vector<std::string> route_captures_;
  const HTTPFuncSubcribe* subscription_ = nullptr;
  bool accepts_gzip_ = false;
  bool keep_alive_ = false;
  bool session_from_cookie_ = false;
  bool form_ = false;
  bool has_content_length_ = false;
  uint64_t content_length_ = 0;
  std::string method_;
  std::string version_;
  // Header lines in arrival order; the first header_count_ are this
  // request's (the rest keep their capacity for the next one).
  std::vector<HeaderLine> header_lines_;
  size_t header_count_ = 0;
  std::string header_block_;
  IZNHTTPContent content_;
  std::string client_address_;
  std::string peer_address_;
  uint16_t client_port_;
  VMap* params_ = nullptr;
  VMap* cookies_ = nullptr;
  VMap* attributes_ = nullptr;
  VList* uploads_ = nullptr;
  std::map<std::string, int> upload_index_;
  std::string session_id_;
  int content_kind_ = 9;
  bool exposed_ = false;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTP_REQUEST_H_
