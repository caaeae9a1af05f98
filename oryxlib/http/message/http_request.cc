/*
 * Holds one HTTP request and turns its wire text into GBK values: path, parameters, cookies,
 * uploads and session data. Form and cookie text is split first, then each name and value is
 * percent-decoded and converted. Parameter, cookie, upload and attribute containers are created on
 * first use and owned by the request; ReleaseValues frees them together with the uploaded
 * temporary files, both on destruction and on Reset, which prepares the object for another
 * request. Session values are loaded from the site's store on first access and written back by
 * SaveSession when they have changed.
 */
#include "oryxlib/http/message/http_request.h"

#include <unistd.h>

#include <cstring>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/byte_scan.h"
#include "oryxlib/core/util/file_names.h"

#include "oryxlib/http/httpparser/multipart_reader.h"
#include "oryxlib/config/site_settings.h"

namespace oryx {
namespace http_server {

namespace {

// Folds A to Z by hand, so the result does not depend on the locale and bytes from 0x80 up must
// match exactly.
bool EqualsIgnoringAsciiCase(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes and converts one name or value of the wire to GBK.
bool DecodeToGbk(const HttpSiteContext& site, std::string_view text,
                 std::string* out) {
  // Printable ASCII with nothing to decode is itself in every charset.
  if (text.empty()) {
    out->clear();
    return true;
  }
  if (PrintableAsciiPrefix(text.data(), text.size()) == text.size() &&
      std::memchr(text.data(), '%', text.size()) == nullptr &&
      std::memchr(text.data(), '+', text.size()) == nullptr) {
    out->assign(text.data(), text.size());
    return true;
  }
  std::string bytes;
  // Escapes are undone before the conversion, because the converter needs the real bytes of a
  // character, not their "%XX" spelling.
  if (!PercentDecode(text, &bytes)) return false;
  *out = site.ToGbk(bytes);
  return out->find('\0') == std::string::npos;
}

// Frees a container the request made; its values are cleared first.
template <typename C>
void Free(C*& c) {
  // The pointer is taken by reference and set to null, so releasing twice is harmless and the
  // container can be created afresh later.
  if (c == nullptr) return;
  c->Clear();
  delete c;
  c = nullptr;
}

}  // namespace

// "%41+b" gives "A b", while an incomplete or non-hex escape such as "%4" or "%zz" is kept as it
// stands. A NUL in the result, for example from "%00", makes it return false although `out` has
// been filled.
bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out->push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out->push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out->push_back(c);
    }
  }
  return out->find('\0') == std::string::npos;
}

// Collects a name up to the first "=" and a value up to the next "&". Later "=" signs belong to
// the value, so "a=b=c" gives the name "a" and the value "b=c".
bool ParseFormPairs(const HttpSiteContext& site, const std::string& text,
                    bool decode,
                    std::vector<std::pair<std::string, std::string>>* pairs) {
  pairs->clear();
  std::string name;
  std::string value;
  bool in_value = false;
  bool ok = true;
  auto emit = [&]() {
    if (decode) {
      std::string n, v;
      if (!DecodeToGbk(site, name, &n) || !DecodeToGbk(site, value, &v)) {
        // The scan goes on after a bad pair, but the check at the end then drops every pair, so a
        // caller gets all of them or none.
        ok = false;
      } else {
        pairs->emplace_back(std::move(n), std::move(v));
      }
    } else {
      pairs->emplace_back(name, value);
    }
    name.clear();
    value.clear();
    in_value = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_value) {
      if (c == '=') {
        in_value = true;
      } else {
        name.push_back(c);
      }
    } else if (c == '&') {
      emit();
    } else {
      value.push_back(c);
      // No "&" follows the last value, so its final byte has to close the pair.
      if (i + 1 == text.size()) emit();
    }
  }
  if (!ok) pairs->clear();
  return ok;
}

// Registration waits until the delegated constructor has finished, so the registry gets a fully
// built object.
IZNHTTPRequest::IZNHTTPRequest(HttpSiteContext* site, std::string client_address,
                               uint16_t client_port)
    : IZNHTTPRequest(site, std::move(client_address), client_port, kDeferRegistration) {
  Expose();
}

