// The exported server family: how a site module builds and runs a site -
// create the site object, load its configuration, subscribe views, global
// functions and the initialisation function, mount other sites as
// modules, read and change settings, write to the site's logs, start and
// stop it - and the commands that turn the integer handles of module
// callbacks into object variables and build lists and maps from values.
//
// Argument 0 of a server method is the server's object cell. Every site
// object made here is a live object of type kHostObjHttpServer while it
// exists; an empty, stale or forged cell acts as the null server (false,
// 0, the empty text, no effect).
//
// References: Create gives 1, Clone and a successful LoadMod add 1,
// CloneTo makes a new site with 1; Release takes 1 and the last one stops
// the site, unmounts the modules mounted with LoadMod (each losing the
// mount's reference) and destroys the site; UnLoadMod takes the mount's
// reference. A module that leaves its parent writes into its own logs.
//
// Function arguments (views, global and initialisation functions) and
// integer handles are whole addresses in the record's value (a 32-bit
// integer record is zero-extended).
//
// Thread safety: the commands run on the module's thread and take no lock;
// subscribing, mounting and changing settings are refused or unsafe while
// the site serves, so modules do them before Start.
#ifndef ORYX_HTTP_SERVER_COMMANDS_H_
#define ORYX_HTTP_SERVER_COMMANDS_H_

#include <cstdint>
#include <string>

#include "oryxlib/config/site_handle.h"
#include "oryxlib/http/exports/request_commands.h"

// Lifetime. Create (cell): a new site, count 1, stored in the cell (what
// it held is not released). Clone (target, source): the source's site,
// count + 1; a null source leaves the target null. CloneTo -> object: a
// copy of the site (own logs, no transport, count 1). Release: count - 1;
// the last reference stops the site and destroys it; the cell is set to 0.
ORYX_HTTP_COMMAND(oryx_httpserverCreate);
ORYX_HTTP_COMMAND(oryx_httpserverClone);
ORYX_HTTP_COMMAND(oryx_httpserverCloneTo);
ORYX_HTTP_COMMAND(oryx_httpserverRelease);

// Init (root) -> bool: loads the site directory; false only for an empty
// root. Start ([variables map], [edit mode]) -> bool: the variables
// replace the site variables (cleared when absent), then the site starts
// (a running site restarts; a site never loaded is loaded from the current
// directory first, false when that fails); failures go to the site's error
// log. Stop ->
// bool: false when the site was not running.
ORYX_HTTP_COMMAND(oryx_httpserverInit);
ORYX_HTTP_COMMAND(oryx_httpserverStart);
ORYX_HTTP_COMMAND(oryx_httpserverStop);

// Subscriptions (take effect at the next start). SubscribeInitFunc
// (function). RegistPathFunc (function, path, [template path], [tags...])
// -> bool: false for an empty path; only text tags count.
// RegistGlobalFunc (function, [tags...]) -> bool. Unregist* (function) ->
// bool: true when it was subscribed.
ORYX_HTTP_COMMAND(oryx_httpserverSubscribeInitFunc);
ORYX_HTTP_COMMAND(oryx_httpserverRegistPathFunc);
ORYX_HTTP_COMMAND(oryx_httpserverRegistGlobalFunc);
ORYX_HTTP_COMMAND(oryx_httpserverUnregistPathFunc);
ORYX_HTTP_COMMAND(oryx_httpserverUnregistGlobalFunc);

// Modules. LoadMod (module server, name, [mount path]) -> bool: false for an
// empty or taken name or a server mounted already; the module's count
// rises by 1. UnLoadMod (name) -> bool: the module detached, its count
// falls by 1 (destroyed at 0).
ORYX_HTTP_COMMAND(oryx_httpserverLoadMod);
ORYX_HTTP_COMMAND(oryx_httpserverUnLoadMod);

// Settings. GetConfigValue (key) -> text. GetConfigToString -> text.
// SetConfig (key, value) -> bool (false for an empty key; typed settings
// change at UpdateConfig). UpdateConfig -> true.
ORYX_HTTP_COMMAND(oryx_httpserverGetConfigValue);
ORYX_HTTP_COMMAND(oryx_httpserverGetConfigToString);
ORYX_HTTP_COMMAND(oryx_httpserverSetConfig);
ORYX_HTTP_COMMAND(oryx_httpserverUpdateConfig);

