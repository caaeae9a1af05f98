// What a request and a response need of the site that handles them: its
// charset, upload settings, session cookie name, TLS flag, temporary
// directory, mount path, MIME map, error log and session store.
//
// The site server object implements this interface; tests use a small
// double. Every text is GBK unless said otherwise.
//
// Thread safety: the settings are read without locks while the site serves
// (they change only while it does not); WriteError and the session store
// must be safe to call from several workers at once.
#ifndef ORYX_HTTP_SITE_CONTEXT_H_
#define ORYX_HTTP_SITE_CONTEXT_H_

#include <cstdint>
#include <string>

namespace oryx {

class VMap;

namespace http_server {

// The store behind a site's sessions.
class HttpSessionStore {
 public:
  virtual ~HttpSessionStore() = default;
  // Fills `data` (borrowed for the call) with the values stored under the
  // session id; an unknown id leaves it empty. False on a read error, and
  // for an id the store does not know when it can tell.
  virtual bool Load(const std::string& id, VMap* data) = 0;
  // Stores the values under the session id. False when it cannot.
  virtual bool Save(const std::string& id, const VMap& data) = 0;
  // Registers an id the server just made, so that a later request
  // carrying it finds a (so far empty) session. A store that keeps no such
  // record answers false.
  virtual bool Issue(const std::string& /*id*/) { return false; }
};

// True for the 36-character text form of a UUID (8-4-4-4-12 hexadecimal
// digits, either case): the only session ids a cookie may carry.
bool IsSessionIdForm(const std::string& id);

class HttpSiteContext {
 public:
  virtual ~HttpSiteContext() = default;

  // The site's `encode` setting: the charset of the wire ("GBK", "UTF-8").
  virtual const std::string& Encode() const = 0;
  // Converts a text from `encode` to GBK / from GBK to `encode`. A text that
  // cannot be converted keeps its bytes; only a failing character is
  // replaced.
  virtual std::string ToGbk(const std::string& text) const = 0;
  virtual std::string FromGbk(const std::string& text) const = 0;

  // `session-name` (default "VXOXSESSID").
  virtual const std::string& SessionName() const = 0;
  // The site serves over TLS (`ssl`).
  virtual bool IsSsl() const = 0;

  // `upload`: whether file parts are written at all.
  virtual bool UploadEnabled() const = 0;
  // `upload-maxsize` in bytes; 0 = no limit.
  virtual uint64_t UploadMaxSize() const = 0;
  // Whether a lower-case extension without dot is in `upload-type`.
  virtual bool UploadTypeAllowed(const std::string& extension) const = 0;
  // The site's `temp` directory (absolute GBK path, no final "/").
  virtual std::string TempDirectory() const = 0;

  // The path the site is mounted at ("" for a site that is not a module).
  virtual std::string MountPath() const = 0;
  // MIME type of a path's extension; "" when unknown.
  virtual std::string GetMimeType(const std::string& path) const = 0;
  // "1.1" for every site.
  virtual std::string ProtocolVersion() const { return "1.1"; }
  // zlib level for gzip answers; -1 = zlib's default.
  virtual int GzipLevel() const { return -1; }
  // Writes a line to the site's error log; false when nothing was written
  // (the log is closed). The same operation as the site log's, so that a
  // site object can be both.
  virtual bool WriteError(const std::string& text) = 0;

  // A new session id (letters, digits and "-" only).
  virtual std::string NewSessionId() = 0;
  // The session store; null when the site keeps no sessions.
  virtual HttpSessionStore* Sessions() = 0;
};

// Largest non-multipart request body: 64 MiB, or `upload-maxsize` when that
// is set and larger.
uint64_t MaxRequestBody(const HttpSiteContext& site);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_SITE_CONTEXT_H_
