// The configuration store: the line format, loading, aliases, the text
// dump, path resolution, include files and list settings.
#include "oryxlib/config/config_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/config/store_test_dir.h"

namespace oryx::http_server {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// The lines of the reference file, written in UTF-8 (the detector finds the
// charset and the store holds GBK).
const char* const kReferenceLines[] = {"a : 1",
                                       "b\xEF\xBC\x9A"
                                       "2",
                                       "#x:y",
                                       "nocolon",
                                       "c:",
                                       "d: D:\\x:80"};

// Puts eol after every line, the last one too; the third case below therefore cuts two bytes to
// get a file without a final line end.
std::string Joined(const char* eol) {
  std::string text;
  for (const char* line : kReferenceLines) text += std::string(line) + eol;
  return text;
}

class ConfigStoreTest : public test::StoreDirTest {};

// Of the six lines three become entries. "#x:y" is a comment, "nocolon" has no separator and "c:"
// has no value. "d: D:\x:80" splits at its first colon only, so the value keeps the other two, and
// the full-width colon of the second line separates like an ASCII one.
TEST_F(ConfigStoreTest, ReferenceFileGivesTheParsedEntriesForEveryLineEnd) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", Joined("\n")},
      {"CR LF", Joined("\r\n")},
      {"CR LF, no end on the last line", Joined("\r\n").substr(0, Joined("\r\n").size() - 2)},
  };
  for (const auto& c : cases) {
    Write("site.conf", c.text);
    // A fresh store for each case, as Load adds to the entries already there and an earlier case
    // could hide a missing one.
    VServerConfig store;
    ASSERT_TRUE(store.Load(dir(), "site.conf", false)) << c.name;
    EXPECT_THAT(store.values(), UnorderedElementsAre(Pair("a", "1"), Pair("b", "2"), Pair("d", "D:\\x:80")))
        << c.name;
    EXPECT_THAT(store.key_order(), ElementsAre("a", "b", "d")) << c.name;
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(store.root(), dir());
  }
}

TEST_F(ConfigStoreTest, SeparatorAndSkipRules) {
  // GBK text written as UTF-8: "：" is U+FF1A, "埃好" are GBK B0A3 BAC3, so
  // the GBK bytes hold A3 BA across the two characters without a colon.
  Write("rules.conf",
        "k1\t :\t v1 \n"                // blanks and tabs trimmed
        "k2\xEF\xBC\x9Ax:y\n"           // an ASCII colon wins over a full-width one before it
        "  #k3: v3\n"                   // indented comment
        "k4\xE5\x9F\x83\xE5\xA5\xBD\n"  // no colon at all (GBK trail+lead bytes A3 BA)
        "k5: first\n"
        "k5:\n"               // empty value: earlier value stays
        "k5:   \n"            // blank-only value: the same
        " : orphan\n"         // empty key
        "k6: \xE5\x80\xBC\n"  // GBK value
        "k5: second\n");      // later value wins, first place kept
  VServerConfig store;
  ASSERT_TRUE(store.Load(dir(), "rules.conf", false));
  // The expected bytes are GBK: the full-width colon written as EF BC 9A comes back as A3 BA
  // inside the key, because that line was split at its later ASCII colon.
  EXPECT_THAT(store.values(), UnorderedElementsAre(Pair("k1", "v1"), Pair("k2\xA3\xBAx", "y"),
                                                   Pair("k5", "second"), Pair("k6", "\xD6\xB5")));
  // The skipped lines leave no trace in the order either. k5 stands before k6 although its final
  // value is read from the last line.
  EXPECT_THAT(store.key_order(), ElementsAre("k1", "k2\xA3\xBAx", "k5", "k6"));
}

