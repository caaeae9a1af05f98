// The files the build puts beside the program: the default configuration
// template and the two site templates.
#include <gtest/gtest.h>

#include <string>

#include "oryxdesk/desk_app.h"
#include "oryxdesk/script_json.h"
#include "oryxdesk/site_config_file.h"
#include "oryxdesk/site_files.h"
#include "oryxlib/config/site_settings.h"
#include "oryxlib/config/site_keys.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/path.h"
#include "tests/unit/config/shm_namespace.h"
#include "tests/unit/util/temp_dir.h"

namespace oryx {
namespace desk {
namespace {

using http_server::FindSiteKey;
using http_server::SiteKey;
using http_server::SiteKeyKind;

// Spells a key's kind the way the configuration template does in its "kind" member. With no
// default label, a compiler that checks enum switches can point out an enumerator without a case;
// the return after the switch covers values that match none.
const char* KindName(SiteKeyKind kind) {
  switch (kind) {
    case SiteKeyKind::kText: return "text";
    case SiteKeyKind::kBool: return "bool";
    case SiteKeyKind::kInt: return "int";
    case SiteKeyKind::kKilobytes: return "kilobytes";
    case SiteKeyKind::kDir: return "dir";
    case SiteKeyKind::kConfFile: return "file";
    case SiteKeyKind::kList: return "list";
  }
  return "";
}

class ShippedFilesTest : public test::ShmTest {
 protected:
  // The directory of this test program, where the build copied the files.
  DeskApp app_{DeskApp::ProgramDirectory(), ns_};
};

TEST_F(ShippedFilesTest, TheConfigurationTemplateFollowsTheKeyTable) {
  // The template arrives as a text value whose content is JSON, so it has to be parsed before its
  // keys can be looked at.
  const ScriptValue text = GetDefaultConfigTemplate(app_);
  ScriptValue tpl;
  std::string error;
  ASSERT_TRUE(ScriptValueFromJson(text.TextValue(), &tpl, &error)) << error;
  const ScriptValue& keys = tpl.Get("keys");
  ASSERT_TRUE(keys.IsArray());
  size_t count = 0;
  const SiteKey* table = http_server::SiteKeys(&count);
  // Has to be an ASSERT: the loop below indexes both lists up to count, and a shorter template
  // would be read past its end.
  ASSERT_EQ(keys.Items().size(), count);
  for (size_t i = 0; i < count; ++i) {
    const ScriptValue& k = keys.Items()[i];
    const SiteKey& expected = table[i];
    // The key table holds its Chinese names and default values in GBK while the template is UTF-8,
    // hence the conversion. Position matters too: entry i of the template must describe entry i of
    // the table.
    EXPECT_EQ(k.Get("chinese"), ScriptValue::Text(AnsiToWide(expected.chinese))) << i;
    EXPECT_EQ(k.Get("english"), ScriptValue::Text(expected.english)) << i;
    EXPECT_EQ(k.Get("kind"), ScriptValue::Text(KindName(expected.kind))) << expected.english;
    EXPECT_EQ(k.Get("default"),
              expected.default_value ? ScriptValue::Text(AnsiToWide(expected.default_value)) : ScriptValue::Null())
        << expected.english;
    // A missing default must be written as null, but a missing English default reads as undefined,
    // which is also what Get returns for a member that is left out.
    EXPECT_EQ(k.Get("english_default"), expected.english_default
                                            ? ScriptValue::Text(AnsiToWide(expected.english_default))
                                            : ScriptValue::Undefined())
        << expected.english;
    // The help texts are checked for presence in both languages, not for their wording.
    EXPECT_TRUE(k.Get("help").IsText() && !k.Get("help").TextValue().empty()) << expected.english;
    EXPECT_TRUE(k.Get("help_en").IsText() && !k.Get("help_en").TextValue().empty()) << expected.english;
  }
}

TEST_F(ShippedFilesTest, EachTemplateIsASiteWithItsSixPlaceholders) {
  const struct {
    const char* dir;
    const char* config;
    bool english;
  } templates[] = {
      {"template/chinese", "\xC5\xE4\xD6\xC3.conf", false},  // 配置.conf
      {"template/english", "config.conf", true},
  };
  // CreateSite is tested further down with one request member for each of these names, so a
  // placeholder renamed here has to change there as well.
  const char* const placeholders[] = {"{{title}}",          "{{port}}",           "{{upload}}",
                                      "{{open_windows_log}}", "{{log_store_days}}", "{{moban_ext}}"};
  for (const auto& t : templates) {
    const std::string path = PathJoin(app_.AppPath(t.dir), t.config);
    const std::string text = ReadTextFileAs(path, "GBK");
    ASSERT_FALSE(text.empty()) << path;
    for (const char* p : placeholders) {
      EXPECT_NE(text.find(p), std::string::npos) << path << " " << p;
      // The first and the last occurrence coincide when the placeholder stands there once. An
      // absent one would also pass, with npos on both sides, which is why the line above is
      // needed.
      EXPECT_EQ(text.find(p), text.rfind(p)) << path << " " << p;
    }
    // Every key is a site key in the template's language.
    for (const SiteConfigContentLine& e : LoadSiteConfigEntries(path)) {
      // Comment blocks have no key to look up.
      if (e.kind != SiteConfigContentLine::kEntry) continue;
      const SiteKey* key = FindSiteKey(e.key);
      // Stops the test before the next line reads through a null pointer.
      ASSERT_NE(key, nullptr) << path << ": " << e.key;
      // The lookup serves the Chinese and the English template alike, so finding a key does not
      // prove its language; this comparison does.
      EXPECT_EQ(e.key, t.english ? key->english : key->chinese) << path;
    }
    // A template must open as a site even while placeholders such as {{port}} still stand where
    // values belong.
    const ScriptValue index = OpenSite(app_.AppPath(t.dir));
    EXPECT_EQ(index.Get("stat"), ScriptValue::Bool(true)) << ScriptValueToJson(index);
  }
}

// Runs the whole way from a page request to typed settings, so the templates, the filling of
// placeholders and the settings reader must agree on names, value spelling and encoding.
TEST_F(ShippedFilesTest, ACreatedSiteLoadsWithItsValues) {
  test::TempDir sites;
  for (const bool english : {false, true}) {
    const std::string dir = sites / (english ? "en" : "zh");
    ScriptValue request = ScriptValue::NewObject();
    request.Set("dir", ScriptValue::Text(dir));
    // The style picks the template. The web root checked at the end differs between the two and
    // shows that the right one was taken.
    request.Set("style", ScriptValue::Text(english ? "英文" : "中文"));
    request.Set("title", ScriptValue::Text("站点"));
    request.Set("port", ScriptValue::Int(8081));
    // The two switches get opposite values, so exchanging them or writing one value for both is
    // noticed.
    request.Set("upload", ScriptValue::Bool(false));
    request.Set("open_windows_log", ScriptValue::Bool(true));
    request.Set("log_store_days", ScriptValue::Int(7));
    request.Set("moban_ext", ScriptValue::Text(".tpl"));
    const ScriptValue made = CreateSite(app_, request);
    // The path in "data" is used below, so there is no point in going on after a failure.
    ASSERT_EQ(made.Get("stat"), ScriptValue::Bool(true)) << ScriptValueToJson(made);

    // The site's settings read the filled values ("真"/"假" included).
    http_server::VHTTPServerConfig site;
    // "data" is the UTF-8 path of a file inside the new site, while Load takes the directory in
    // GBK. The path is therefore converted first and then cut to its parent.
    ASSERT_TRUE(site.Load(PathGetParentPath(WideToAnsi(made.Get("data").TextValue())).c_str(), "", false));
    const http_server::VHTTPServerSettings& typed = site.typed();
    EXPECT_EQ(typed.website_name, "\xD5\xBE\xB5\xE3") << english;  // 站点
    EXPECT_EQ(typed.port, 8081);
    EXPECT_FALSE(typed.upload);
    EXPECT_TRUE(typed.log_store_windows_log);
    EXPECT_EQ(typed.log_store_days, 7);
    EXPECT_EQ(typed.tpl_ext, ".tpl");
    // The web root comes out joined to the site directory, not as the bare relative name.
    EXPECT_EQ(typed.web_root, PathJoin(dir, english ? "web" : "\xCD\xF8\xD2\xB3"));  // 网页
  }
}

}  // namespace
}  // namespace desk
}  // namespace oryx
