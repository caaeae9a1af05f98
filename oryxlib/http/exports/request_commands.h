// The exported request family: how view functions and global handlers read
// the request they handle. Argument 0 is the request's object cell, made
// from the integer handle the view received (oryx_gserverGetVHTTPServerObjects).
//
// The engine owns every request: Create and Release only set the cell to 0
// and Clone copies the address; nothing counts references or frees the
// request. A handle must not be used after the view that received it has
// returned. An empty, stale or forged cell acts as the null request: false,
// 0, the empty (null) text, or the new empty object the command names.
//
// Objects handed out: the parameter, cookie and attribute maps and the
// matched view's tag list are the request's (or the registry's) own,
// shared, so releasing the handle frees nothing; the upload copies and the
// empty map or list given for a missing one are new and belong to the
// receiving module variable.
//
// The handling site is the request's site: the top site for its own views,
// the mounted module for a request routed into it. Commands that need the
// site's settings give the empty result when the request's site is not a
// site configuration.
//
// Thread safety: a request is used on one worker thread at a time; the
// commands take no lock.
#ifndef ORYX_HTTP_REQUEST_COMMANDS_H_
#define ORYX_HTTP_REQUEST_COMMANDS_H_

#include <cstdint>
#include <string>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_HTTP_COMMAND(name) \
  ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Lifetime: the cell (argument 0) set to 0; Clone: target cell, source cell.
ORYX_HTTP_COMMAND(oryx_httprequestCreate);
ORYX_HTTP_COMMAND(oryx_httprequestRelease);
ORYX_HTTP_COMMAND(oryx_httprequestClone);

// Request line and headers -> text. GetPath ([whole, default true]): the
// decoded target (relative to the mount path inside a module), with "?"
// and the query when whole, else the path alone. GetHTTPType: "https" on a
// site with ssl on, else "http". GetHeader (name): matched without regard
// to case.
ORYX_HTTP_COMMAND(oryx_httprequestGetMethod);
ORYX_HTTP_COMMAND(oryx_httprequestGetVersion);
ORYX_HTTP_COMMAND(oryx_httprequestGetPath);
ORYX_HTTP_COMMAND(oryx_httprequestGetHTTPType);
ORYX_HTTP_COMMAND(oryx_httprequestGetHeader);

// Parameters and cookies. GetParam (name) -> text: a repeated name gives its
// last value. GetParams / GetCookies / Attrs -> object (VMap): the
// request's own shared map (a new empty map when it has none).
ORYX_HTTP_COMMAND(oryx_httprequestGetParam);
ORYX_HTTP_COMMAND(oryx_httprequestGetParams);
ORYX_HTTP_COMMAND(oryx_httprequestGetCookies);
ORYX_HTTP_COMMAND(oryx_httprequestAttrs);

// Uploads. GetAllFiles -> object (VList of deep copies of the upload
// records). GetUploadFileData (field) -> object (VMap, a deep copy; empty
// when the field has none). GetUploadFilePath (field) -> text ("file").
ORYX_HTTP_COMMAND(oryx_httprequestGetAllFiles);
ORYX_HTTP_COMMAND(oryx_httprequestGetUploadFileData);
ORYX_HTTP_COMMAND(oryx_httprequestGetUploadFilePath);

// Client address -> text; port -> int32.
ORYX_HTTP_COMMAND(oryx_httprequestGetUserAddress);
ORYX_HTTP_COMMAND(oryx_httprequestGetUserPort);

// The matched view's tags: GetTagsList -> object (VList, shared and
// read-only; a new empty list when no view matched); ContainsTag (tag) ->
// bool, exact comparison.
ORYX_HTTP_COMMAND(oryx_httprequestGetTagsList);
ORYX_HTTP_COMMAND(oryx_httprequestContainsTag);

// The handling site's settings: GetConfigValue (key) -> text;
// GetConfigToString -> text ("[key] value" lines joined by CR LF).
ORYX_HTTP_COMMAND(oryx_httprequestGetConfigValue);
ORYX_HTTP_COMMAND(oryx_httprequestGetConfigToString);

