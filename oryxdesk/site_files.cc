/*
 * Finds the site that a path belongs to, and creates new sites from a template tree. Lookup
 * narrows the path to one configuration file, whose name settles the style and whose entries may
 * give the site's name; OpenSite packs the result for the page. Creation checks the target
 * directory, copies the template, then fills the placeholders in the copied configuration file.
 * Once copying has begun, a failure runs an undo based on the copy journal and on whether the
 * directory was there before.
 */
#include "oryxdesk/site_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "oryxdesk/desk_texts.h"
#include "oryxdesk/site_config_file.h"
#include "oryxdesk/template_copy.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace desk {
namespace {

// Messages.
const char kNoConfigInDir[] =
    "\xC4\xBF\xC2\xBC\xD6\xD0\xB2\xBB\xB4\xE6\xD4\xDA\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE";  // 目录中不存在网站配置文件
const char kSiteMissing[] = "\xC4\xFA\xD1\xA1\xD4\xF1\xB5\xC4\xCD\xF8\xD5\xBE\xB2\xBB\xB4\xE6\xD4\xDA";  // 您选择的网站不存在
const char kNoSiteConfig[] = "\xCE\xB4\xD5\xD2\xB5\xBD\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3\xD0\xC5\xCF\xA2";  // 未找到网站配置信息
const char kNoParent[] = "\xCD\xF8\xD5\xBE\xCB\xF9\xD4\xDA\xC4\xBF\xC2\xBC\xB2\xBB\xB4\xE6\xD4\xDA";  // 网站所在目录不存在
const char kCannotMakeDir[] = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCD\xF8\xD5\xBE\xC4\xBF\xC2\xBC";  // 无法创建网站目录
const char kSiteExists[] =
    "\xCD\xF8\xD5\xBE\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA3\xAC\xCE\xDE\xB7\xA8\xBC\xCC\xD0\xF8\xCC\xED\xBC\xD3"
    "\xA3\xA1";  // 网站已经存在，无法继续添加！
const char kCopyFailed[] = "\xD0\xB4\xC8\xEB\xCD\xF8\xD5\xBE\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";  // 写入网站文件失败
const char kConfigNotWritten[] = "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3";  // 无法写入网站配置
const char kCreated[] = "\xD0\xC2\xBD\xA8\xCD\xF8\xD5\xBE\xB3\xC9\xB9\xA6";  // 新建网站成功

const char kChineseNameKey[] = "\xCD\xF8\xD5\xBE\xC3\xFB\xB3\xC6";  // 网站名称
const char kEnglishNameKey[] = "website-name";
const char kTrue[] = "\xD5\xE6";   // 真
const char kFalse[] = "\xBC\xD9";  // 假

// The placeholders, in the order they are filled.
const char* const kPlaceholders[] = {"title", "port", "upload", "open_windows_log", "log_store_days", "moban_ext"};

const char* ConfigName(int style_index) { return style_index == 1 ? kEnglishConfigName : kChineseConfigName; }

// The first configuration file of the directory, "" when it holds none.
std::string FindConfigIn(const std::string& dir) {
  // Style 0 is tried first, so the Chinese file wins when a directory holds both.
  for (int style = 0; style < 2; ++style) {
    const std::string candidate = PathJoin(dir, ConfigName(style));
    if (PathIsFile(candidate)) return candidate;
  }
  return std::string();
}

SiteInfo NotFound(const char* message) {
  SiteInfo info;
  info.message = message;
  return info;
}

ScriptValue Failure(const std::string& message) { return MakeScriptResult(false, message, ScriptValue::Int(0)); }

}  // namespace