// Every case starts from a store with one entry and a root of its own, so a Load that changed the
// entries, the loaded flag or the root before finding the failure would show.
TEST_F(ConfigStoreTest, LoadFailuresLeaveTheStoreAsItWas) {
  const std::string path = Write("x.conf", "k: v\n");
  std::filesystem::create_directories(dir() + "/adir");
  struct Case {
    const char* name;
    const char* root;
    const char* file;
    bool is_path;
  } cases[] = {
      {"null file name", dir().c_str(), nullptr, false},
      {"empty file name", dir().c_str(), "", false},
      {"null root", nullptr, "x.conf", false},
      {"empty root", "", "x.conf", false},
      {"empty root, name is an existing path", "", path.c_str(), true},
      {"missing file", dir().c_str(), "missing.conf", false},
      {"a directory", dir().c_str(), "adir", false},
  };
  for (const auto& c : cases) {
    VServerConfig store;
    store.Set("old", "1");
    store.set_root("/before");
    EXPECT_FALSE(store.Load(c.root, c.file, c.is_path)) << c.name;
    EXPECT_THAT(store.values(), UnorderedElementsAre(Pair("old", "1"))) << c.name;
    EXPECT_FALSE(store.loaded()) << c.name;
    EXPECT_EQ(store.root(), "/before") << c.name;
  }

  // The same path failed above with an empty root. With any text as root it loads, since the root
  // plays no part in finding the file when the name is the path.
  VServerConfig store;
  EXPECT_TRUE(store.Load("/some/root", path.c_str(), true)) << "name is the path, root only recorded";
  EXPECT_EQ(store.Get("k"), "v");
  EXPECT_EQ(store.root(), "/some/root");
}

// An empty file is a success, unlike a missing one: the loaded flag and the root are set, and
// entries from before stay because Load does not clear the store.
TEST_F(ConfigStoreTest, EmptyFileLoadsAndKeepsEntries) {
  Write("empty.conf", "");
  VServerConfig store;
  store.Set("kept", "yes");
  ASSERT_TRUE(store.Load(dir(), "empty.conf", false));
  EXPECT_TRUE(store.loaded());
  EXPECT_EQ(store.root(), dir());
  EXPECT_THAT(store.values(), UnorderedElementsAre(Pair("kept", "yes")));
}

// A value set under an aliased key can be read by both names, while the order lists the name the
// caller used. A value alias replaces the stored value itself, so Get returns "true" and not the
// text passed to Set.
TEST(ConfigStoreSet, KeyAndValueAliases) {
  VServerConfig store;
  store.key_aliases()["\xB6\xCB\xBF\xDA"] = "port";  // "端口"
  store.value_aliases()["\xD5\xE6"] = "true";        // "真"
  store.Set("\xB6\xCB\xBF\xDA", "80");
  store.Set("flag", "\xD5\xE6");
  EXPECT_EQ(store.Get("port"), "80");
  EXPECT_EQ(store.Get("\xB6\xCB\xBF\xDA"), "80");
  EXPECT_EQ(store.Get("flag"), "true");
  EXPECT_THAT(store.key_order(), ElementsAre("\xB6\xCB\xBF\xDA", "flag"))
      << "the English key stays out of the order";

  // SyncAliases: a Chinese key not written before answers with its English
  // key's value and joins the order.
  VServerConfig synced;
  synced.key_aliases()["\xB6\xCB\xBF\xDA"] = "port";
  // This alias checks that syncing makes no empty entry: with no value under "name" there is
  // nothing to copy, and the Chinese key stays absent.
  synced.key_aliases()["\xC3\xFB"] = "name";  // English key without a value
  synced.Set("port", "8080");
  synced.SyncAliases();
  EXPECT_EQ(synced.Get("\xB6\xCB\xBF\xDA"), "8080");
  EXPECT_FALSE(synced.Has("\xC3\xFB"));
  // The synced key goes to the end of the order, after the English key that was set first.
  EXPECT_THAT(synced.key_order(), ElementsAre("port", "\xB6\xCB\xBF\xDA"));
}

// The alias table is keyed by GBK bytes, so the UTF-8 key has to be converted before the lookup.
// The full map is compared here: after a load only "port" remains, with no second entry under the
// Chinese name.
TEST_F(ConfigStoreTest, LoadedChineseKeysBecomeEnglish) {
  Write("zh.conf", "\xE7\xAB\xAF\xE5\x8F\xA3: 81\n");  // "端口: 81" in UTF-8
  VServerConfig store;
  store.key_aliases()["\xB6\xCB\xBF\xDA"] = "port";
  ASSERT_TRUE(store.Load(dir(), "zh.conf", false));
  EXPECT_THAT(store.values(), UnorderedElementsAre(Pair("port", "81")));
}

