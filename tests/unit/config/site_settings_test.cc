/*
 * Checks how a site's configuration is found, decoded, filled with defaults, turned into typed
 * settings and shared with mounted modules. The loading tests write files into a throwaway
 * directory, call Load on it and compare two views of the result: the stored text, read with Get
 * and ToString, and the converted values, read with typed(). File names reach the disk in UTF-8,
 * while stored text and expected strings are GBK. Module tests link configurations with AddModule;
 * the inheritance fixture loads the parent, mounts the module and loads the module last, so that
 * the parent's values are there when the module's settings are worked out.
 */
#include "oryxlib/config/site_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "oryxlib/config/site_keys.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/file_names.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace http_server {
namespace {

// GBK texts used below.
const char kTrueZh[] = "\xD5\xE6";                    // 真
const char kFalseZh[] = "\xBC\xD9";                   // 假
const char kUploadZh[] = "\xC9\xCF\xB4\xAB";          // 上传
const char kPortZh[] = "\xB6\xCB\xBF\xDA";            // 端口
const char kSslPasswordZh[] = "SSL\xC3\xDC\xC2\xEB";  // SSL密码
const char kTplZh[] = "\xC4\xA3\xB0\xE5";             // 模板
const char kTempZh[] = "\xC1\xD9\xCA\xB1";            // 临时
const char kLogZh[] = "\xC8\xD5\xD6\xBE";             // 日志
const char kModuleZh[] = "\xC4\xA3\xBF\xE9";          // 模块
// A comment line with enough GBK text for the charset detector.
const char kGbkComment[] =
    "# \xD5\xE2\xCA\xC7\xCD\xF8\xD5\xBE\xB5\xC4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA3\xAC\xD6\xD0\xCE\xC4"
    "\xD7\xA2\xCA\xCD\xB0\xEF\xD6\xFA\xCA\xB6\xB1\xF0\xD7\xD6\xB7\xFB\xBC\xAF\xB1\xE0\xC2\xEB\xA1\xA3\n";
// The page-cache settings file expected when english_names() is 0; with 1 it is cache-config.json.
const char kCacheFileZh[] = "\xBB\xBA\xB4\xE6\xC9\xE8\xD6\xC3.json";  // 缓存设置.json

// A fresh site directory under the temporary directory; file names are
// given in UTF-8 (as on disk).
class SiteDir {
 public:
  // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
  // string literal. root_ takes a copy of the path before the array goes out of scope.
  SiteDir() {
    char tmpl[] = "/tmp/oryx-site-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  // Removes the whole tree. Tests declare the SiteDir before the configuration that loads from it,
  // so the configuration is destroyed first, while its files still exist.
  ~SiteDir() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }
  // Makes parent directories first, so a name such as conf/extra.conf works in a fresh root.
  // Binary mode keeps line ends and GBK bytes exactly as given, and empty content still creates a
  // file, which is different from no file at all. The temporary stream closes at the end of its
  // statement, so the bytes are on disk before Load runs.
  void Write(const std::string& utf8_name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(root_) / utf8_name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void MakeDir(const std::string& utf8_name) const {
    std::filesystem::create_directories(std::filesystem::path(root_) / utf8_name);
  }

 private:
  std::string root_;
};

// The Chinese file wins when both exist. The file that was picked also decides the language of the
// defaults: config.conf gives the flag 1 and ./tpl, the Chinese file gives 0 and the GBK directory
// name. With neither, Load still succeeds, the flag is 0 and the template directory is the root
// itself.
TEST(SiteSettingsLoad, ChoosesTheFileAndTheLanguage) {
  struct Case {
    const char* name;
    bool chinese_file;
    bool english_file;
    const char* expect_site_name;  // from the file read; "" for none
    int32_t expect_flag;
    const char* expect_tpl_rel;  // the default tpl relative to the root
  } cases[] = {
      {"only config.conf", false, true, "english", 1, "./tpl"},
      {"both files", true, true, "chinese", 0, "./\xC4\xA3\xB0\xE5"},
      {"only the Chinese file", true, false, "chinese", 0, "./\xC4\xA3\xB0\xE5"},
      {"neither", false, false, "", 0, "./"},
  };
  for (const auto& c : cases) {
    SiteDir dir;
    if (c.chinese_file) dir.Write("配置.conf", "website-name: chinese\r\n");
    if (c.english_file) dir.Write("config.conf", "website-name: english\n");
    VHTTPServerConfig site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false)) << c.name;
    // The two files differ in website-name alone, so this value tells which of them was read.
    EXPECT_EQ(site.typed().website_name, c.expect_site_name) << c.name;
    EXPECT_EQ(site.english_names(), c.expect_flag) << c.name;
    EXPECT_EQ(site.typed().tpl_dir, PathJoin(dir.root(), c.expect_tpl_rel)) << c.name;
    EXPECT_TRUE(site.loaded()) << c.name;
  }
}

