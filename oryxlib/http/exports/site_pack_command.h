// The site packer's command: PackSite(site root) -> the site pack's bytes
// (oryxlib/helper/site_pack.h), or no result when the root holds no site
// configuration ("配置.conf" or "config.conf") or a file cannot be read.
// The site's configuration gives its temporary, log and module directories
// (never packed) and its configuration directory, whose "www-pack.conf"
// says what the pack leaves out and releases.
#ifndef ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_
#define ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

ORYX_EXPORT void oryx_globalhelperPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);

#endif  // ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_
