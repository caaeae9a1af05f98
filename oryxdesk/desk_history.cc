/*
 * Serves the page's history through the DeskApp's cache, where an empty string means "not loaded
 * yet", and lists running sites by reading each registered project's site information.
 */
#include "oryxdesk/desk_history.h"

#include "oryxdesk/site_files.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"

namespace oryx {
namespace desk {
namespace {

constexpr char kHistoryFile[] = "config/history.dat";

}  // namespace

ScriptValue AppPath(const DeskApp& app) { return AnsiText(app.app_directory()); }

ScriptValue LoadHistory(DeskApp& app) {
  std::string& cache = app.history_cache();
  if (cache.empty()) {
    cache = ReadTextFileAs(app.AppPath(kHistoryFile), "GBK");
    // The "[]" also fills the cache, so a missing file is not looked for again on the next call.
    if (cache.empty()) cache = "[]";
  }
  return AnsiText(cache);
}

ScriptValue SaveHistory(DeskApp& app, const std::string& text_gbk) {
  // The cache is set first, so LoadHistory gives the new text even when the write fails.
  app.history_cache() = text_gbk;
  WriteStringFile(app.AppPath(kHistoryFile), text_gbk);
  return ScriptValue::Null();
}

ScriptValue GetRunningList(DeskApp& app) {
  ScriptValue list = ScriptValue::NewArray();
  for (const std::string& project : app.centre().ListProjects("server")) {
    const SiteInfo site = ReadSiteInfo(project);
    if (!site.found) continue;
    ScriptValue item = ScriptValue::NewObject();
    item.Set("name", AnsiText(site.name));
    item.Set("path", AnsiText(site.root));
    list.Append(std::move(item));
  }
  return list;
}

}  // namespace desk
}  // namespace oryx
