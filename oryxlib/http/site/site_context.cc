/*
 * Derives the request body cap from the upload limit: 0 or 10 MiB gives 64 MiB, 100 MiB stays.
 */
#include "oryxlib/http/site/site_context.h"

namespace oryx {
namespace http_server {

uint64_t MaxRequestBody(const HttpSiteContext& site) {
  constexpr uint64_t kDefault = 64ull * 1024 * 1024;
  const uint64_t configured = site.UploadMaxSize();
  return configured > kDefault ? configured : kDefault;
}

}  // namespace http_server
}  // namespace oryx