SiteInfo ReadSiteInfo(const std::string& path_in) {
  std::string path = path_in;
  ReplaceAll(path, "file://", "");
  // A file only serves to name its directory, so picking some other file beside the configuration
  // still finds the site.
  const std::string search = PathIsFile(path) ? PathGetParentPath(path) : path;
  std::string config;
  if (PathIsDir(search)) {
    config = FindConfigIn(search);
    const std::string parent = PathGetParentPath(search);
    if (config.empty() && !parent.empty()) config = FindConfigIn(parent);
    if (config.empty()) return NotFound(kNoConfigInDir);
  } else {
    // A path that leads to no directory is taken as the configuration file itself; the checks
    // below turn it down when it does not exist or has another name.
    config = path;
  }
  if (!PathFileExists(config)) return NotFound(kSiteMissing);
  const std::string file_name = PathGetFileName(config, true);
  SiteInfo info;
  if (file_name == kChineseConfigName) {
    info.style_index = 0;
  } else if (file_name == kEnglishConfigName) {
    info.style_index = 1;
  } else {
    return NotFound(kNoSiteConfig);
  }
  info.found = true;
  info.config_file = config;
  info.root = PathGetParentPath(config);
  for (const SiteConfigContentLine& entry : LoadSiteConfigEntries(config)) {
    if (entry.kind == SiteConfigContentLine::kEntry && (entry.key == kChineseNameKey || entry.key == kEnglishNameKey)) {
      info.name = entry.value;
      // The first name entry in either language ends the search, whatever the file's style. If its
      // value is empty, the directory's name is used instead.
      break;
    }
  }
  if (info.name.empty()) info.name = PathGetFileName(info.root, true);
  return info;
}

ScriptValue OpenSite(const std::string& path) {
  const SiteInfo info = ReadSiteInfo(path);
  ScriptValue result = ScriptValue::NewObject();
  result.Set("stat", ScriptValue::Bool(info.found));
  result.Set("message", AnsiText(info.message + " - " + path));
  if (info.found) {
    result.Set("file", AnsiText(info.config_file));
    result.Set("style", AnsiText(info.style_index == 1 ? kEnglishLanguage : kChineseLanguage));
    result.Set("root", AnsiText(info.root));
    result.Set("name", AnsiText(info.name));
    result.Set("config_file_name", AnsiText(ConfigName(info.style_index)));
  }
  return result;
}

ScriptValue CreateSite(const DeskApp& app, const ScriptValue& request) {
  const std::string dir = PathFormat(ValueToAnsi(request.Get("dir")));
  const bool english = IsEnglish(ValueToAnsi(request.Get("style")));
  const std::string template_dir = app.AppPath(english ? "template/english" : "template/chinese");
  const char* config_name = ConfigName(english ? 1 : 0);

  const std::string parent = PathGetParentPath(dir);
  if (!PathIsDirectory(parent)) return Failure(kNoParent + parent);
  // Remembered before mkdir, so that undo can tell a directory made by this call from one that was
  // already there.
  const bool existed = PathIsDirectory(dir);
  const std::string fs_dir = FsName(dir);
  if (!existed && ::mkdir(fs_dir.c_str(), 0777) != 0) return Failure(kCannotMakeDir);
  // Takes back what this call made: the copied files, then the directory.
  CopyJournal journal;
  // The files must go first, because rmdir removes only an empty directory.
  auto undo = [&] {
    journal.Undo();
    if (!existed) ::rmdir(fs_dir.c_str());
  };
  // A configuration file of either language blocks the new site, whichever style was asked for. No
  // undo is needed here: the directory existed and nothing has been copied yet.
  if (existed && (PathFileExists(PathJoin(dir, kChineseConfigName)) || PathFileExists(PathJoin(dir, kEnglishConfigName))))
    return Failure(kSiteExists);
  if (!CopyTreeWithoutReplacing(template_dir, dir, &journal)) {
    undo();
    return Failure(kCopyFailed);
  }

  const std::string config_path = PathJoin(dir, config_name);
  std::string text = ReadTextFileAs(config_path, "GBK");
  // The keys are filled one after another in the same text, so a value is searched again for the
  // keys that follow: a title of "{{port}}" ends up as the port. A member missing from the request
  // is undefined, and its placeholder becomes empty.
  for (const char* key : kPlaceholders) {
    const ScriptValue& member = request.Get(key);
    std::string value = ValueToAnsi(member);
    // ToText already gave "true" or "false", which an English site keeps; a Chinese site gets its
    // own words. Only real booleans change, so the text "true" stays as it is.
    if (member.IsBool() && !english) value = member.BoolValue() ? kTrue : kFalse;
    ReplaceAll(text, std::string("{{") + key + "}}", value);
  }
  if (!WriteStringFile(config_path, ConvertCharset(text, "GBK", "UTF-8"))) {
    undo();
    return Failure(kConfigNotWritten);
  }
  return MakeScriptResult(true, kCreated, AnsiText(config_path));
}

}  // namespace desk
}  // namespace oryx