// Session. GetSession -> the session id text. GetSessionValue (key) ->
// text, loading the session on first use. SetSessionValue (key, [value])
// -> bool: false, nothing changed, without a site, a session id or a key;
// an absent value stores the empty text. ClearSessionValues -> bool (false
// without a site or session id). A changed session is saved once when the
// view has finished.
ORYX_HTTP_COMMAND(oryx_httprequestGetSession);
ORYX_HTTP_COMMAND(oryx_httprequestGetSessionValue);
ORYX_HTTP_COMMAND(oryx_requestSetSessionValue);
ORYX_HTTP_COMMAND(oryx_requestClearSessionValues);

// No operation; the result record is not written.
ORYX_HTTP_COMMAND(oryx_httprequestSetStatus);

// GetPostData -> byte array: the body bytes not yet read, consumed (a
// second call gives the empty array). GetServletPath -> text: the handling
// site's mount path ("" for a top site and a module at "/").
// GetObjectMapping -> object: a new cell holding the site's object-mapping
// centre (the site's). GetThreadID ([worker index]) -> int32: with true the
// calling worker's number in the top site's thread map (0 when absent), else
// the operating system's thread id. URLDecode / URLEncode (text) -> text in
// the handling site's charset.
ORYX_HTTP_COMMAND(oryx_requestGetPostData);
ORYX_HTTP_COMMAND(oryx_requestGetServletPath);
ORYX_HTTP_COMMAND(oryx_requestGetObjectMapping);
ORYX_HTTP_COMMAND(oryx_requestGetThreadID);
ORYX_HTTP_COMMAND(oryx_requestURLDecode);
ORYX_HTTP_COMMAND(oryx_requestURLEncode);

namespace oryx {
class VList;
namespace http_server {

class IZNHTTPRequest;
class IZNHTTPResponse;
class HttpSiteContext;
class VHTTPServerConfig;

namespace detail {

// The live object of library type `type` in argument i's cell; null for a
// missing argument, a record that is no object record, an empty cell, or
// an object that is not live with that type.
void* LiveObjectArg(int32_t argc, const HostArg* args, int32_t i, uint32_t type);

// The live request (response) in argument i's cell; null for a missing
// argument, an empty cell or a cell whose object is not a live request
// (response).
IZNHTTPRequest* RequestArg(int32_t argc, const HostArg* args, int32_t i);
IZNHTTPResponse* ResponseArg(int32_t argc, const HostArg* args, int32_t i);

// The site configuration behind a request's or response's site; null when
// the site is none or is not a site configuration.
VHTTPServerConfig* SiteConfigOf(HttpSiteContext* site);

// Text argument i ("" when missing or null).
std::string TextArg(int32_t argc, const HostArg* args, int32_t i);

// Returns a block standing in the result to the runtime, then writes a new
// host text (null for the empty text).
void PutText(HostArg* r, const std::string& text);

// The tag list of the view that matched the request (the registry's shared
// list); null when no view matched or the view has no tags.
VList* MatchedViewTags(const IZNHTTPRequest& request);

// The worker number of OS thread `tid` in the thread map of the top site of
// the site behind `site` (a mounted module's views run on its top site's
// workers); 0 when there is no site object or the thread is not in it.
int32_t WorkerNumberOf(HttpSiteContext* site, uint32_t tid);

// The object cell of argument i; null for a missing argument, a record that
// is no object record, or a null cell.
HostCell* CellArg(int32_t argc, HostArg* args, int32_t i);

// Sets the object cell of argument i to 0 (Create and Release of the
// request and response families); a missing argument or a null cell is
// ignored.
void ClearCellArg(int32_t argc, HostArg* args, int32_t i);
// Copies the address in argument 1's cell into argument 0's cell (an
// empty source gives an empty target).
void CopyCellArg(int32_t argc, HostArg* args);

}  // namespace detail
}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_REQUEST_COMMANDS_H_