// What is accepted but cannot be what the user meant gives one warning
// line each; a sound configuration gives none.
TEST(SiteSettingsWarnings, SlipsAreNamed) {
  // A number is read from its leading digits and the warning quotes the value really used: 80x80
  // gives 80, lots gives 0, and 70000 wraps to 70000 - 65536 = 4464. An unknown key is answered
  // with a suggestion when it is close to a known one, as prot is to port; otherwise it is kept as
  // a custom value. Known GBK keys bring no warning.
  struct Case {
    const char* config;  // "" for no configuration file at all
    // Compared as a whole vector, so an extra warning or a different order fails the case too.
    std::vector<std::string> want;
  } cases[] = {
      {"port: 8081\n", {}},
      {"", {"no configuration file: serving with the defaults"}},
      {"prot: 8081\n", {"unknown key \"prot\": did you mean \"port\"?"}},
      {"my-api-token: x\n", {"unknown key \"my-api-token\": not a site setting, kept as a custom value"}},
      {"page-404: missing.html\n\xB9\xD8\xB1\xD5\xB1\xE0\xBC\xAD\xC4\xA3\xCA\xBD\xD7\xD4\xB6\xAF\xC7\xD0\xBB\xBB: "
       "true\npage-x: y\n",
       {"unknown key \"page-x\": not a site setting, kept as a custom value"}},
      {"thread-count: lots\n",
       {"thread-count: \"lots\" is not a number; 0 is used: 2 worker threads, the fewest that run"}},
      {"port: 80x80\n", {"port: \"80x80\" is not a number; 80 is used: 80 the port listened on"}},
      {"port: 70000\n", {"port: 70000 is not a port (0-65535); 4464 is used: 4464 the port listened on"}},
      {"gzip-compress-max-size: 1k\n",
       {"gzip-compress-max-size: \"1k\" is not a number; 1 is used: 1 KB: larger answers are not compressed"}},
      {"timeout: 30s\n",
       {"timeout: \"30s\" is not a number; 30 is used: 30 seconds for connections and handlers"}},
      {"tpl-update-time: never\n",
       {"tpl-update-time: \"never\" is not a number; 0 is used: templates are looked at on every request"}},
      // Booleans: only true / false / 真 / 假; anything else reads as false.
      {"gzip: yes\n", {"gzip: \"yes\" is neither true nor false (\xD5\xE6 / \xBC\xD9); false is used"}},
      {"ssl: TRUE\n", {"ssl: \"TRUE\" is neither true nor false (\xD5\xE6 / \xBC\xD9); false is used"}},
      {"gzip: false\nupload: \xD5\xE6\nhttp2: \xBC\xD9\nspdy: true\n", {}},
      {"thred-count: 4\n", {"unknown key \"thred-count\": did you mean \"thread-count\"?"}},
  };
  for (const auto& c : cases) {
    SiteDir dir;
    // Without this directory, the cases that set web to ./web would also get the warning about a
    // missing web directory.
    dir.MakeDir("web");
    // The empty case writes no file, so its web root falls back to the site root, which exists.
    // That leaves the missing file as its single warning.
    if (*c.config != '\0') dir.Write("config.conf", std::string("web: ./web\n") + c.config);
    VHTTPServerConfig site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false)) << c.config;
    EXPECT_EQ(site.ConfigurationWarnings(), c.want) << c.config;
  }
}