TEST(ConfigStoreText, DumpOrderAndMaskedPassword) {
  VServerConfig store;
  EXPECT_EQ(store.ToString(), "");
  store.Set("a", "1");
  store.Set("b", "2");
  store.Set("a", "3");
  // Setting "a" again changes its value but not its place. CR LF stands between entries and not
  // after the last one.
  EXPECT_EQ(store.ToString(), "[a] 3\r\n[b] 2");

  VServerConfig secret;
  // The dump has to hide the password under its Chinese alias as well as under the English key.
  // The mask does not follow the length: "hunter2" has seven letters and shows as six stars.
  // "ssl-key" stays readable, so the mask is not applied to everything that starts with "ssl-".
  secret.key_aliases()["SSL\xC3\xDC\xC2\xEB"] = "ssl-password";  // "SSL密码"
  secret.Set("ssl-password", "hunter2");
  secret.Set("SSL\xC3\xDC\xC2\xEB", "hunter2");
  secret.Set("ssl-key", "k.pem");
  const std::string text = secret.ToString();
  EXPECT_EQ(text, "[ssl-password] ******\r\n[SSL\xC3\xDC\xC2\xEB] ******\r\n[ssl-key] k.pem");
  EXPECT_EQ(secret.Get("ssl-password"), "hunter2") << "only the dump is masked";
}

// Each change to the copy touches a different part: an existing value, a new key with its place in
// the order, and the alias table. A part shared between the two stores would show up in the checks
// on a.
TEST(ConfigStoreCopy, IsDeep) {
  VServerConfig a;
  a.key_aliases()["x"] = "y";
  a.Set("k", "1");
  a.set_root("/r");
  VServerConfig b(a);
  b.Set("k", "2");
  b.Set("n", "3");
  b.key_aliases().clear();
  EXPECT_EQ(a.Get("k"), "1");
  EXPECT_FALSE(a.Has("n"));
  EXPECT_EQ(a.key_aliases().size(), 1u);
  EXPECT_EQ(b.root(), "/r");
  // "k" was set before the copy and "n" after it, so the order was copied too and then grew on its
  // own.
  EXPECT_THAT(b.key_order(), ElementsAre("k", "n"));

  a.Clear();
  EXPECT_TRUE(a.values().empty());
  EXPECT_TRUE(a.key_order().empty());
  EXPECT_EQ(a.key_aliases().size(), 1u) << "Clear keeps the aliases";
  EXPECT_EQ(a.root(), "/r") << "Clear keeps the root";
}

// ResolvePath replaces the stored value with the resolved one. Values that start with a slash or
// hold a URL stay as they are; others are joined to the base with one slash between, so "./tpl" on
// "/base/" gives "/base/tpl". An empty value becomes the base directory itself.
TEST(ConfigStorePaths, ResolvePath) {
  struct Case {
    const char* value;
    const char* base;
    const char* want;
  } cases[] = {
      {"/etc/ssl/k.pem", "/base", "/etc/ssl/k.pem"},
      {"//host/share", "/base", "//host/share"},
      {"http://h/x", "/base", "http://h/x"},
      {"conf/a.conf", "/base", "/base/conf/a.conf"},
      {"./tpl", "/base/", "/base/tpl"},
      {"", "/base", "/base/"},
      {"D:/x", "/base", "/base/D:/x"},  // drive letters mean nothing here
      {"rel", "", "/root/rel"},         // no base: the root directory
  };
  for (const auto& c : cases) {
    VServerConfig store;
    store.set_root("/root");
    store.mutable_values()["k"] = c.value;
    EXPECT_TRUE(store.ResolvePath("k", c.base)) << c.value;
    EXPECT_EQ(store.Get("k"), c.want) << c.value << " on " << c.base;
  }
  VServerConfig store;
  EXPECT_FALSE(store.ResolvePath("missing", "/base"));
  // A failed lookup must not create the key as a side effect.
  EXPECT_FALSE(store.Has("missing"));
}

// A store whose Load override must not be used for include files.
class RecordingStore : public VServerConfig {
 public:
  // Counts the call and still loads, so a wrong use of the override would show in the counter
  // alone while the entries looked right.
  bool Load(const char* root, const char* file_name, bool name_is_path) override {
    ++override_calls;
    return VServerConfig::Load(root, file_name, name_is_path);
  }
  int override_calls = 0;
};

