// sitepack's pack settings: the opened site's root, the five sets of what
// the site pack leaves out and releases (engine maps from a relative path,
// or an extension, to true), the rules that decide whether a path is
// excluded or released, reading and writing "www-pack.conf" (UTF-8 JSON in
// the site's configuration directory), and writing the site pack
// "网站.oxpack" at the root.
//
// Relative paths are below the root without a leading or trailing "/";
// every comparison is byte-exact. Texts are GBK. Window thread only.
#ifndef ORYX_TOOLS_SITEPACK_PACK_SETTINGS_H_
#define ORYX_TOOLS_SITEPACK_PACK_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

#include "tools/common/core_calls.h"

namespace oryx::sitepack {

// A message box's text and title.
struct Outcome {
  bool ok = false;
  std::string text;
  std::string title;
};

class PackSettings {
 public:
  PackSettings() = default;
  PackSettings(const PackSettings&) = delete;
  PackSettings& operator=(const PackSettings&) = delete;

  // The open site's root, "/"-terminated; empty before a site opens.
  const std::string& site_root() const { return site_root_; }
  const std::string& filter_text() const { return filter_text_; }
  const std::string& settings_path() const { return settings_path_; }

  // The rest of the path after the root when it starts with the root's
  // bytes exactly, else "".
  std::string SiteRelativePath(const std::string& path) const;
  // The path (absolute), or a directory above it below the root, is an
  // excluded directory or file, or its extension is excluded. A path
  // outside the root never is.
  bool IsExcludedPath(std::string path);
  bool IsReleasedFile(const std::string& path);
  // The path is the site's TLS private key (the file `ssl-key` names), which
  // the list marks as a secret.
  bool IsSecretFile(const std::string& path);
  // The path joined with "/" is the site's temporary, log or module
  // directory.
  bool IsHiddenDirectory(const std::string& path);

  // Rebuilds the excluded extensions from the filter text: lower-cased,
  // split at ";", leading "*" and "." removed, empty parts dropped. Then
  // on_filter_parsed runs (the window refreshes its marks).
  void ParseExtensionFilter();
  // The filter box changed.
  void OnFilterEdited(const std::string& text);
  std::function<void()> on_filter_parsed;

  // Opens the site of a chosen "配置.conf" / "config.conf" (its directory),
  // or of a directory. False, with the previous site kept, when the root
  // holds no site configuration or the engine cannot load it. A site
  // without saved pack settings has its TLS private key excluded (the user
  // may check it in); saved settings are taken as they are.
  bool OpenSite(const std::string& path);
  // Writes the five sets to the settings file; false when it cannot be
  // written (the old file stays).
  bool SavePackConfig();
  // Saves the settings, asks the engine for the pack and writes it to
  // "网站.oxpack" at the root (replacing the old one whole). The success
  // text warns when the site's configuration holds an `ssl-password`.
  Outcome PackSiteToFile();

  // The sets, for the window and the tests.
  tools::CoreMap& excluded_dirs() { return excluded_dirs_; }
  tools::CoreMap& excluded_files() { return excluded_files_; }
  tools::CoreMap& excluded_exts() { return excluded_exts_; }
  tools::CoreMap& released_files() { return released_files_; }
  tools::CoreMap& released_dirs() { return released_dirs_; }

  // A set's keys as a new engine list.
  static void KeysAsList(tools::CoreMap& set, tools::CoreList* list);

 private:
  // The texts of the list at document.outer.inner, into the set.
  void ReadJsonListIntoSet(const char* outer, const char* inner, tools::CoreMap& set);

  std::string site_root_;
  std::string filter_text_;
  std::string settings_path_;
  tools::CoreMap excluded_dirs_;
  tools::CoreMap excluded_files_;
  tools::CoreMap excluded_exts_;
  tools::CoreMap released_files_;
  tools::CoreMap released_dirs_;
  tools::CoreMap hidden_dirs_;
  tools::CoreMap secret_files_;
  tools::CoreMap document_;
};

// "网站.oxpack"
inline constexpr char kPackFileName[] = "\xCD\xF8\xD5\xBE.oxpack";

}  // namespace oryx::sitepack

#endif  // ORYX_TOOLS_SITEPACK_PACK_SETTINGS_H_