// Leaves the object unregistered until Expose is called. The peer address is copied from the
// member because the parameter has been moved from by then.
IZNHTTPRequest::IZNHTTPRequest(HttpSiteContext* site, std::string client_address,
                               uint16_t client_port, DeferRegistration)
    : site_(site),
      session_data_(false),
      content_(&read_buffer_),
      client_address_(std::move(client_address)),
      peer_address_(client_address_),
      client_port_(client_port) {}

// Unregisters before the values go, so the registry does not list a request whose containers are
// already freed.
IZNHTTPRequest::~IZNHTTPRequest() {
  if (exposed_) UnregisterLiveObject(this);
  ReleaseValues();
}

void IZNHTTPRequest::Expose() {
  if (exposed_) return;
  RegisterLiveObject(this, kHostObjHttpRequest);
  exposed_ = true;
}

// Upload records must be walked before `uploads_` is freed, since they hold the paths of the
// temporary files. A file still at its recorded path is deleted here, so one that is to be kept
// has to be moved away before the request is reset or destroyed.
void IZNHTTPRequest::ReleaseValues() {
  upload_index_.clear();
  Free(params_);
  Free(cookies_);
  if (uploads_ != nullptr) {
    for (VXValue& v : *uploads_) {
      VMap* record = v.GetMapPtr();
      if (record == nullptr) continue;
      const VXValue* file = record->Find("file");
      if (file == nullptr || file->tag() != VSTORETYPE_STRING) continue;
      const std::string path = file->ToString();
      // A file that is gone already is skipped.
      if (!path.empty()) ::unlink(FsName(path).c_str());
    }
  }
  Free(uploads_);
  Free(attributes_);
  session_data_.Clear();
}

// Brings the object back to its starting state for another request. It ends up unregistered even
// if it was exposed before, so Expose must be called again. Pointers to the old parameters,
// uploads or attributes are invalid afterwards.
void IZNHTTPRequest::Reset(HttpSiteContext* site, std::string client_address, uint16_t client_port) {
  if (exposed_) {
    UnregisterLiveObject(this);
    exposed_ = false;
  }
  ReleaseValues();
  site_ = site;
  // Drops body bytes nobody read, and clears the end-of-file state of the stream, which would
  // otherwise block reads of the next body.
  read_buffer_.consume(read_buffer_.size());
  content_.clear();
  session_loaded_ = false;
  session_changed_ = false;
  session_id_checked_ = false;
  session_renewed_ = false;
  target_.clear();
  decoded_target_.clear();
  path_.clear();
  query_.clear();
  route_path_.clear();
  route_captures_.clear();
  subscription_ = nullptr;
  accepts_gzip_ = false;
  keep_alive_ = false;
  session_from_cookie_ = false;
  form_ = false;
  has_content_length_ = false;
  content_length_ = 0;
  method_.clear();
  version_.clear();
  // Only the count goes back to zero; the stored lines stay as spare entries that AddHeader
  // overwrites.
  header_count_ = 0;
  header_block_.clear();
  client_address_ = std::move(client_address);
  peer_address_ = client_address_;
  client_port_ = client_port;
  session_id_.clear();
  // The value of kContentUnknown.
  content_kind_ = 9;
}

// Both texts are checked before anything is stored, so a refused header leaves the list unchanged.
bool IZNHTTPRequest::AddHeader(std::string_view name, std::string_view value) {
  if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  // Entries below `header_count_` are live and those above are left from an earlier request, so
  // the list grows only when no spare is left.
  if (header_count_ == header_lines_.size()) header_lines_.emplace_back();
  HeaderLine& line = header_lines_[header_count_];
  AssignBytes(&line.name, name);
  AssignBytes(&line.value, value);
  ++header_count_;
  return true;
}

// Searches from the end, so among several spellings of one name the last one sent is chosen.
const std::string* IZNHTTPRequest::FindSentHeaderName(std::string_view name) const {
  for (size_t i = header_count_; i-- > 0;) {
    if (EqualsIgnoringAsciiCase(header_lines_[i].name, name)) return &header_lines_[i].name;
  }
  return nullptr;
}

// Takes the last spelling sent, then the first line with exactly that spelling: "X-A: 1", "x-a:
// 2", "x-a: 3" gives "2" for any case of the name asked. The pointer refers to the stored line, so
// it must not be kept across a Reset.
const char* IZNHTTPRequest::GetHeaderPtr(std::string_view name) const {
  const std::string* sent = FindSentHeaderName(name);
  if (sent == nullptr) return nullptr;
  // The earliest line under exactly that name.
  for (size_t i = 0; i < header_count_; ++i) {
    if (header_lines_[i].name == *sent) return header_lines_[i].value.c_str();
  }
  return nullptr;
}