// The second key looks like the port key but ends in a different character, so it is reported as
// unknown with the real key as the suggestion. The file is written in UTF-8 and the warnings come
// back in GBK, which shows that the text was converted on loading.
TEST(SiteSettingsWarnings, MissingWebDirectoryAndChineseNames) {
  SiteDir dir;
  dir.Write("配置.conf", "端口: 8o\r\n端囗: 1\r\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  // The order is not that of the file: the unknown key comes first although it stands on the
  // second line, then the bad number, then the missing directory. No web directory is made here,
  // so that last warning is expected.
  const std::vector<std::string> want = {
      "unknown key \"\xB6\xCB\xE0\xED\": did you mean \"\xB6\xCB\xBF\xDA\"?",  // 端囗 / 端口
      "\xB6\xCB\xBF\xDA: \"8o\" is not a number; 8 is used: 8 the port listened on",
      "the web directory does not exist: " + site.typed().web_root + " (every static file answers 404)"};
  EXPECT_EQ(site.ConfigurationWarnings(), want);
}

// Without a file the Chinese defaults apply, also for boolean words. The web and conf directories
// fall back to the root itself, while temp, log and module directories keep their own Chinese
// names below it, whether or not they exist.
TEST(SiteSettingsLoad, FallbackDirectoriesWithoutAFile) {
  SiteDir dir;
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.typed().web_root, PathJoin(dir.root(), "./"));
  EXPECT_EQ(site.typed().conf_dir, PathJoin(dir.root(), "./"));
  EXPECT_EQ(site.typed().temp_dir, PathJoin(dir.root(), std::string("./") + kTempZh));
  EXPECT_EQ(site.typed().log_dir, PathJoin(dir.root(), std::string("./") + kLogZh));
  EXPECT_EQ(site.typed().module_dir, PathJoin(dir.root(), std::string("./") + kModuleZh));
  EXPECT_EQ(site.typed().port, 80);
  EXPECT_EQ(site.typed().session_name, "VXOXSESSID");
  // Get returns the stored word in the site's language; typed() below holds the same setting as a
  // bool.
  EXPECT_EQ(site.Get("upload"), kTrueZh);
  EXPECT_EQ(site.Get("ssl"), kFalseZh);
  EXPECT_TRUE(site.typed().upload);
  EXPECT_FALSE(site.typed().ssl);
}

// A refused Load does not keep the earlier settings: the old values are dropped before the root is
// rejected. A caller that must go on serving after a failed reload cannot rely on the same object.
TEST(SiteSettingsLoad, NullOrEmptyRootFailsAfterClearing) {
  SiteDir dir;
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_FALSE(site.Load(nullptr, nullptr, false));
  EXPECT_FALSE(site.Has("port"));
  EXPECT_FALSE(site.Load("", nullptr, false));
  EXPECT_EQ(site.ToString(), "");
}

