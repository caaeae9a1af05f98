// The two kinds of site files the page edits besides the configuration:
// the page-cache settings ("缓存设置.json" / "cache-config.json", a JSON
// text the page composes and reads) and the object-mapping model files
// (one "<model>.conf" per model in the folder "对象映射" /
// "object_mapping"). The page names the site with setup_website first
// (DeskPage); the writing functions work in that site's root, the reading
// ones take their directory. Texts move whole: the native side neither
// parses nor checks them.
//
// Thread safety: no shared state beyond the DeskPage passed in; the
// window calls from its own thread only.
#ifndef ORYX_ORYXDESK_SITE_DATA_FILES_H_
#define ORYX_ORYXDESK_SITE_DATA_FILES_H_

#include <string>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

// The page-cache settings file name for a language ("英文": English).
std::string CacheSettingsFileName(const std::string& language_gbk);
// The object-mapping folder name for a language.
std::string MappingFolderName(const std::string& language_gbk);

// get_cache_config: the settings file of `directory` for `language_gbk`,
// read as text; "" when missing.
ScriptValue GetCacheConfig(const std::string& directory, const std::string& language_gbk);

// save_cache_setting: writes `text_gbk` as it is to the settings file of
// the page's site root and language, replacing it whole. False before
// setup_website gave a site root, or when the file cannot be written (a
// missing directory is not created).
bool SaveCacheSetting(const DeskPage& page, const std::string& text_gbk);

// save_mapping_files: `request`'s "files" array lists the complete set of
// model files, each {"name", "lines"}: "<name>.conf" gets the text of
// "lines". The folder is made when missing (one level). Every new file is
// written aside first; only when all were written do they replace the
// folder's files, and every other file directly in the folder (whatever
// its name) is removed; sub-directories stay. False, with nothing
// changed, before setup_website gave a site root, for a name holding "/",
// "\", a zero character or "..", when a new file's place is taken by a
// directory, or when a write fails.
bool SaveMappingFiles(const DeskPage& page, const ScriptValue& request);

// get_object_mapping: the models of the folder `directory` as
// MakeScriptResult(true, "获取成功", [models]) (sorted by model name), or
// (false, "未找到映射文件", the folder in PathFormat form) when the folder
// is missing or yields no model. A model is {"source_name", "name",
// "nickname" (its table), "datas": [{"name", "nickname" (the column),
// "otype", "id"}]}, "datas" undefined for a model without fields.
ScriptValue GetObjectMapping(const std::string& directory);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SITE_DATA_FILES_H_