std::string IZNHTTPRequest::GetHeader(std::string_view name) const {
  const char* v = GetHeaderPtr(name);
  return v ? std::string(v) : std::string();
}

// Joins matching lines in the order sent, whatever their spelling. Empty values are skipped, so no
// stray separators appear.
std::string IZNHTTPRequest::GetHeaderValues(std::string_view name) const {
  std::string joined;
  for (size_t i = 0; i < header_count_; ++i) {
    if (header_lines_[i].value.empty() || !EqualsIgnoringAsciiCase(header_lines_[i].name, name)) continue;
    if (!joined.empty()) joined += ", ";
    joined += header_lines_[i].value;
  }
  return joined;
}

// Decodes into a local first, so a target that fails to decode changes no member. "/a%20b?x=1"
// gives the path "/a b", the query "x=1" and the decoded target "/a b?x=1"; the query part stays
// as sent.
bool IZNHTTPRequest::SetPath(const std::string& target) {
  const size_t q = target.find('?');
  std::string path;
  if (!DecodeToGbk(*site_, std::string_view(target).substr(0, q), &path)) return false;
  path_ = std::move(path);
  target_ = target;
  query_ = q == std::string::npos ? std::string() : target.substr(q + 1);
  decoded_target_ = path_;
  if (q != std::string::npos) decoded_target_ += "?" + query_;
  route_path_ = path_;
  return true;
}

// A name seen once holds plain text, and its second value turns the entry into a list: 1, then 2,
// then 3 ends as the list 1, 2, 3. Pass `convert` as false for text that is already GBK, or it
// would be converted twice.
void IZNHTTPRequest::AddParam(const std::string& name, const std::string& value,
                              bool convert) {
  if (params_ == nullptr) params_ = new VMap(true);
  const std::string n = convert ? site_->ToGbk(name) : name;
  const std::string v = convert ? site_->ToGbk(value) : value;
  VXValue* old = params_->Find(n);
  if (old == nullptr) {
    params_->Upsert(n).SetStdString(v);
    return;
  }
  if (old->tag() == VSTORETYPE_LIST && old->GetListPtr() != nullptr) {
    old->GetListPtr()->Append(VXValue(v.c_str()));
    return;
  }
  // The old text must be copied out before Clear, as it becomes the first element of the list.
  const std::string previous = old->ToString();
  old->Clear();
  VList* list = new VList(false);
  list->Append(VXValue(previous.c_str()));
  list->Append(VXValue(v.c_str()));
  old->Reset(VSTORETYPE_LIST, list);
}

// Returns the number of pairs added, or -1 when one of them cannot be decoded, in which case no
// parameter is touched. The pairs are added without conversion because ParseFormPairs has done it
// when `decode` is set.
int IZNHTTPRequest::ParseForm(const std::string& text, bool decode) {
  if (text.empty()) return 0;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!ParseFormPairs(*site_, text, decode, &pairs)) return -1;
  for (const auto& p : pairs) AddParam(p.first, p.second, false);
  return static_cast<int>(pairs.size());
}

std::string IZNHTTPRequest::GetParamText(const std::string& name) const {
  if (params_ == nullptr) return std::string();
  const VXValue* v = params_->Find(name);
  return v ? v->ToString() : std::string();
}

// For a repeated parameter this gives the last value, so 1, 2, 3 answers "3", whereas GetParamText
// turns the whole list into text.
std::string IZNHTTPRequest::GetParam(const std::string& name) const {
  if (params_ == nullptr) return std::string();
  const VXValue* v = params_->Find(name);
  if (v == nullptr) return std::string();
  if (const VList* list = v->GetListPtr()) {
    return list->Empty() ? std::string() : (*list)[list->Count() - 1].ToString();
  }
  return v->ToString();
}

