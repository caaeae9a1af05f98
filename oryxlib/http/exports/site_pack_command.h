// The site-pack commands.
//
// PackSite(site root) -> the site pack's bytes (oryxlib/helper/site_pack.h),
// or no result when the root holds no site configuration ("配置.conf" or
// "config.conf"), a file cannot be read or a name cannot be packed (the
// reason goes to the debugger output). The site's configuration gives its
// temporary, log and module directories (never packed) and its
// configuration directory, whose "www-pack.conf" says what the pack leaves
// out and releases.
//
// UnPackSite(pack bytes, target directory) -> bool: every entry written
// below the target; false, nothing written and the reason in the debugger
// output, for a pack that does not parse or an entry that would pass
// through a link.
//
// Server methods (argument 0: the server's cell):
// InitFromWebPack(pack file path or pack bytes, site directory) -> bool:
// the site is loaded from the pack laid over the directory
// (ZNHttpServer::LoadFromPack). ReadFile(relative path) -> the file's
// bytes, ReadStringFile(relative path) -> its text in the site charset,
// from disk or from the pack; no result outside the site root or for a
// missing file.
#ifndef ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_
#define ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

ORYX_EXPORT void oryx_globalhelperPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_globalhelperUnPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_httpserverInitFromWebPack(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_httpserverReadFile(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);
ORYX_EXPORT void oryx_httpserverReadStringFile(oryx::HostArg* result, int32_t argc, oryx::HostArg* args);

#endif  // ORYX_HTTP_EXPORTS_SITE_PACK_COMMAND_H_