// The list names three files, split at an ASCII and at a full-width semicolon (A3 BB); the missing
// one is passed over and the result counts the two that were read. "one.conf" is found under the
// conf directory, while the second file is given by its path. "shared" goes from "main" to "from
// one" to "from two", so later files win, yet it keeps its first place in the order.
TEST_F(ConfigStoreTest, IncludeFilesLoad) {
  Write("conf/one.conf", "one: 1\nshared: from one\n");
  const std::string two = Write("elsewhere/two.conf", "two: 2\r\nshared: from two\r\n");
  RecordingStore store;
  store.Set("shared", "main");
  const int read =
      store.LoadIncludeFiles(dir(), dir() + "/conf", "one.conf; missing.conf\xA3\xBB" + two + ";");
  EXPECT_EQ(read, 2);
  EXPECT_EQ(store.override_calls, 0);
  EXPECT_EQ(store.Get("one"), "1");
  EXPECT_EQ(store.Get("two"), "2");
  EXPECT_EQ(store.Get("shared"), "from two");
  EXPECT_THAT(store.key_order(), ElementsAre("shared", "one", "two"));
  EXPECT_EQ(store.LoadIncludeFiles(dir(), dir() + "/conf", ""), 0);
}

// Full-width separators are matched by whole GBK characters and not by single bytes, or a pair
// taken across two characters would split or change the text. A trailing separator gives one more,
// empty item.
TEST(ConfigStoreLists, SplitList) {
  struct Case {
    const char* name;
    std::string text;
    std::string sep;
    bool lower;
    std::vector<std::string> want;
  } cases[] = {
      {"plain", "a;b;c", ";", false, {"a", "b", "c"}},
      {"blanks trimmed", " a ;\tb\t", ";", false, {"a", "b"}},
      {"full-width semicolon, trailing",
       "a\xA3\xBB"
       "b\xA3\xBB",
       ";",
       false,
       {"a", "b", ""}},
      {"full-width comma and period",
       "x\xA3\xAC"
       "y\xA1\xA3z",
       ",",
       false,
       {"x", "y.z"}},
      {"no separator: one item", "Only One", ";", true, {"only one"}},
      {"empty items kept", ";;", ";", false, {"", "", ""}},
      {"lower-case ASCII only", "A\xB0\xA1;B", ";", true, {"a\xB0\xA1", "b"}},
      // "啊Ａ" is B0A1 A3C1: the bytes A1 A3 between them are no "。".
      {"GBK characters stay whole", "\xB0\xA1\xA3\xC1;k", ";", false, {"\xB0\xA1\xA3\xC1", "k"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    EXPECT_EQ(VServerConfig::SplitList(&out, c.text, c.sep, c.lower), static_cast<int>(c.want.size()))
        << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }

  std::vector<std::string> out = {" kept "};
  EXPECT_EQ(VServerConfig::SplitList(&out, "", ";", false), 0);
  EXPECT_THAT(out, ElementsAre(" kept ")) << "an empty text changes nothing";
  // The result is the size of the whole vector, not the number of items added: one earlier item
  // and one new one give 2. The earlier " kept " is trimmed in this call as well.
  EXPECT_EQ(VServerConfig::SplitList(&out, "n", ";", false), 2);
  EXPECT_THAT(out, ElementsAre("kept", "n")) << "appends; every item trimmed";
}

// The last two flags ask for lower case and for a leading dot. Without the dot flag every dot
// goes, inner ones too, so "tar.GZ" becomes "targz"; blanks around the dot in ". gif" go as well.
TEST(ConfigStoreLists, SplitExtensions) {
  std::vector<std::string> bare;
  EXPECT_EQ(VServerConfig::SplitExtensions(&bare, " .JPG ;Png; tar.GZ;. gif", ";", true, false), 4);
  EXPECT_THAT(bare, ElementsAre("jpg", "png", "targz", "gif"));

  std::vector<std::string> dotted;
  EXPECT_EQ(VServerConfig::SplitExtensions(&dotted, "jpg;.png;tar.gz", ";", false, true), 3);
  // The dot is added only to an item that has none, so "tar.gz" stays as it is and does not become
  // ".tar.gz".
  EXPECT_THAT(dotted, ElementsAre(".jpg", ".png", "tar.gz"));

  std::vector<std::string> none;
  EXPECT_EQ(VServerConfig::SplitExtensions(&none, "", ";", true, true), 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace oryx::http_server
