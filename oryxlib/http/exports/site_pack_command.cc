/*
 * Exported commands that pack a site directory into bytes, unpack such bytes, load a site object
 * from a pack and read single site files. Arguments are tested with HasArg before use, and a
 * missing or empty one ends in no result or false. The two global commands can send a failure
 * reason to the debugger output; the server methods find their site with ServerArg and tell of
 * failure through the result alone. Both file readers go through ReadArgFile, which clears the
 * result record before anything can fail.
 */
#include "oryxlib/http/exports/site_pack_command.h"

#include <string>

#include "oryxlib/config/log_environment.h"
#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/command.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/helper/site_pack.h"
#include "oryxlib/helper/site_pack_source.h"
#include "oryxlib/http/exports/server_commands.h"
#include "oryxlib/http/site/site_server.h"

namespace {

// "配置.conf"
const char kChineseConfig[] = "\xC5\xE4\xD6\xC3.conf";
// "www-pack.conf"
const char kPackSettingsFile[] = "www-pack.conf";

// Keeps PackSite from loading and packing a directory that is not a site. One of the two names
// directly under the root is enough.
bool HasSiteConfig(const std::string& root) {
  return oryx::PathIsFile(oryx::PathJoin(root, kChineseConfig)) || oryx::PathIsFile(oryx::PathJoin(root, "config.conf"));
}

// A global command has no site log: its reasons go to the debugger output.
void Report(const std::string& command, const std::string& reason) {
  oryx::SystemDebugOutput()(command + ": " + reason);
}

// Copies the record's bytes with their explicit length, so zero bytes inside a pack survive. A
// record without bytes gives an empty string.
std::string BytesArg(const oryx::HostArg& a) {
  int32_t length = 0;
  const unsigned char* p = oryx::ArgBytes(a, &length);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length)) : std::string();
}

}  // namespace

ORYX_EXPORT void oryx_globalhelperPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  // The old block is released before its pointer is overwritten. The null pointer then stands
  // until the pack is complete, so each early return below means "no result".
  oryx::FreeResultBlock(result);
  oryx::SetPtrResult(result, nullptr);
  const std::string root = oryx::HasArg(argc, args, 0) ? oryx::ArgText(args[0]) : "";
  if (root.empty() || !HasSiteConfig(root)) return;
  oryx::http_server::VHTTPServerConfig site;
  if (!site.Load(root.c_str(), nullptr, false)) return;
  const oryx::http_server::VHTTPServerSettings& t = site.typed();
  oryx::SitePackInput in;
  in.root = oryx::PathFormat(root);
  // These directories come from the loaded configuration and not from fixed names, so Load has to
  // succeed before the input can be filled.
  in.skip_dirs = {t.temp_dir, t.log_dir, t.module_dir};
  oryx::ReadPackSettings(oryx::PathJoin(t.conf_dir, kPackSettingsFile), &in.settings);
  std::string pack, error;
  if (!oryx::BuildSitePack(in, &pack, &error)) {
    Report("PackSite", error);
    return;
  }
  oryx::SetPtrResult(result, oryx::MakeHostBytes(pack.data(), static_cast<int64_t>(pack.size())));
}

ORYX_EXPORT void oryx_globalhelperUnPackSite(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  const std::string pack = oryx::HasArg(argc, args, 0) ? BytesArg(args[0]) : std::string();
  const std::string given = oryx::HasArg(argc, args, 1) ? oryx::ArgText(args[1]) : "";
  // An empty path stays empty instead of being made absolute, so the test below can still tell
  // that no target was given.
  const std::string target = given.empty() ? given : oryx::PathMakeAbsolute(given);
  // Set beforehand because an empty target skips UnpackSite, and Report would then have no reason
  // to print.
  std::string error = "site pack: no target directory";
  const bool ok = !target.empty() && oryx::UnpackSite(pack.data(), pack.size(), target, &error);
  if (!ok) Report("UnPackSite", error);
  oryx::SetBoolResult(result, ok);
}

ORYX_EXPORT void oryx_httpserverInitFromWebPack(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  oryx::http_server::ZNHttpServer* site = oryx::http_server::detail::ServerArg(argc, args, 0);
  const std::string given = oryx::HasArg(argc, args, 2) ? oryx::ArgText(args[2]) : "";
  if (site == nullptr || given.empty() || !oryx::HasArg(argc, args, 1)) {
    oryx::SetBoolResult(result, false);
    return;
  }
  const std::string dir = oryx::PathMakeAbsolute(given);
  bool ok = false;
  // The record type picks the form of the pack: a bytes record is the pack itself and goes in with
  // an empty path, anything else is read as a path and goes in with null bytes. The presence of
  // argument 1 was checked above, so its type can be read here.
  if (args[1].type == oryx::kHostBytes) {
    const std::string bytes = BytesArg(args[1]);
    ok = site->LoadFromPack(std::string(), &bytes, dir);
  } else {
    const std::string path = oryx::ArgText(args[1]);
    ok = site->LoadFromPack(path.empty() ? path : oryx::PathMakeAbsolute(path), nullptr, dir);
  }
  oryx::SetBoolResult(result, ok);
}

namespace {

// The site of argument 0 and the bytes of the file argument 1 names; null
// when there is no such site or file.
oryx::http_server::ZNHttpServer* ReadArgFile(oryx::HostArg* result, int32_t argc, oryx::HostArg* args,
                                             std::string* bytes) {
  oryx::FreeResultBlock(result);
  oryx::SetPtrResult(result, nullptr);
  oryx::http_server::ZNHttpServer* site = oryx::http_server::detail::ServerArg(argc, args, 0);
  if (site == nullptr || !oryx::HasArg(argc, args, 1) || !site->ReadSiteFile(oryx::ArgText(args[1]), bytes)) {
    return nullptr;
  }
  // The site is returned instead of a bool because ReadStringFile needs its charset; ReadFile only
  // tests it for null.
  return site;
}

}  // namespace

ORYX_EXPORT void oryx_httpserverReadFile(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  std::string bytes;
  if (!ReadArgFile(result, argc, args, &bytes)) return;
  oryx::SetPtrResult(result, oryx::MakeHostBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
}

ORYX_EXPORT void oryx_httpserverReadStringFile(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  std::string bytes;
  const oryx::http_server::ZNHttpServer* site = ReadArgFile(result, argc, args, &bytes);
  if (site == nullptr) return;
  // Only this reader converts to the site's charset; ReadFile hands on the bytes unchanged.
  oryx::SetPtrResult(result, oryx::MakeHostText(oryx::ConvertToCharset(bytes, site->Encode())));
}