// Site paths by kind: 0 root, 1 temp, 2 web, 3 conf, 4 tpl, 5 module,
// 6 log. GetDirPath (kind) -> text ("/" for another kind). GetFilePath
// (kind, relative) -> text (the relative path itself, "/" when empty, for
// another kind). MoveFile (source, kind, relative, [path variable by
// reference]) -> bool: false for a missing source or a failed rename; on
// success the variable receives the target path.
ORYX_HTTP_COMMAND(oryx_httpserverGetDirPath);
ORYX_HTTP_COMMAND(oryx_httpserverGetFilePath);
ORYX_HTTP_COMMAND(oryx_httpserverMoveFile);

// Members. GetObjectMapping / GetValidate -> object: a new cell holding the
// site's own object-mapping centre / validator (the site keeps them; the
// validator's cell holds a reference that oryx_vvaRelease gives back).
// GetThreadCount -> int32: running workers of the top site's transport.
// IsEditMode -> bool. SetEditMode (flag) -> bool: only a top site with a
// template editor of its own changes. IsModuleServer -> bool.
ORYX_HTTP_COMMAND(oryx_httpserverGetObjectMapping);
ORYX_HTTP_COMMAND(oryx_httpserverGetValidate);
ORYX_HTTP_COMMAND(oryx_httpserverGetThreadCount);
ORYX_HTTP_COMMAND(oryx_httpserverIsEditMode);
ORYX_HTTP_COMMAND(oryx_httpserverSetEditMode);
ORYX_HTTP_COMMAND(oryx_httpserverIsModuleServer);

// GetPointAddr -> int64: the server's address, the value that
// GetVHTTPServer accepts and initialisation functions receive; 0 for an
// empty, stale or forged cell.
ORYX_HTTP_COMMAND(oryx_httpserverGetPointAddr);

// Logs: "[用户] " + text as a general (info) or error line.
ORYX_HTTP_COMMAND(oryx_httpserverWriteLog);
ORYX_HTTP_COMMAND(oryx_httpserverWriteErrorLog);

// No operations; the result record is not written.
ORYX_HTTP_COMMAND(oryx_httpserverhs12);
ORYX_HTTP_COMMAND(oryx_httpserverhs13);
ORYX_HTTP_COMMAND(oryx_httpserverhs14);

// Integer handles to object variables. GetVHTTPServer (handle) -> object: a
// new cell holding the handle (nothing written for 0).
// GetVHTTPServerObjects (request, response, [request variable],
// [response variable]) -> bool: each present variable (by reference: the
// record's value is the variable's address) gets a new cell holding its
// handle, its old cell freed; false, nothing changed, for a request
// variable with a request handle of 0.
ORYX_HTTP_COMMAND(oryx_gserverGetVHTTPServer);
ORYX_HTTP_COMMAND(oryx_gserverGetVHTTPServerObjects);

// New module lists and maps from values. CreateStoreList (values...) ->
// object (VList): every storable argument appended (containers deep-copied).
// CreateStoreMap (key, value, ...) -> object (VMap): pairs whose key is a
// text and whose value is storable; other pairs and a trailing key add
// nothing; a repeated key keeps its last value.
ORYX_HTTP_COMMAND(oryx_globalCreateStoreList);
ORYX_HTTP_COMMAND(oryx_globalCreateStoreMap);

namespace oryx {
namespace http_server {

class ZNHttpServer;

// The directory of a site path kind (0 to 6) joined with `relative` ("/"
// when empty) into *out; true. Another kind: *out = relative, false.
bool ResolveSitePath(const VHTTPServerConfig& site, int32_t kind, const std::string& relative,
                     std::string* out);

namespace detail {
// The live site in argument i's cell; null otherwise.
ZNHttpServer* ServerArg(int32_t argc, const HostArg* args, int32_t i);
}  // namespace detail

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_SERVER_COMMANDS_H_