// Language and flag are separate results. This explicitly named file gets English defaults, ./tpl
// and the word true, yet english_names() stays 0.
TEST(SiteSettingsLoad, GivenFileNameContainingConfigDotLoadsInEnglish) {
  SiteDir dir;
  dir.Write("my-config.site", "port: 81\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), "my-config.site", false));
  EXPECT_EQ(site.typed().port, 81);
  EXPECT_EQ(site.english_names(), 0);
  EXPECT_EQ(site.typed().tpl_dir, PathJoin(dir.root(), "./tpl"));
  EXPECT_EQ(site.Get("upload"), "true");
  // The page-cache settings file follows the flag, not the language.
  EXPECT_EQ(site.typed().page_cache_file, PathJoin(site.typed().conf_dir, kCacheFileZh));
}

// A named file that does not exist is no error. The search goes on as if no name had been given,
// so config.conf is read and the flag becomes 1, which also selects the English name of the
// page-cache file.
TEST(SiteSettingsLoad, MissingGivenFileFallsBackToTheDefaultNames) {
  SiteDir dir;
  dir.Write("config.conf", "port: 82\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), "absent.conf", false));
  EXPECT_EQ(site.typed().port, 82);
  EXPECT_EQ(site.english_names(), 1);
  EXPECT_EQ(site.typed().page_cache_file, PathJoin(site.typed().conf_dir, "cache-config.json"));
}

// The dump is a list of "[key] value" entries separated by CRLF. The test walks the first 70 in
// the order given by SiteDefaultOrder, then checks the Chinese names that follow. A new default
// setting changes both counts below.
TEST(SiteSettingsLoad, ToStringListsTheDefaultsInOrderThenTheChineseNames) {
  SiteDir dir;
  dir.Write("配置.conf", "");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  std::string dump = site.ToString();
  size_t count = 0;
  const char* const* order = SiteDefaultOrder(&count);
  ASSERT_EQ(count, 70u);
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    // The separator belongs to the front of an entry, so the first entry has none.
    std::string head = std::string(i == 0 ? "" : "\r\n") + "[" + order[i] + "] ";
    ASSERT_EQ(dump.compare(pos, head.size(), head), 0) << "entry " << i << " (" << order[i] << ")";
    // Skips the value by searching for the next separator. One must follow even the last default,
    // because the Chinese names come after it; pos then stands on that separator, which is why the
    // searches in rest can include the CRLF.
    size_t next = dump.find("\r\n", pos + head.size());
    ASSERT_NE(next, std::string::npos);
    pos = next;
  }
  // Then the Chinese names, each once, the value of its English name.
  std::string rest = dump.substr(pos);
  EXPECT_NE(rest.find(std::string("\r\n[") + kPortZh + "] 80"), std::string::npos);
  EXPECT_NE(rest.find(std::string("\r\n[") + kUploadZh + "] " + kTrueZh), std::string::npos);
  EXPECT_EQ(rest.find("[include-files]"), std::string::npos);
  // Starts at 1 because separators stand only between entries: 139 of them mean 140 entries, 70
  // defaults and 70 Chinese names.
  size_t lines = 1;
  for (size_t p = 0; (p = dump.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 140u);
}

// For a boolean key the word is rewritten to the site's language, in both directions: true becomes
// its GBK word in the Chinese file, and the GBK word for false becomes false in config.conf. For
// other keys the text must stay untouched, or a password or site name that happens to be such a
// word would be changed.
TEST(SiteSettingsValues, BooleanWordsFollowTheLanguageOnlyForBooleanKeys) {
  struct Case {
    const char* file;
    std::string content;
    const char* key;
    std::string stored;
  } cases[] = {
      {"配置.conf", "upload: true\n", "upload", kTrueZh},
      {"配置.conf", "upload: false\n", "upload", kFalseZh},
      {"配置.conf", "ssl-password: true\n", "ssl-password", "true"},
      {"配置.conf", "website-name: false\n", "website-name", "false"},
      {"配置.conf", "free-key: true\n", "free-key", "true"},
      {"config.conf", std::string(kGbkComment) + "gzip: \xBC\xD9\n", "gzip", "false"},
      {"config.conf", std::string(kGbkComment) + "ssl-password: \xD5\xE6\n", "ssl-password", kTrueZh},
  };
  for (const auto& c : cases) {
    SiteDir dir;
    dir.Write(c.file, c.content);
    VHTTPServerConfig site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
    EXPECT_EQ(site.Get(c.key), c.stored) << c.file << " " << c.content;
  }
  // The same rule when the file uses the Chinese key names: the key has to be matched to its
  // English name before it is known whether its value is a boolean.
  SiteDir dir;
  dir.Write("配置.conf", std::string(kSslPasswordZh) + ": true\n" + kUploadZh + ": false\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.typed().ssl_password, "true");
  EXPECT_FALSE(site.typed().upload);
}

// Chinese keys work in config.conf as well, so the file name does not limit which key names are
// accepted. The template line also uses the two-byte colon as separator, with a space after it
// that is not part of the value.
TEST(SiteSettingsValues, ChineseKeysReachTheirEnglishNames) {
  SiteDir dir;
  dir.Write("config.conf", std::string(kGbkComment) + kPortZh + ": 8081\n" + kSslPasswordZh + ": pw\n" +
                               kTplZh + "\xA3\xBA ./views\n");  // full-width colon
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.typed().port, 8081);
  EXPECT_EQ(site.typed().ssl_password, "pw");
  EXPECT_EQ(site.typed().tpl_dir, PathJoin(dir.root(), "./views"));
  EXPECT_EQ(site.Get(kPortZh), "8081");  // both names answer
}

// Sizes are given in KB and stored in bytes: 128 * 1024 = 131072. 3000000 * 1024 = 3072000000
// exceeds INT32_MAX and is held there, and a negative size becomes 0. The port has no such lower
// limit: -12x is read as -12, and text without digits gives 0. A number too long for 32 bits stops
// at INT32_MAX.
TEST(SiteSettingsValues, NumbersAndKilobyteSizes) {
  struct Case {
    const char* line;
    int32_t gzip_bytes;
    int32_t port;
  } cases[] = {
      {"gzip-compress-max-size: 128\nport: 8080\n", 131072, 8080},
      {"gzip-compress-max-size: 3000000\nport:  -12x\n", INT32_MAX, -12},
      {"gzip-compress-max-size: -5\nport: abc\n", 0, 0},
      {"gzip-compress-max-size: 99999999999\nport: 99999999999\n", INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    SiteDir dir;
    dir.Write("config.conf", c.line);
    VHTTPServerConfig site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
    EXPECT_EQ(site.typed().gzip_max_bytes, c.gzip_bytes) << c.line;
    EXPECT_EQ(site.typed().port, c.port) << c.line;
  }
}

// Extensions become map keys in one form: lower case, without blanks around them and without a
// leading dot, so " .png " is found as png. Default documents are a vector because their order
// matters, and there the dot is part of the name.
TEST(SiteSettingsApply, ExtensionSetsAndDefaultDocuments) {
  SiteDir dir;
  dir.Write("config.conf",
            "gzip-skip-type: JPG; .png ;Tar\n"
            "upload-type: Doc;.TXT\n"
            "page-default: index.esp; home.html\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  std::map<std::string, std::string> skip{{"jpg", "1"}, {"png", "1"}, {"tar", "1"}};
  EXPECT_EQ(site.typed().gzip_skip, skip);
  std::map<std::string, std::string> uploads{{"doc", "1"}, {"txt", "1"}};
  EXPECT_EQ(site.typed().upload_types, uploads);
  std::vector<std::string> docs{"index.esp", "home.html"};
  EXPECT_EQ(site.typed().default_documents, docs);
  // The cache header and the not-found page are not set in the file; these are their defaults.
  EXPECT_EQ(site.typed().static_cache_control, "max-age=3");
  EXPECT_EQ(site.typed().page_404_path, PathJoin(site.typed().web_root, "404.html"));
}

// The included file is looked up in the conf directory and read after the main file, so its port
// 90 replaces 81. A missing include is skipped and Load still succeeds. A relative directory set
// in an include stays relative, because directories have been joined to the root by then.
TEST(SiteSettingsApply, IncludeFilesAreReadAfterTheDirectoriesWereResolved) {
  SiteDir dir;
  dir.Write("config.conf", "include-files: extra.conf;missing.conf\nport: 81\n");
  dir.Write("conf/extra.conf", "tpl: ./relative-tpl\nport: 90\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.typed().port, 90);
  EXPECT_EQ(site.typed().tpl_dir, "./relative-tpl");
  // Applying the settings again must not join the path to the root either.
  site.ApplySettings();
  EXPECT_EQ(site.typed().tpl_dir, "./relative-tpl");
}

// A closed reference is replaced by its path joined to the root, with blanks inside the braces
// ignored, and text around it is kept: "{{> data }}/x" becomes the data path plus /x. One value
// may hold several references. An unclosed one stays as literal text.
TEST(SiteSettingsApply, PathReferencesExpandIntoTheStoredValues) {
  SiteDir dir;
  dir.Write("config.conf",
            "data-dir: {{> data }}/x\n"
            "open-ref: a{{> data\n"
            "two-refs: {{>a}};{{> b }}\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.Get("data-dir"), PathJoin(dir.root(), "data") + "/x");
  EXPECT_EQ(site.Get("open-ref"), "a{{> data");
  EXPECT_EQ(site.Get("two-refs"), PathJoin(dir.root(), "a") + ";" + PathJoin(dir.root(), "b"));
}

// The extra type is read from the conf directory and merged in; html is still known afterwards, so
// the file does not replace the built-in types.
TEST(SiteSettingsApply, MimeFileAddsToTheBuiltinMap) {
  SiteDir dir;
  dir.Write("config.conf", "");
  dir.Write("conf/mimemap.conf", "oryx: application/x-oryx\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.mime_map().Get("oryx"), "application/x-oryx");
  EXPECT_FALSE(site.mime_map().Get("html").empty());
}

// Imported variables go both to a separate list and into the store. ClearVariables empties only
// the list; a new Load rebuilds the store from the file, which brings back port 81 and drops
// custom.
TEST(SiteSettingsApply, VariablesOverrideUntilTheNextLoad) {
  SiteDir dir;
  dir.Write("config.conf", "port: 81\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_FALSE(site.ImportVariables(nullptr));
  VMap vars;
  vars.Upsert("port").SetInt(9000);
  vars.Upsert(kPortZh);  // an empty value gives an empty text
  vars.Upsert("custom").SetString("v");
  ASSERT_TRUE(site.ImportVariables(&vars));
  // The values read below are still there after this, so the import must have taken its own
  // copies.
  vars.Clear();  // a map does not free its values by itself
  EXPECT_EQ(site.variables().at("custom"), "v");
  EXPECT_EQ(site.Get("custom"), "v");
  site.ClearVariables();
  EXPECT_TRUE(site.variables().empty());
  EXPECT_EQ(site.Get("custom"), "v");  // stays in the store
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.typed().port, 81);
  EXPECT_FALSE(site.Has("custom"));
}

// Either directory name is accepted. The name is written in its on-disk form, so the expected path
// passes it through FromFsName first. Without such a directory the result is an empty string and
// not a default path.
TEST(SiteSettingsApply, ObjectMappingDirectoryIsFoundInTheConfDirectory) {
  for (const char* name : {"object_mapping", "对象映射"}) {
    SiteDir dir;
    dir.Write("config.conf", "");
    dir.Write(std::string("conf/") + name + "/user.conf", "id: int << [ID]\nname: text\n");
    VHTTPServerConfig site;
    ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
    EXPECT_EQ(site.ObjectMappingDir(), PathJoin(site.typed().conf_dir, FromFsName(name))) << name;
  }
  SiteDir dir;
  dir.Write("config.conf", "");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  EXPECT_EQ(site.ObjectMappingDir(), "");
}

// A mount path ends up with one leading slash, no trailing slash and no doubled slashes. Null,
// empty and a lone slash all mean the root and become an empty string. The parent's entry and the
// child must hold the same form.
TEST(SiteModules, MountPathsAreNormalised) {
  struct Case {
    const char* path;
    const char* expect;
  } cases[] = {
      {"mod/", "/mod"}, {nullptr, ""}, {"", ""}, {"/", ""}, {"/a/b/", "/a/b"}, {"/a//b", "/a/b"},
  };
  for (const auto& c : cases) {
    // Both are locals, here and in the next tests, so a parent only refers to its modules and must
    // not free them. A fresh pair per case is needed because the name m can be mounted only once
    // in a parent.
    VHTTPServerConfig parent, child;
    ASSERT_TRUE(parent.AddModule(&child, c.path, "m", kModuleMounted)) << (c.path ? c.path : "null");
    EXPECT_EQ(child.mount_path(), c.expect) << (c.path ? c.path : "null");
    EXPECT_EQ(parent.modules().at(0).path, c.expect);
    EXPECT_TRUE(child.is_module());
    EXPECT_EQ(child.parent(), &parent);
    EXPECT_EQ(child.module_name(), "m");
    EXPECT_EQ(child.module_mode(), kModuleMounted);
  }
}

// A name must be non-empty and unique within the parent, and a mounted child cannot be mounted
// again under another name. A refused call leaves both sides as they were: b is still no module
// and the list still has one entry.
TEST(SiteModules, SecondMountUnderTheSameNameOrOfTheSameChildFails) {
  VHTTPServerConfig parent, a, b;
  ASSERT_TRUE(parent.AddModule(&a, "/a", "shop", kModuleMounted));
  EXPECT_FALSE(parent.AddModule(&b, "/b", "shop", kModuleMounted));
  EXPECT_FALSE(parent.AddModule(&a, "/c", "other", kModuleMounted));
  EXPECT_FALSE(parent.AddModule(&b, "/b", "", kModuleMounted));
  EXPECT_FALSE(parent.AddModule(&b, "/b", nullptr, kModuleMounted));
  EXPECT_FALSE(b.is_module());
  EXPECT_EQ(parent.modules().size(), 1u);

  // An unknown or null name returns null. A successful removal hands back the child and resets its
  // parent, path and name, so that the name is free for b at the end.
  EXPECT_EQ(parent.RemoveModule("nobody"), nullptr);
  EXPECT_EQ(parent.RemoveModule(nullptr), nullptr);
  EXPECT_EQ(parent.RemoveModule("shop"), &a);
  EXPECT_FALSE(a.is_module());
  EXPECT_EQ(a.parent(), nullptr);
  EXPECT_EQ(a.mount_path(), "");
  EXPECT_EQ(a.module_name(), "");
  EXPECT_TRUE(parent.modules().empty());
  EXPECT_TRUE(parent.AddModule(&b, "/b", "shop", kModuleMounted));
}

// Mounting the top below its own module, or below itself, would close a loop in the parent links.
TEST(SiteModules, MountingAnAncestorIsRefused) {
  VHTTPServerConfig top, mid;
  ASSERT_TRUE(top.AddModule(&mid, "/m", "mid", kModuleMounted));
  EXPECT_FALSE(mid.AddModule(&top, "/t", "top", kModuleMounted));
  EXPECT_FALSE(top.AddModule(&top, "/t", "self", kModuleMounted));
}

class SiteInheritance : public ::testing::Test {
 protected:
  // The order matters: the parent must be loaded and linked before the module loads, since
  // inherited values and the mount path enter the module's settings. The path "shop/" is stored as
  // /shop. A failing ASSERT only leaves this helper; the calling test goes on.
  void LoadBoth(const std::string& parent_conf, const std::string& module_conf) {
    parent_dir_.Write("config.conf", parent_conf);
    module_dir_.Write("config.conf", module_conf);
    ASSERT_TRUE(parent_.Load(parent_dir_.root().c_str(), nullptr, false));
    ASSERT_TRUE(parent_.AddModule(&module_, "shop/", "shop", kModuleMounted));
    ASSERT_TRUE(module_.Load(module_dir_.root().c_str(), nullptr, false));
  }
  SiteDir parent_dir_, module_dir_;
  VHTTPServerConfig parent_, module_;
};

// For the port, server name and session name the parent wins even where the module's file sets its
// own value: 9090 is read but 8080 is used. Temp and log directories are shared as well, while the
// site name and the web root remain the module's.
TEST_F(SiteInheritance, ModuleTakesItsParentsPortNameAndDirectories) {
  LoadBoth(
      "port: 8080\nname: Parent Server\nwebsite-name: parent\nsession-name: PSID\nfree: parent-value\n"
      "parent-only: p\n",
      "port: 9090\nname: Module Server\nwebsite-name: module\nfree: module-value\nown-free: m\n");
  EXPECT_EQ(module_.typed().port, 8080);
  EXPECT_EQ(module_.typed().server_name, "Parent Server");
  EXPECT_EQ(module_.typed().session_name, "PSID");
  EXPECT_EQ(module_.typed().website_name, "module");  // not inherited
  EXPECT_EQ(module_.typed().temp_dir, parent_.typed().temp_dir);
  EXPECT_EQ(module_.typed().log_dir, parent_.typed().log_dir);
  // The stored text has to agree with the typed directory, so it is replaced too.
  EXPECT_EQ(module_.Get("temp"), parent_.Get("temp"));
  EXPECT_EQ(module_.typed().web_root, PathJoin(module_dir_.root(), "./web"));
  // A free key of the parent replaces the module's; one that only the
  // parent sets stays out of the module's key order.
  EXPECT_EQ(module_.Get("free"), "parent-value");
  EXPECT_EQ(module_.Get("parent-only"), "p");
  EXPECT_EQ(module_.ToString().find("[parent-only]"), std::string::npos);
  EXPECT_EQ(module_.Get("own-free"), "m");
  // Not-found page under the mount path, in the module's web root.
  EXPECT_EQ(module_.typed().page_404_path, PathJoin(module_.typed().web_root, "/shop/404.html"));
}

// With global-404 set in the parent, the module's own page-404 is ignored. The page is still
// looked for in the module's web root, but without the /shop prefix that the module's default page
// gets.
TEST_F(SiteInheritance, SharedNotFoundPageComesFromTheParent) {
  LoadBoth("global-404: true\npage-404: errors/missing.html\n", "page-404: own.html\n");
  EXPECT_EQ(module_.typed().page_404, "errors/missing.html");
  EXPECT_EQ(module_.typed().page_404_path, PathJoin(module_.typed().web_root, "errors/missing.html"));
}

// FindByRootDir starts at the object itself and goes down into its modules, returning null when no
// root matches. FindConfigByRoot answers for the mounted module, but for a configuration without a
// parent it gives null even for its own root.
TEST_F(SiteInheritance, FindByRootDirSearchesTheTree) {
  LoadBoth("", "");
  EXPECT_EQ(parent_.FindByRootDir(parent_dir_.root()), &parent_);
  EXPECT_EQ(parent_.FindByRootDir(module_dir_.root()), &module_);
  EXPECT_EQ(parent_.FindByRootDir("/nowhere"), nullptr);
  EXPECT_EQ(module_.FindConfigByRoot(module_dir_.root()), &module_);
  EXPECT_EQ(parent_.FindConfigByRoot(parent_dir_.root()), nullptr);  // no parent yet
  // Links the top to itself, which AddModule would refuse. IsEditMode must still return for both,
  // and the module sees the mode that was set on the parent.
  parent_.set_parent(&parent_);
  parent_.SetEditMode(true);
  EXPECT_TRUE(module_.IsEditMode());
  EXPECT_TRUE(parent_.IsEditMode());
}

// The copy has its own store, so a later Set on the source does not reach it. Its logs object is
// its own as well, but the pointer to the logs in use is taken over from the source.
TEST(SiteSettingsCopy, CopyOwnsItsMembers) {
  SiteDir dir;
  dir.Write("config.conf", "port: 81\nfree: x\n");
  VHTTPServerConfig site;
  ASSERT_TRUE(site.Load(dir.root().c_str(), nullptr, false));
  VHTTPServerConfig copy(site);
  EXPECT_EQ(copy.typed().port, 81);
  EXPECT_EQ(copy.Get("free"), "x");
  EXPECT_EQ(copy.logs_in_use(), site.logs_in_use());
  EXPECT_NE(copy.logs(), site.logs());
  EXPECT_EQ(copy.static_cache(), nullptr);  // members are the site's to make
  site.Set("free", "y");
  EXPECT_EQ(copy.Get("free"), "x");
  // The clone's own logs replace the copy's; the logs in use still point
  // at the source's until the clone changes them.
  copy.ReplaceLogs(std::make_unique<VLogs>("clone_"));
  EXPECT_EQ(copy.logs_in_use(), site.logs_in_use());
  // For the source, replacing the logs also switches the logs in use to the new object.
  site.ReplaceLogs(std::make_unique<VLogs>(""));
  EXPECT_EQ(site.logs_in_use(), site.logs());
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
