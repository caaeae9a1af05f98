/*
 * Keeps a site's pack choices as sets of relative paths and extensions, and answers the window's
 * questions about a path from them. Opening a site fills the sets from its JSON settings, or from
 * defaults when there are none; saving turns them back into lists inside the same document.
 * Packing saves first and then lets the engine build the pack from the site root. The path
 * questions depend on the root, so they find nothing before a site is open.
 */
#include "tools/sitepack/pack_settings.h"

#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx::sitepack {
namespace {

using tools::CoreList;
using tools::CoreMap;

const char kSettingsFile[] = "www-pack.conf";
// With "oxpack" in the default, a pack written to the root earlier counts as excluded by its
// extension.
const char kDefaultFilter[] = "e;exe;log;bak;oxpack";
// "\r\n警告：网站配置含有非空的 ssl-password，得到网站包的人都能读出它。"
const char kPasswordWarning[] =
    "\r\n\xBE\xAF\xB8\xE6\xA3\xBA\xCD\xF8\xD5\xBE\xC5\xE4\xD6\xC3\xBA\xAC\xD3\xD0\xB7\xC7\xBF\xD5\xB5\xC4" " ssl-password" "\xA3\xAC\xB5\xC3\xB5\xBD\xCD\xF8\xD5\xBE\xB0\xFC\xB5\xC4\xC8\xCB\xB6\xBC\xC4\xDC\xB6\xC1\xB3\xF6\xCB\xFC\xA1\xA3";

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool EndsWithConf(const std::string& path) {
  return path.size() >= 5 && Lower(path.substr(path.size() - 5)) == ".conf";
}

bool HasSiteConfig(const std::string& root) {
  // "配置.conf" or "config.conf"
  return tools::CorePathIsFile(tools::CorePathJoin(root, "\xC5\xE4\xD6\xC3.conf")) ||
         tools::CorePathIsFile(tools::CorePathJoin(root, "config.conf"));
}

}  // namespace

// With the root "/www/a/", "/www/a/js/x.js" gives "js/x.js". The root itself gives "", and so does
// "/www/a" without its slash, being shorter than the root. A trailing slash of the path is kept.
std::string PackSettings::SiteRelativePath(const std::string& path) const {
  if (site_root_.empty() || path.size() < site_root_.size() || path.compare(0, site_root_.size(), site_root_) != 0) {
    return std::string();
  }
  return path.substr(site_root_.size());
}

bool PackSettings::IsExcludedPath(std::string path) {
  // The sets hold directories without their slash, so "img/" has to be looked up as "img".
  if (!path.empty() && path.back() == '/') path.pop_back();
  const std::string rel = SiteRelativePath(path);
  if (rel.empty()) return false;
  // Climbs one directory at a time until the relative path has no slash: "img/old/a.png" asks for
  // "img/old", then "img". One excluded directory thus covers everything below it without entries
  // of its own.
  if (rel.find('/') != std::string::npos && IsExcludedPath(tools::CorePathParent(path))) return true;
  if (excluded_dirs_.Exists(rel) || excluded_files_.Exists(rel)) return true;
  // The extension test applies to directories too: with "bak" excluded, a directory "site.bak" is
  // out, and through the climb above so is its content.
  const std::string ext = tools::CorePathExt(path, true);
  return !ext.empty() && excluded_exts_.Exists(ext);
}

// Exclusion outranks release. The release entry stays in its set, so it counts again once the
// exclusion is lifted.
bool PackSettings::IsReleasedFile(const std::string& path) {
  if (IsExcludedPath(path)) return false;
  const std::string rel = SiteRelativePath(path);
  return !rel.empty() && released_files_.Exists(rel);
}

bool PackSettings::IsSecretFile(const std::string& path) {
  const std::string rel = SiteRelativePath(path);
  return !rel.empty() && secret_files_.Exists(rel);
}