// Adds to parameters already present instead of replacing the set. A body of another kind is left
// unread in the stream.
void IZNHTTPRequest::ApplyPostBody() {
  if (method_ != "POST") return;
  if (content_kind_ == kContentUrlEncoded) {
    ParseForm(content_.ReadAll(), form_);
  } else if (content_kind_ == kContentJson) {
    const std::string body = site_->ToGbk(content_.ReadAll());
    VMap* parsed = new VMap(true);
    // Parsing goes into a separate map, so a body that is not valid JSON leaves the existing
    // parameters alone.
    if (!parsed->FromJSON(body)) {
      Free(parsed);
      return;
    }
    if (params_ == nullptr) {
      // The request takes over the parsed map here, so it must not be freed on this path.
      params_ = parsed;
      return;
    }
    params_->Merge(*parsed);
    Free(parsed);
  }
}

// For "a=1; b=2" the ";" at 3 closes the value that began at 2, the blank at 4 is skipped, and the
// last byte closes "2", giving a count of 2.
int IZNHTTPRequest::ParseCookies(const std::string& text) {
  // Pairs "name=value" split at ";" inside values only; blanks before a
  // name are skipped. Names and values are read in place.
  int count = 0;
  const std::string_view all(text);
  size_t name_begin = std::string_view::npos;  // none yet
  size_t name_end = 0;
  size_t value_begin = 0;
  bool in_value = false;
  auto finish = [&](size_t value_end) {
    const std::string_view name = name_begin == std::string_view::npos
                                      ? std::string_view()
                                      : all.substr(name_begin, name_end - name_begin);
    std::string n, v;
    // A pair that cannot be decoded is left out and not counted, but the others still stand,
    // unlike in ParseFormPairs.
    if (DecodeToGbk(*site_, name, &n) && DecodeToGbk(*site_, all.substr(value_begin, value_end - value_begin), &v)) {
      // The session cookie goes to `session_id_` and not into `cookies_`, so GetCookie does not
      // find it. It is counted even when its form is rejected.
      if (n == site_->SessionName()) {
        // Only the form the server makes is taken; anything else is
        // ignored before any store sees it.
        if (IsSessionIdForm(v)) {
          session_from_cookie_ = true;
          session_id_ = std::move(v);
        }
      } else {
        if (cookies_ == nullptr) cookies_ = new VMap(true);
        cookies_->Upsert(n).SetStdString(v);
      }
      ++count;
    }
    name_begin = std::string_view::npos;
    in_value = false;
  };
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (!in_value) {
      if (c == '=') {
        in_value = true;
        value_begin = i + 1;
      } else if ((c == ' ' || c == '\t') && name_begin == std::string_view::npos) {
        continue;
      } else {
        if (name_begin == std::string_view::npos) name_begin = i;
        name_end = i + 1;
      }
    } else if (c == ';') {
      finish(i);
    } else if (i + 1 == all.size()) {
      finish(i + 1);
    }
  }
  return count;
}

// Gives null when the site is not a VHTTPServerConfig, so callers must check the result.
VHTTPServerConfig* IZNHTTPRequest::TemplateSite() const { return dynamic_cast<VHTTPServerConfig*>(site_); }

std::string IZNHTTPRequest::GetCookie(const std::string& name) const {
  if (cookies_ == nullptr) return std::string();
  const VXValue* v = cookies_->Find(name);
  return v ? v->ToString() : std::string();
}

// Creates an id on first use if no cookie supplied one, and keeps it for later calls.
const std::string& IZNHTTPRequest::GetSessionId() {
  if (session_id_.empty()) session_id_ = site_->NewSessionId();
  return session_id_;
}

// Runs once per request. Without a session store the data stays empty but still counts as loaded,
// so values can be set and read during the request though they are not saved.
void IZNHTTPRequest::LoadSession() {
  if (session_loaded_) return;
  if (HttpSessionStore* store = site_->Sessions()) {
    if (!store->Load(GetSessionId(), &session_data_)) RenewUnknownSessionId(store);
    session_id_checked_ = true;
  }
  session_loaded_ = true;
}

// To be called after Load has failed for the current id. Whichever id the request then holds, new
// or self-made, is issued to the store.
void IZNHTTPRequest::RenewUnknownSessionId(HttpSessionStore* store) {
  // An id from the cookie that the store does not know was not issued
  // here: the request gets a new one (and the response a new cookie).
  if (session_from_cookie_) {
    session_id_ = site_->NewSessionId();
    session_from_cookie_ = false;
    session_renewed_ = true;
  }
  store->Issue(GetSessionId());
}

