// A site as the layers below the site server see it when a module hands
// one over. A site object's handle - the value of its object cell and its
// entry in the registry of live objects - is the address of its settings
// part (VHTTPServerConfig), registered under kHostObjHttpServer for as
// long as the site lives. Pools, query handles and the other objects that
// log to a site keep that pointer, use its VServerLog side, and ask
// IsLiveSite before each use, since the module may release the site first.
//
// Thread safety: IsLiveSite may be called from any thread; it says only
// that the site was live at the moment of the call.
#ifndef ORYX_CONFIG_SITE_HANDLE_H_
#define ORYX_CONFIG_SITE_HANDLE_H_

#include <cstdint>

#include "oryxlib/core/live_objects.h"

namespace oryx {
namespace http_server {

class VHTTPServerConfig;

// Library type number of a site object handed to modules.
constexpr uint32_t kHostObjHttpServer = 0x7101;

// The settings of the site behind a handle taken from a live-object check
// of type kHostObjHttpServer (null stays null).
inline VHTTPServerConfig* SiteOfHandle(void* handle) { return static_cast<VHTTPServerConfig*>(handle); }

// Whether `site` is a live site object (false for null).
inline bool IsLiveSite(const VHTTPServerConfig* site) {
  return site != nullptr && IsLiveObject(site, kHostObjHttpServer);
}

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_HANDLE_H_
