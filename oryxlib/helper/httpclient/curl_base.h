// ZNCurlBase: the owner of one libcurl easy handle, and CurlCodeText, the
// fixed texts of libcurl's result codes.
//
// libcurl's global state is set up once when the engine loads (a static
// initialiser of this unit), before any thread can make a handle.
//
// Thread safety: one object is used by one thread at a time; CurlCodeText
// may run on any thread.
#ifndef ORYX_HELPER_HTTPCLIENT_CURL_BASE_H_
#define ORYX_HELPER_HTTPCLIENT_CURL_BASE_H_

#include <curl/curl.h>

#include <string>

namespace oryx {

class ZNCurlBase {
 public:
  ZNCurlBase() = default;
  ZNCurlBase(const ZNCurlBase&) = delete;
  ZNCurlBase& operator=(const ZNCurlBase&) = delete;
  // Cleans up a live handle.
  virtual ~ZNCurlBase();

  // Makes a new easy handle (CURLOPT_NOSIGNAL 1) unless one is live.
  // False when a handle was live already (nothing changes), true
  // otherwise, also when curl_easy_init failed: the handle then stays
  // null, is not marked live, and the options and the transfer fail
  // through libcurl's result codes.
  bool InitHandle();

  // Cleans up the live handle; afterwards there is none.
  void CleanupHandle();

  CURL* handle() const { return handle_; }
  bool initialized() const { return initialized_; }

 protected:
  CURL* handle_ = nullptr;
  bool initialized_ = false;
};

// The text of a libcurl result code: codes 0 to 91 have their fixed
// texts ("OK", "Couldn't resolve host", "Operation timedout", ...); any
// other code, negative ones too, gives "UNKNOW".
std::string CurlCodeText(int code);

}  // namespace oryx

#endif  // ORYX_HELPER_HTTPCLIENT_CURL_BASE_H_
