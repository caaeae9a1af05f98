// Creating a site from a template beside the program, and finding the site
// that a directory, a file or a "file://" address belongs to.
//
// A template ("template/chinese" with "配置.conf", "template/english" with
// "config.conf") is a directory tree copied whole into the new site's
// directory; its configuration file holds the placeholders {{title}},
// {{port}}, {{upload}}, {{open_windows_log}}, {{log_store_days}} and
// {{moban_ext}}, filled in that order from the page's values. The new
// configuration file is written in UTF-8 without a byte-order mark.
//
// Thread safety: no shared state; any thread (the window calls from its
// own thread only).
#ifndef ORYX_ORYXDESK_SITE_FILES_H_
#define ORYX_ORYXDESK_SITE_FILES_H_

#include <string>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_value.h"

namespace oryx {
namespace desk {

// What ReadSiteInfo finds (GBK texts).
struct SiteInfo {
  bool found = false;
  int style_index = 0;      // 0 "配置.conf" (Chinese keys), 1 "config.conf"
  std::string message;      // empty when found
  std::string config_file;  // the configuration file's path
  std::string root;         // its directory, ending in "/"
  std::string name;         // "网站名称" / "website-name", else the root's last segment
};

// The site of `path`: every "file://" is removed; a file stands for its
// directory; a directory holding "配置.conf" or "config.conf" (in that
// order), else its parent holding one, gives the site; a path that is no
// directory must itself be a configuration file of one of those names.
// Not found, with its message: "目录中不存在网站配置文件" (no
// configuration in the directory or its parent), "您选择的网站不存在" (the
// path does not exist), "未找到网站配置信息" (a file of another name).
SiteInfo ReadSiteInfo(const std::string& path);

// open_site: {"stat", "message": message + " - " + path} and, when found,
// "file", "style" ("中文" / "英文"), "root", "name", "config_file_name".
ScriptValue OpenSite(const std::string& path);

// create_site: the object's "dir" and "style" (the site is English when
// the style is "英文") and the six placeholder values. Makes the directory
// when missing (its parent must exist), refuses a directory that already
// holds a configuration file, copies the template without replacing any
// file that is there (a file of the same name fails the copy), fills the
// placeholders (a boolean is "真" / "假" in a Chinese site) and writes the
// configuration. Result: MakeScriptResult(true, "新建网站成功", the
// configuration path), or (false, the reason, 0); a failure removes what
// this call created and nothing else.
ScriptValue CreateSite(const DeskApp& app, const ScriptValue& request);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_SITE_FILES_H_