// OpenSite stores these directories with a trailing slash, so the path needs one to match.
bool PackSettings::IsHiddenDirectory(const std::string& path) { return hidden_dirs_.Exists(WithSlash(path)); }

void PackSettings::ParseExtensionFilter() {
  excluded_exts_.Clear();
  for (std::string part : Split(Lower(filter_text_), ";")) {
    // "*.log" becomes "log". For "*." or an empty part the search gives npos, which erases the
    // whole part, and the next test drops it.
    part.erase(0, part.find_first_not_of("*."));
    if (!part.empty()) excluded_exts_.SetTrue(part);
  }
  if (on_filter_parsed) on_filter_parsed();
}

void PackSettings::OnFilterEdited(const std::string& text) {
  filter_text_ = Lower(text);
  ParseExtensionFilter();
}

void PackSettings::KeysAsList(CoreMap& set, CoreList* list) {
  list->Clear();
  for (const std::string& k : set.Keys()) list->Append(k);
}

// The members are added to what the set already holds, and a missing outer map or inner list adds
// nothing. Engine lists count from 1.
void PackSettings::ReadJsonListIntoSet(const char* outer, const char* inner, CoreMap& set) {
  CoreMap member;
  CoreList list;
  if (!document_.GetMap(outer, &member) || !member.GetList(inner, &list)) return;
  const int32_t n = list.Count();
  for (int32_t i = 1; i <= n; ++i) set.SetTrue(list.GetString(i));
}

bool PackSettings::OpenSite(const std::string& path) {
  const std::string root = EndsWithConf(path) ? tools::CorePathParent(path) : tools::CorePathJoin(path, "/");
  if (root.empty() || !HasSiteConfig(root)) return false;
  tools::CoreSite site;
  if (!site.Init(root)) return false;

  // Nothing has been changed up to here, which is how a failed opening keeps the previous site.
  // From here on no step returns false.
  document_.Clear();
  excluded_files_.Clear();
  filter_text_.clear();
  released_files_.Clear();
  hidden_dirs_.Clear();
  secret_files_.Clear();
  excluded_dirs_.Clear();
  released_dirs_.Clear();

  settings_path_ = site.FilePath(3, kSettingsFile);
  if (tools::CorePathIsFile(settings_path_) && document_.FromJSON(tools::CoreReadTextFile(settings_path_))) {
    ReadJsonListIntoSet("excludes", "dirs", excluded_dirs_);
    ReadJsonListIntoSet("excludes", "files", excluded_files_);
    ReadJsonListIntoSet("releases", "files", released_files_);
    ReadJsonListIntoSet("releases", "dirs", released_dirs_);
    CoreMap excludes;
    CoreList exts;
    if (document_.GetMap("excludes", &excludes) && excludes.GetList("exts", &exts)) {
      const int32_t n = exts.Count();
      // Joins the saved extensions back into the box's form: "log" and "bak" give "log;bak".
      for (int32_t i = 1; i <= n; ++i) filter_text_ += (i > 1 ? ";" : "") + exts.GetString(i);
    }
  }
  // Settings that parse to an empty document count as new, just like a missing file, and get the
  // defaults.
  const bool new_settings = document_.Count() == 0;
  if (new_settings) filter_text_ = kDefaultFilter;
  // Set before the key is handled, since SiteRelativePath measures against this root.
  site_root_ = WithSlash(root);
  // The TLS private key is no file to hand out with a site: a new site's
  // settings leave it out.
  std::string key = site.ConfigValue("ssl-key");
  if (!key.empty() && key[0] != '/') key = site.FilePath(3, key);
  // Empty when the site names no key or the key lies outside the root; there is then nothing to
  // mark or exclude.
  const std::string key_rel = SiteRelativePath(key);
  if (!key_rel.empty()) {
    secret_files_.SetTrue(key_rel);
    // The secret mark is set on each opening, but the exclusion only for new settings, so a key
    // the user has checked in stays in.
    if (new_settings && tools::CorePathIsFile(key)) excluded_files_.SetTrue(key_rel);
  }
  // The temporary, log and module directories, as the site resolves them.
  for (int32_t kind : {1, 6, 5}) {
    const std::string dir = site.DirPath(kind);
    if (!dir.empty()) hidden_dirs_.SetTrue(WithSlash(dir));
  }
  // Comes last because its callback makes the window query the sets and the root, which must all
  // belong to the new site by then.
  ParseExtensionFilter();
  return true;
}

