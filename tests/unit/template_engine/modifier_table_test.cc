/*
 * Checks the table that maps modifier names in template tags to escaping code, and the functions
 * that pick a modifier from the parser's context. Lookup goes through the built-in entries and
 * through custom names starting with "x-", which can be registered or spring up on first lookup.
 * Custom entries are shared by the whole process and are not removed between tests, so each test
 * uses names of its own. Entries are compared by address, because the table hands out pointers to
 * them.
 */
#include "oryxlib/template/engine/modifier_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/template/engine/context_tables.h"
#include "oryxlib/template/engine/html_context_parser.h"

namespace oryx {
namespace tpl {
namespace {

// The value includes its leading '=', as in "=pre"; an empty value means that the tag gave none.
const ModifierInfo* Lookup(const std::string& name, const std::string& value = "") {
  return LookupModifier(name.data(), name.size(), value.data(), value.size());
}

// The tests name built-in entries by position, so a change to the order of the table changes what
// the numbers below refer to.
const ModifierInfo* Builtin(int i) { return &kBuiltinModifiers[i].modifier_info; }

// Runs a modifier with null as its third argument and an empty last one, so it suits only
// modifiers that need neither.
std::string Apply(const ModifierInfo* info, const std::string& in) {
  std::string out;
  StringEmitter emitter(&out);
  info->modifier->Modify(in.data(), in.size(), nullptr, &emitter, "");
  return out;
}

// The rows stand in the order of kBuiltinModifiers and are compared index by index. Several
// entries share a letter, such as the four under 'H', and only the value tells them apart.
TEST(ModifierTable, BuiltinEntries) {
  struct Row {
    const char* long_name;
    char letter;
    int32_t klass;
    const TemplateModifier* modifier;
  } rows[kNumBuiltinModifiers] = {
      {"cleanse_css", 'c', 1, &cleanse_css},
      {"html_escape", 'h', 1, &html_escape},
      {"html_escape_with_arg=snippet", 'H', 1, &snippet_escape},
      {"html_escape_with_arg=pre", 'H', 1, &pre_escape},
      {"html_escape_with_arg=attribute", 'H', 1, &cleanse_attribute},
      {"html_escape_with_arg=url", 'H', 1, &url_html_escape},
      {"javascript_escape", 'j', 1, &javascript_escape},
      {"json_escape", 'o', 1, &json_escape},
      {"pre_escape", 'p', 1, &pre_escape},
      {"url_query_escape", 'u', 1, &url_query_escape},
      {"url_escape_with_arg=javascript", 'U', 1, &url_javascript_escape},
      {"url_escape_with_arg=html", 'U', 1, &url_html_escape},
      {"url_escape_with_arg=query", 'U', 1, &url_query_escape},
      {"none", '\0', 3, &null_modifier},
      {"xml_escape", '\0', 1, &xml_escape},
      {"javascript_escape_with_arg=number", 'J', 1, &javascript_number},
      {"url_escape_with_arg=css", 'U', 1, &url_css_escape},
      {"img_src_url_escape_with_arg=javascript", 'I', 1, &img_src_javascript_escape},
      {"img_src_url_escape_with_arg=html", 'I', 1, &img_src_html_escape},
      {"img_src_url_escape_with_arg=css", 'I', 1, &img_src_css_escape},
  };
  for (int i = 0; i < kNumBuiltinModifiers; ++i) {
    const ModifierInfo& info = *Builtin(i);
    SCOPED_TRACE(rows[i].long_name);
    EXPECT_EQ(info.long_name, rows[i].long_name);
    EXPECT_EQ(info.short_name, rows[i].letter);
    EXPECT_EQ(info.escaping_class, rows[i].klass);
    EXPECT_EQ(info.modifier, rows[i].modifier);
    EXPECT_TRUE(info.is_registered);
    // An entry requires a value exactly when its long name contains '='.
    EXPECT_EQ(info.modval_required, std::strchr(rows[i].long_name, '=') != nullptr);

    // Found by its long name (split at '=' as a tag splits it).
    const std::string name = info.long_name;
    const size_t eq = name.find('=');
    const std::string base = name.substr(0, eq);
    // The '=' stays with the value, so "html_escape_with_arg=pre" is looked up as
    // "html_escape_with_arg" and "=pre".
    const std::string value = eq == std::string::npos ? "" : name.substr(eq);
    EXPECT_EQ(Lookup(base, value), &info);
    // A null letter means that there is no short form; such an entry is found by its long name
    // alone.
    if (info.short_name != '\0') {
      EXPECT_EQ(Lookup(std::string(1, info.short_name), value), &info);
    }
  }
  EXPECT_EQ(prefix_line_info.long_name, "");
  EXPECT_EQ(prefix_line_info.escaping_class, ESCAPING_STANDARD);
  EXPECT_EQ(prefix_line_info.modifier, &prefix_line);
}

// Names have to match in full and the value has to fit. "H" alone finds nothing because its
// entries all need a value, "h" takes none, and "html" is no abbreviation of html_escape.
TEST(ModifierTable, LookupEdgeCases) {
  EXPECT_EQ(Lookup("H", "=pre"), Builtin(3));
  EXPECT_EQ(Lookup("html_escape_with_arg", "=pre"), Builtin(3));
  EXPECT_EQ(Lookup("H"), nullptr);
  EXPECT_EQ(Lookup("h", "=x"), nullptr);
  EXPECT_EQ(Lookup("H", "=bogus"), nullptr);
  EXPECT_EQ(Lookup("none"), Builtin(13));
  EXPECT_EQ(Lookup("n"), nullptr);
  EXPECT_EQ(Lookup("xml_escape"), Builtin(14));
  EXPECT_EQ(Lookup("unknown_modifier"), nullptr);
  EXPECT_EQ(Lookup("html"), nullptr);
  EXPECT_EQ(Lookup("U", "=css"), Builtin(16));
  EXPECT_EQ(Lookup("J", "=number"), Builtin(15));
  EXPECT_EQ(Lookup("I", "=html"), Builtin(18));
}

// Looking up an unknown "x-" name adds an unregistered entry that copies its input unchanged. Name
// and value together form the key, so "=1", "=2" and no value give three entries, and a repeated
// lookup returns the same pointer.
TEST(ModifierTable, UnknownCustomNamesBecomePassThroughEntries) {
  const ModifierInfo* first = Lookup("x-foo", "=1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->long_name, "x-foo=1");
  EXPECT_EQ(first->escaping_class, ESCAPING_UNIQUE);
  EXPECT_FALSE(first->is_registered);
  EXPECT_EQ(Apply(first, "<a&>"), "<a&>");
  EXPECT_EQ(Lookup("x-foo", "=1"), first);
  EXPECT_NE(Lookup("x-foo", "=2"), first);
  const ModifierInfo* bare = Lookup("x-foo");
  EXPECT_EQ(bare->long_name, "x-foo");
  EXPECT_EQ(Lookup("x-foo"), bare);
}

TEST(ModifierTable, CustomRegistration) {
  // A name ending in '=' accepts any value, and its entry keeps the name as registered instead of
  // the value that was asked for.
  EXPECT_TRUE(RegisterModifier("x-reg=", &html_escape));
  const ModifierInfo* any = Lookup("x-reg", "=anything");
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->long_name, "x-reg=");
  EXPECT_TRUE(any->is_registered);
  EXPECT_EQ(any->escaping_class, ESCAPING_UNIQUE);
  EXPECT_EQ(Apply(any, "<"), "&lt;");
  EXPECT_TRUE(RegisterModifier("x-reg=a", &pre_escape));
  EXPECT_EQ(Lookup("x-reg", "=a")->long_name, "x-reg=a");  // the longer name wins
  EXPECT_EQ(Lookup("x-reg", "=b")->long_name, "x-reg=");

  // Registration order does not change the choice.
  EXPECT_TRUE(RegisterModifier("x-ord=a", &pre_escape));
  EXPECT_TRUE(RegisterModifier("x-ord=", &html_escape));
  EXPECT_EQ(Lookup("x-ord", "=a")->long_name, "x-ord=a");

  // A name is either plain or valued, never both; the refusal works in both directions, as x-plain
  // shows below.
  EXPECT_FALSE(RegisterModifier("x-reg", &html_escape));    // clashes with the valued forms
  EXPECT_FALSE(RegisterModifier("x-reg=a", &html_escape));  // twice
  EXPECT_FALSE(RegisterModifier("foo", &html_escape));      // not custom
  EXPECT_TRUE(RegisterModifier("x-plain", &html_escape));
  EXPECT_FALSE(RegisterModifier("x-plain", &html_escape));
  EXPECT_FALSE(RegisterModifier("x-plain=a", &html_escape));
  // Different values of one name can be registered side by side without a catch-all form.
  EXPECT_TRUE(RegisterModifier("x-f=a", &html_escape));
  EXPECT_TRUE(RegisterModifier("x-f=b", &html_escape));

  EXPECT_TRUE(RegisterXssSafeModifier("x-safe", &null_modifier));
  EXPECT_EQ(Lookup("x-safe")->escaping_class, ESCAPING_SAFE);
  // Registering a modifier as safe needs the "x-" prefix too.
  EXPECT_FALSE(RegisterXssSafeModifier("safe", &null_modifier));
}

TEST(ModifierTable, RegisteredNameWinsOverAnEarlierUnknownOne) {
  // This lookup creates the unregistered entry first. The registration still succeeds, and later
  // lookups have to find the registered entry instead.
  const ModifierInfo* unknown = Lookup("x-late");
  EXPECT_FALSE(unknown->is_registered);
  EXPECT_TRUE(RegisterModifier("x-late", &html_escape));
  EXPECT_TRUE(Lookup("x-late")->is_registered);
}

// Asks whether the modifier a template names may stand in place of the one chosen for it. The
// relation depends on the direction: html_escape (1) accepts "H=attribute"-style relatives such as
// "H=pre", while the attribute entry (4) does not accept plain "h".
TEST(ModifierTable, SafeAlternatives) {
  struct Case {
    int ours;
    const char* name;
    const char* value;
    bool safe;
  } cases[] = {
      {1, "H", "=pre", true},         {1, "p", "", true},          {1, "U", "=html", true},
      {1, "j", "", false},            {6, "o", "", true},          {0, "U", "=css", true},
      {9, "U", "=query", true},       {4, "H", "=attribute", true}, {4, "h", "", false},
      {7, "j", "", true},             {5, "U", "=html", true},     {14, "h", "", true},
      {15, "j", "", false},           {6, "I", "=javascript", true}, {1, "I", "=html", true},
  };
  for (const Case& c : cases) {
    const ModifierInfo* theirs = Lookup(c.name, c.value);
    // The entry is dereferenced below, so a failed lookup has to end the test here.
    ASSERT_NE(theirs, nullptr) << c.name << c.value;
    EXPECT_EQ(IsSafeAlternative(*Builtin(c.ours), *theirs), c.safe) << Builtin(c.ours)->long_name << " vs "
                                                                    << c.name << c.value;
  }
}

// The text uses the letter where there is one and otherwise the long name, which is why XML gives
// ":xml_escape". The separator goes between entries only.
TEST(ModifierTable, ModifierText) {
  EXPECT_EQ(ModifierToText(*AutoEscapeEntry(AUTO_HTML_UNQUOTED)), ":H=attribute");
  EXPECT_EQ(ModifierToText(*AutoEscapeEntry(AUTO_XML)), ":xml_escape");
  EXPECT_EQ(ModifierToText(*AutoEscapeEntry(AUTO_JS)), ":j");
  ModifierList list = {AutoEscapeEntry(AUTO_URL_HTML), AutoEscapeEntry(AUTO_JS_NUMBER)};
  EXPECT_EQ(ModifiersToText(list, ""), ":U=html:J=number");
  EXPECT_EQ(ModifiersToText(list, ", "), ":U=html, :J=number");
  EXPECT_EQ(ModifiersToText({}, ","), "");
}

// An empty list does not imply an error: the MODE_CSS case below expects AUTO_NONE with an empty
// message. That is why both are stored and checked separately.
struct AutoCase {
  const char* text;
  int mode;
  int expected;  // AUTO_NONE for an empty list
  const char* error;
};

// Quotes and position decide as much as the attribute does. At the start of a quoted href the
// whole URL is checked, giving AUTO_URL_HTML; after "/x?q=" it is AUTO_HTML inside quotes and
// AUTO_URL_QUERY without them. In JavaScript an open string gives AUTO_JS and bare code
// AUTO_JS_NUMBER.
TEST(AutoEscape, ListForEachHtmlContext) {
  const AutoCase cases[] = {
      {"<a href=", MODE_HTML, AUTO_NONE, "Value of URL attribute \"href\" must be enclosed in quotes."},
      {"<a href=\"", MODE_HTML, AUTO_URL_HTML, ""},
      {"<a href='", MODE_HTML, AUTO_URL_HTML, ""},
      {"<a href=\"/x?q=", MODE_HTML, AUTO_HTML, ""},
      {"<a href=/x?q=", MODE_HTML, AUTO_URL_QUERY, ""},
      {"<a title=", MODE_HTML, AUTO_HTML_UNQUOTED, ""},
      {"<a title=\"", MODE_HTML, AUTO_HTML, ""},
      {"<a onclick=\"f('", MODE_HTML, AUTO_JS, ""},
      {"<a onclick=\"f(", MODE_HTML, AUTO_JS_NUMBER, ""},
      {"<a onclick=", MODE_HTML, AUTO_NONE, "Value of javascript attribute \"onclick\" must be enclosed in quotes."},
      {"<p style=\"color:", MODE_HTML, AUTO_CSS, ""},
      {"<p style=", MODE_HTML, AUTO_NONE, "Value of style attribute \"style\" must be enclosed in quotes."},
      {"<script>var x=", MODE_HTML, AUTO_JS_NUMBER, ""},
      {"<script>var x=\"", MODE_HTML, AUTO_JS, ""},
      {"<a", MODE_HTML, AUTO_HTML_UNQUOTED, ""},
      {"<a hr", MODE_HTML, AUTO_HTML_UNQUOTED, ""},
      {"<style>p {", MODE_HTML, AUTO_CSS, ""},
      {"hello ", MODE_HTML, AUTO_HTML, ""},
      {"<!-- ", MODE_HTML, AUTO_HTML, ""},
      {"<meta content=\"0; url=", MODE_HTML, AUTO_URL_HTML, ""},
      {"var x = ", MODE_JS, AUTO_JS_NUMBER, ""},
      {"var x = '", MODE_JS, AUTO_JS, ""},
      {"p { color: ", MODE_CSS, AUTO_NONE, ""},
      {"class=\"", MODE_HTML_IN_TAG, AUTO_HTML, ""},
  };
  for (const AutoCase& c : cases) {
    HtmlContextParser parser;
    parser.ResetMode(c.mode);
    parser.Parse(c.text);
    std::string error;
    const ModifierList list = AutoModifiersForHtml(&parser, &error);
    if (c.expected == AUTO_NONE) {
      EXPECT_TRUE(list.empty()) << c.text;
    } else {
      // The size is asserted first because list[0] must not be read from an empty list.
      ASSERT_EQ(list.size(), 1u) << c.text;
      EXPECT_EQ(list[0], AutoEscapeEntry(c.expected)) << c.text << " gave " << ModifierToText(*list[0]);
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(AutoEscape, AValueThatHadNotBegunCountsAsBegun) {
  HtmlContextParser parser;
  parser.Parse("<a href=\"");
  std::string error;
  EXPECT_EQ(AutoModifiersForHtml(&parser, &error)[0], AutoEscapeEntry(AUTO_URL_HTML));
  // A second variable right after the first is no longer at the URL's start.
  // (The quoted value was already begun by the quote, so only unquoted ones move.)
  HtmlContextParser unquoted;
  unquoted.Parse("<a title=");
  EXPECT_EQ(AutoModifiersForHtml(&unquoted, &error)[0], AutoEscapeEntry(AUTO_HTML_UNQUOTED));
  // Choosing the modifiers is not a pure query: it also moves the parser into the value, as if the
  // variable's text had been fed. Calling it twice for one variable could therefore give different
  // answers.
  EXPECT_EQ(htmlparser_internal_state(unquoted.raw()), HTMLPARSER_STATE_INT_VALUE_TEXT);
  unquoted.Parse(" x=");
  EXPECT_STREQ(unquoted.attribute(), "x");  // the inserted value ended at the space
}

// Lists are compared by the pointers they hold, so AutoEscapeEntry has to return the same address
// each time. JSON uses the AUTO_JS entry, and the JSON and XML functions accept a null parser.
TEST(AutoEscape, OtherContextsAndDefaults) {
  HtmlContextParser parser;
  std::string error;
  EXPECT_EQ(AutoModifiersForCss(&parser, &error), ModifierList{AutoEscapeEntry(AUTO_CSS)});
  EXPECT_EQ(AutoModifiersForJson(nullptr, &error), ModifierList{AutoEscapeEntry(AUTO_JS)});
  EXPECT_EQ(AutoModifiersForXml(nullptr, &error), ModifierList{AutoEscapeEntry(AUTO_XML)});
  EXPECT_EQ(error, "");
  EXPECT_EQ(DefaultModifiersForHtml(), ModifierList{AutoEscapeEntry(AUTO_HTML)});
  EXPECT_EQ(DefaultModifiersForJs(), ModifierList{AutoEscapeEntry(AUTO_JS)});
  EXPECT_EQ(DefaultModifiersForCss(), ModifierList{AutoEscapeEntry(AUTO_CSS)});
  EXPECT_EQ(DefaultModifiersForJson(), ModifierList{AutoEscapeEntry(AUTO_JS)});
  EXPECT_EQ(DefaultModifiersForXml(), ModifierList{AutoEscapeEntry(AUTO_XML)});

  // Ties each automatic choice to its built-in entry and stored value. AUTO_URL_HTML, for example,
  // is entry 11, url_escape_with_arg=html, with the value "=html".
  struct Entry {
    int which;
    int builtin;
    const char* value;
  } entries[] = {{AUTO_HTML, 1, ""},        {AUTO_HTML_UNQUOTED, 4, "=attribute"}, {AUTO_JS, 6, ""},
                 {AUTO_JS_NUMBER, 15, "=number"}, {AUTO_URL_HTML, 11, "=html"},  {AUTO_URL_QUERY, 9, ""},
                 {AUTO_CSS, 0, ""},         {AUTO_XML, 14, ""}};
  for (const Entry& e : entries) {
    const ModifierAndValue* entry = AutoEscapeEntry(e.which);
    EXPECT_EQ(entry->modifier_info, Builtin(e.builtin));
    // The text is built from pointer and length, so the check does not rely on a terminating null.
    EXPECT_EQ(std::string(entry->value, entry->value_len), e.value);
  }
  // The entry for AUTO_NONE exists but has no modifier, so its modifier_info must not be
  // dereferenced.
  EXPECT_EQ(AutoEscapeEntry(AUTO_NONE)->modifier_info, nullptr);
}

// Eight threads register and look up custom modifiers at once: every thread
// must see one entry per unknown name, and every registration must land.
TEST(ModifierTableConcurrent, RegisterAndLookupFromEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kNames = 40;
  // Sized in full before any thread starts. Each thread writes only its own row, so the vectors
  // need no lock.
  std::vector<std::vector<const ModifierInfo*>> seen(kThreads, std::vector<const ModifierInfo*>(kNames));
  std::atomic<int> registered{0};
  // Holds the threads back until all of them exist, so that their calls really overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // are running.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < kNames; ++k) {
        const std::string own = "x-conc-t" + std::to_string(t) + "-" + std::to_string(k);
        // Thread and index together make the name unique, so every call should succeed and the
        // total should reach 8 * 40 = 320.
        if (RegisterModifier(own.c_str(), &html_escape)) registered++;
        const std::string shared = "x-conc-shared-" + std::to_string(k);
        // All threads ask for the same unregistered names, so they race to create each entry.
        seen[t][k] = Lookup(shared, "=v");
        const ModifierInfo* mine = Lookup(own);
        // The penalty exceeds the 320 that can be counted at most, so a single lost registration
        // cannot be made up for by the others.
        if (mine == nullptr || !mine->is_registered) registered -= 1000;
        Lookup("h");
      }
    });
  }
  go = true;
  // Joining comes before any read of seen, which makes the rows of all threads visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(registered.load(), kThreads * kNames);
  for (int k = 0; k < kNames; ++k) {
    // Comparing addresses with thread 0 shows that the race left one entry per name, not several
    // with equal text.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][k], seen[0][k]) << k;
    EXPECT_EQ(seen[0][k]->long_name, "x-conc-shared-" + std::to_string(k) + "=v");
  }
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