std::string IZNHTTPRequest::GetSessionValue(const std::string& key) {
  LoadSession();
  const VXValue* v = session_data_.Find(key);
  return v ? v->ToString() : std::string();
}

// Loading first keeps the stored values; otherwise the later save would replace them with this one
// alone.
void IZNHTTPRequest::SetSessionValue(const std::string& key, const std::string& text) {
  LoadSession();
  session_data_.Upsert(key).SetStdString(text);
  session_changed_ = true;
}

// Marks the session as loaded without asking the store, so a later LoadSession cannot bring the
// old values back. The id remains unchecked, which SaveSession makes up for.
bool IZNHTTPRequest::ClearSessionValues() {
  session_data_.Clear();
  session_loaded_ = true;
  session_changed_ = true;
  return true;
}

bool IZNHTTPRequest::SaveSession() {
  if (!session_changed_) return false;
  session_changed_ = false;
  HttpSessionStore* store = site_->Sessions();
  if (store == nullptr) return false;
  // Reached when the values were cleared without a load. The store is asked only to learn whether
  // it knows the id, so the loaded values go to a scratch map and are dropped, and an unknown id
  // from a cookie is replaced before anything is saved under it.
  if (!session_id_checked_) {
    VMap stored;
    if (!store->Load(GetSessionId(), &stored)) RenewUnknownSessionId(store);
    stored.Clear();
    session_id_checked_ = true;
  }
  return store->Save(GetSessionId(), session_data_);
}

// Created on first use and owned by the request; the pointer is good until ReleaseValues runs.
VMap* IZNHTTPRequest::attributes() {
  if (attributes_ == nullptr) attributes_ = new VMap(true);
  return attributes_;
}

// Code 0 means success, and 1 to 3 pick the error text of the same index. The temporary path is
// recorded for code 0 alone, and recording it is what makes ReleaseValues delete the file.
void IZNHTTPRequest::AddUploadResult(int code, const std::string& field_name,
                                     const std::string& file_name,
                                     const std::string& temp_path) {
  // Spelled as escaped bytes so that the texts are GBK like the other values, whatever encoding
  // the source is saved in.
  static const char* const kErrors[] = {
      "",
      "\xb7\xfe\xce\xf1\xc6\xf7\xce\xb4\xbf\xaa\xc6\xf4\xc9\xcf\xb4\xab",  // 服务器未开启上传
      "\xb3\xac\xb3\xf6\xce\xc4\xbc\xfe\xd7\xee\xb4\xf3\xc9\xcf\xb4\xab"
      "\xb3\xdf\xb4\xe7\xcf\xde\xd6\xc6",  // 超出文件最大上传尺寸限制
      "\xb2\xbb\xd4\xca\xd0\xed\xb5\xc4\xc9\xcf\xb4\xab\xce\xc4\xbc\xfe"
      "\xc0\xe0\xd0\xcd",  // 不允许的上传文件类型
  };
  if (uploads_ == nullptr) uploads_ = new VList(false);
  const std::string field = site_->ToGbk(field_name);
  const std::string file = site_->ToGbk(file_name);
  VMap* record = new VMap(true);
  record->Upsert("stat").SetBool(code == 0);
  record->Upsert("code").SetInt(code);
  record->Upsert("name").SetStdString(field);
  record->Upsert("filename").SetStdString(file);
  record->Upsert("file").SetStdString(code == 0 ? temp_path : std::string());
  if (code >= 1 && code <= 3) record->Upsert("error").SetString(kErrors[code]);
  VXValue v;
  v.Reset(VSTORETYPE_MAP, record);
  uploads_->Append(v);
  // An upload without a field name stays in the list but cannot be looked up by name and adds no
  // parameter.
  if (!field.empty()) {
    // A later upload for the same field takes over the index entry: after two files for one field,
    // UploadRecord gives the second, while the parameter lists both file names.
    upload_index_[field] = uploads_->Count() - 1;
    AddParam(field, file, false);
  }
}

// The name must be given in GBK, because the index keys were converted. The record belongs to the
// request and goes away with its uploads.
const VMap* IZNHTTPRequest::UploadRecord(const std::string& field_name) const {
  auto it = upload_index_.find(field_name);
  if (it == upload_index_.end() || uploads_ == nullptr) return nullptr;
  return (*uploads_)[static_cast<size_t>(it->second)].GetMapPtr();
}

}  // namespace http_server
}  // namespace oryx