// The extensions are saved from the parsed set, not from the box's text, so "*.LOG;;log" is stored
// as the single entry "log".
bool PackSettings::SavePackConfig() {
  if (settings_path_.empty()) return false;
  CoreList dirs, files, exts, rdirs, rfiles;
  KeysAsList(excluded_dirs_, &dirs);
  KeysAsList(excluded_files_, &files);
  KeysAsList(excluded_exts_, &exts);
  KeysAsList(released_dirs_, &rdirs);
  KeysAsList(released_files_, &rfiles);
  CoreMap excludes, releases;
  if (!excludes.FillFromPairs({{"dirs", &dirs.cell()}, {"files", &files.cell()}, {"exts", &exts.cell()}},
                              tools::kListWord) ||
      !releases.FillFromPairs({{"dirs", &rdirs.cell()}, {"files", &rfiles.cell()}}, tools::kListWord) ||
      !document_.FillFromPairs({{"excludes", &excludes.cell()}, {"releases", &releases.cell()}}, tools::kMapWord)) {
    return false;
  }
  // A site without its configuration directory yet gets one.
  tools::CoreMakeDirs(tools::CorePathParent(settings_path_));
  return tools::CoreWriteTextFile(settings_path_, document_.ToJSON(true), "UTF-8");
}

Outcome PackSettings::PackSiteToFile() {
  if (!SavePackConfig()) {
    // "保存失败", "打包失败": packing stale settings would not be what the user chose.
    return Outcome{false, "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC", "\xB4\xF2\xB0\xFC\xCA\xA7\xB0\xDC"};
  }
  const std::string target = tools::CorePathJoin(site_root_, kPackFileName);
  std::string bytes;
  // The engine is handed nothing but the root, so the choices on screen can reach it only through
  // the settings file saved above.
  if (!tools::CorePackSite(site_root_, &bytes)) {
    // "生成打包数据失败！", "打包失败"
    return Outcome{false, "\xC9\xFA\xB3\xC9\xB4\xF2\xB0\xFC\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC\xA3\xA1",
                   "\xB4\xF2\xB0\xFC\xCA\xA7\xB0\xDC"};
  }
  if (WriteFileAtomic(target, bytes).ok()) {
    // "保存网站打包文件成功！路径：{1}", "打包成功"
    std::string text = tools::CoreFormat(
        "\xB1\xA3\xB4\xE6\xCD\xF8\xD5\xBE\xB4\xF2\xB0\xFC\xCE\xC4\xBC\xFE\xB3\xC9\xB9\xA6"
        "\xA3\xA1\xC2\xB7\xBE\xB6\xA3\xBA{1}",
        {target});
    tools::CoreSite site;
    // The pack is already written at this point; the password adds a warning to the success text
    // and does not undo anything.
    if (site.Init(site_root_) && !site.ConfigValue("ssl-password").empty()) text += kPasswordWarning;
    return Outcome{true, text, "\xB4\xF2\xB0\xFC\xB3\xC9\xB9\xA6"};
  }
  // "保存网站打包文件失败！{1}", "保存失败"
  return Outcome{false,
                 tools::CoreFormat("\xB1\xA3\xB4\xE6\xCD\xF8\xD5\xBE\xB4\xF2\xB0\xFC\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC"
                                   "\xA3\xA1{1}",
                                   {target}),
                 "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC"};
}

}  // namespace oryx::sitepack
