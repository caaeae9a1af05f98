// The oryx_fulltext* family against the Solr test server: the requests on
// the wire, the search paging and sorting rules, the failure texts and a
// Chinese round trip. The allocation ledger comes back to zero after each
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/fulltext/fulltext_fixture.h"

namespace oryx::test {
namespace {

// Six characters at two bytes each in GBK; kTitleUtf8 holds the same six at three bytes each.
// Tests pass the GBK form to the commands and expect the UTF-8 form in the request body, so the
// two must be changed together.
const char kTitleGbk[] = "\xC8\xAB\xCE\xC4\xCB\xF7\xD2\xFD\xB2\xE2\xCA\xD4";  // 全文索引测试
const char kTitleUtf8[] = "\xE5\x85\xA8\xE6\x96\x87\xE7\xB4\xA2\xE5\xBC\x95\xE6\xB5\x8B\xE8\xAF\x95";
// The third and fourth characters of kTitleGbk, bytes 5 to 8, so a search for it has to find a
// word inside the title and not only the whole title.
const char kPartGbk[] = "\xCB\xF7\xD2\xFD";  // 索引

// Expected from a command on an index without a successful Init. Error texts are compared byte for
// byte in GBK.
const char kNotInitialised[] = "\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";  // 未初始化
// 全文索引(Solr)服务器未开启！请先安装和启动Solr服务器，并建立对应的命名空间
const char kServerDown[] =
    "\xC8\xAB\xCE\xC4\xCB\xF7\xD2\xFD(Solr)\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xBF\xAA\xC6\xF4\xA3\xA1\xC7\xEB\xCF\xC8"
    "\xB0\xB2\xD7\xB0\xBA\xCD\xC6\xF4\xB6\xAFSolr\xB7\xFE\xCE\xF1\xC6\xF7\xA3\xAC\xB2\xA2\xBD\xA8\xC1\xA2\xB6\xD4"
    "\xD3\xA6\xB5\xC4\xC3\xFC\xC3\xFB\xBF\xD5\xBC\xE4";

// 2020-01-02 03:04:05 UTC as an OLE date.
const double kDate = 1577934245.0 / 86400.0 + 25569.0;

// A pattern for MatchesTarget, not a literal target: the "#" stands for the tick. It is appended
// to the core path plus "update" for adds and deletes alike.
const std::string kUpdateTarget = "?_=#&boost=1.0&commitWithin=5000&overwrite=true&wt=json";

// Whether the target is the pattern, each "#" of which stands for a run of
// one or more digits (the tick).
bool MatchesTarget(const std::string& target, const std::string& pattern) {
  // Position in the target; the loop below walks the pattern, and the two advance together except
  // at a "#".
  std::size_t t = 0;
  for (char c : pattern) {
    if (c != '#') {
      if (t >= target.size() || target[t] != c) return false;
      ++t;
      continue;
    }
    // The run is taken greedily with no backtracking: for "_=#&wt" and "_=123&wt" the "#" takes
    // 123 and matching goes on at "&". A pattern with a digit right after "#" could therefore
    // never match.
    const std::size_t digits = t;
    while (t < target.size() && target[t] >= '0' && target[t] <= '9') ++t;
    // An empty run is a mismatch, so "_=&wt=json" fails against "_=#&wt=json".
    if (t == digits) return false;
  }
  // The pattern is used up here; target text left over, such as an extra parameter at the end, is
  // a mismatch.
  return t == target.size();
}

// Checks one logged request. The checks are EXPECTs, so one call reports every part that differs;
// callers assert the log's size before indexing into it.
void ExpectRequest(const SolrRequest& r, const std::string& method, const std::string& target_pattern,
                   const std::string& body) {
  EXPECT_EQ(r.method, method);
  EXPECT_TRUE(MatchesTarget(r.target, target_pattern)) << r.target << " !~ " << target_pattern;
  EXPECT_EQ(r.body, body);
  // A GET must carry no content type at all, and a POST has to be sent as JSON.
  EXPECT_EQ(r.content_type, method == "POST" ? "application/json" : "");
}

// The query parameter `name` of a request target; "<none>" without it.
std::string Param(const std::string& target, const std::string& name) {
  for (const char* lead : {"?", "&"}) {
    // The leading "?" or "&" keeps a short name from matching the end of a longer one: "fl" finds
    // "&fl=id" but not the tail of "&hl.fl=title".
    std::size_t at = target.find(lead + name + "=");
    if (at == std::string::npos) continue;
    // Skips the lead character, the name and the "=", which leaves `at` on the first character of
    // the value.
    at += name.size() + 2;
    // For the last parameter find gives npos; npos - at is still at least the length of the rest,
    // so substr runs to the end of the target. The value is returned still percent-encoded.
    return target.substr(at, target.find('&', at) - at);
  }
  return "<none>";
}

// The blocks of this test build on each other: Init reads the core, the first Add runs the schema
// step, and the later blocks rely on that step being over. TakeRequests empties the log, so each
// block sees only the requests of its own calls. Moving or dropping a block changes the counts in
// those after it.
TEST_F(FulltextTest, RequestsOnTheWire) {
  const std::string core = "/solr/shape/";
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("shape")).ok);
  auto log = server_->TakeRequests();
  ASSERT_EQ(log.size(), 2u);
  ExpectRequest(log[0], "GET", core + "admin/ping?_=#&ts=#&wt=json", "");
  // Both parameters must carry one and the same tick; the pattern alone would accept two different
  // numbers.
  EXPECT_EQ(Param(log[0].target, "_"), Param(log[0].target, "ts"));
  ExpectRequest(log[1], "GET", core + "admin/luke?_=#&show=schema&wt=json", "");

  {
    SCOPED_TRACE("the first document after Init: add-field for each new field, _type included");
    Doc doc("7", "news");
    ASSERT_TRUE(doc.Text("title", kTitleGbk).ok);
    Outcome added = index.Add(doc);
    ASSERT_TRUE(added.ok) << added.error;
    log = server_->TakeRequests();
    // Two schema posts, for _type and title, and then the update. The id gets no add-field, and
    // the fields must be in the core before the document that uses them arrives.
    ASSERT_EQ(log.size(), 3u);
    ExpectRequest(log[0], "POST", core + "schema?_=#&wt=json",
                  "{\"add-field\":{\"indexed\":\"true\",\"name\":\"_type\",\"stored\":\"true\",\"type\":\"string\"}}\n");
    ExpectRequest(log[1], "POST", core + "schema?_=#&wt=json",
                  "{\"add-field\":{\"indexed\":\"true\",\"name\":\"title\",\"stored\":\"true\",\"type\":\"text_cz\"}}\n");
    ExpectRequest(log[2], "POST", core + "update" + kUpdateTarget,
                  std::string("[{\"_type\":{\"set\":\"news\"},\"id\":\"7\",\"title\":{\"set\":\"") + kTitleUtf8 +
                      "\"}}]\n");
  }
  {
    SCOPED_TRACE("a later document with new fields sends no schema request (the core refuses them)");
    Doc doc("8", "news");
    ASSERT_TRUE(doc.Long("views", 0));
    ASSERT_TRUE(doc.Double("rating", 1.5));
    ASSERT_TRUE(doc.Bool("hot", true));
    // The OLE date must arrive as UTC text with whole seconds, as the body below shows.
    ASSERT_TRUE(doc.Date("published", kDate));
    Outcome refused = index.Add(doc);
    EXPECT_FALSE(refused.ok);
    // Four fields are unknown here, but the keys of the body are sorted, so hot is the first one
    // the core meets and the one it names.
    EXPECT_EQ(refused.error, "ERROR: [doc=8] unknown field 'hot'");
    log = server_->TakeRequests();
    ASSERT_EQ(log.size(), 1u);
    ExpectRequest(log[0], "POST", core + "update" + kUpdateTarget,
                  "[{\"_type\":{\"set\":\"news\"},\"hot\":{\"set\":\"true\"},\"id\":\"8\",\"published\":{\"set\":"
                  "\"2020-01-02T03:04:05Z\"},\"rating\":{\"set\":\"1.500000\"},\"views\":{\"set\":\"0\"}}]\n");
  }
  {
    SCOPED_TRACE("deletes");
    const struct {
      const char* command;
      std::string what;
      std::string body;
    } deletes[] = {
        {"oryx_fulltextDeleteDoc", "7", "{\"delete\":\"7\"}\n"},
        {"oryx_fulltextDeleteDocByType", "news", "{\"delete\":{\"query\":\"_type:news\"}}\n"},
        {"oryx_fulltextDeleteDocByType", "x OR *:*", "{\"delete\":{\"query\":\"_type:x\\\\ OR\\\\ \\\\*\\\\:\\\\*\"}}\n"},
        {"oryx_fulltextDeleteDocByTerm", "id:[1 TO 5]", "{\"delete\":{\"query\":\"id:[1 TO 5]\"}}\n"},
    };
    for (const auto& d : deletes) {
      Outcome out = index.Delete(d.command, d.what);
      EXPECT_TRUE(out.ok) << d.what << ": " << out.error;
      log = server_->TakeRequests();
      ASSERT_EQ(log.size(), 1u);
      ExpectRequest(log[0], "POST", core + "update" + kUpdateTarget, d.body);
    }
  }
  {
    SCOPED_TRACE("select");
    // Page 0 with size 10 gives start=0 and rows=10, and the bare sort "id" gains "asc". The query
    // is converted from GBK to UTF-8 before percent-encoding, while the extra text goes on the end
    // as it stands, its "&" and "=" unescaped.
    auto list = NewList();
    SearchArgs s;
    s.sort = "id";
    s.field_list = "id,title";
    s.filter = "_type:news";
    s.extra = "hl=on&hl.fl=title";
    s.page_size = 10;
    IntVar page(0);
    s.page = &page;
    ASSERT_TRUE(index.Search("\xB1\xEA\xCC\xE2 a", *list, s).ok);  // 标题 a
    log = server_->TakeRequests();
    ASSERT_EQ(log.size(), 1u);
    ExpectRequest(log[0], "GET",
                  core + "select?_=#&wt=json&q=%E6%A0%87%E9%A2%98%20a&start=0&rows=10&sort=id%20asc"
                         "&fl=id%2Ctitle&fq=_type%3Anews&hl=on&hl.fl=title",
                  "");
  }
}

TEST_F(FulltextTest, CoreFieldOfAnotherTypeIsReplaced) {
  // The fields are put into the core before Init, since Init is where the index reads the core's
  // schema; fields added afterwards would not be compared with the document's.
  ASSERT_TRUE(server_->Post("typed", "schema", R"({"add-field":{"name":"title","type":"string","stored":"true"}})"));
  ASSERT_TRUE(server_->Post("typed", "schema", R"({"add-field":{"name":"rating","type":"double","stored":"true"}})"));
  ASSERT_TRUE(server_->Post("typed", "schema", R"({"add-field":{"name":"_type","type":"string","stored":"true"}})"));
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("typed")).ok);
  // Drops the requests of the setup, so that the log below holds only what Add sends.
  server_->TakeRequests();
  Doc doc("1", "news");
  ASSERT_TRUE(doc.Text("title", "analysed now").ok);
  ASSERT_TRUE(doc.Double("rating", 4.5));  // a double of the same flags needs nothing
  ASSERT_TRUE(index.Add(doc).ok);
  auto log = server_->TakeRequests();
  // One replace-field and the update. The rating and _type fields already have the right type and
  // flags and must cause no request.
  ASSERT_EQ(log.size(), 2u);
  ExpectRequest(log[0], "POST", "/solr/typed/schema?_=#&wt=json",
                "{\"replace-field\":{\"indexed\":\"true\",\"name\":\"title\",\"stored\":\"true\",\"type\":\"text_cz\"}}\n");
  EXPECT_EQ(log[1].target.compare(0, 19, "/solr/typed/update?"), 0);

  // The core now has the analysed field: a word of the title finds it.
  auto list = NewList();
  // A string field matches only on its whole value, "analysed now", so finding the single word
  // shows that the replacement took effect before the document was indexed.
  ASSERT_TRUE(index.Search("title:analysed", *list).ok);
  EXPECT_EQ(AsJson(*list, "oryx_listToJSON").size(), 1u);
}

// Loads 25 documents once for the suite, and its tests only search, so they can run in any order.
// The types split into 13 odd and 12 even. The prices are all different, because 37 and 100 share
// no factor, which makes a sort by price give exactly one order. A test that added or deleted
// documents here would break the counts of the others.
class PagedTest : public FulltextTest {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base one, so the base must be called explicitly, and first: it
    // starts the server that Init needs.
    FulltextTest::SetUpTestSuite();
    index_ = new Index;
    // Keeps the server's own error as the reported cause; Init against a server that did not start
    // would only replace it with a later symptom.
    if (!setup_error_.empty()) return;
    if (!index_->Init(server_->CoreUrl("paged")).ok) setup_error_ = "the paged core did not initialise";
    // The loop stops at the first failure, so the error names the document that failed first.
    for (int i = 1; i <= 25 && setup_error_.empty(); ++i) {
      Doc doc(std::to_string(i), i % 2 ? "odd" : "even");
      doc.Text("title", "item " + std::to_string(i));
      // Scatters the prices against the IDs: documents 1, 2 and 3 cost 37, 74 and 11, so the order
      // of adding cannot pass for a sorted result.
      doc.Long("price", (i * 37) % 100);
      if (!index_->Add(doc).ok) setup_error_ = "document " + std::to_string(i) + " was not added";
    }
  }
  static void TearDownTestSuite() {
    // The index goes before the server, the reverse of the setup; its destructor still calls the
    // release command.
    delete index_;
    index_ = nullptr;
    FulltextTest::TearDownTestSuite();
  }
  static inline Index* index_ = nullptr;
};

TEST_F(PagedTest, SortTexts) {
  // A last key without a direction gets "asc", so "score desc, id" ends in "id asc". A direction
  // that is given keeps its letter case, and blanks around the whole text are trimmed.
  const struct {
    const char* sort;
    const char* sent;
  } cases[] = {
      {"price", "price%20asc"},
      {"price desc", "price%20desc"},
      {"price DESC", "price%20DESC"},
      {"score desc, id", "score%20desc%2C%20id%20asc"},
      {"  price\t", "price%20asc"},
  };
  for (const auto& c : cases) {
    auto list = NewList();
    SearchArgs s;
    s.sort = c.sort;
    Outcome out = index_->Search("*:*", *list, s);
    EXPECT_TRUE(out.ok) << c.sort << ": " << out.error;
    auto log = server_->TakeRequests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Param(log[0].target, "sort"), c.sent) << c.sort;
  }
}

TEST_F(PagedTest, Paging) {
  // With a page size, start is (page - 1) * size and page 0 counts as 1. The page count is 25 /
  // size rounded up: 3 for size 10, 2 for size 20. Page 9 starts at 80, finds nothing, and is
  // written back as 9, not pulled back to the last page. Without a size the page variable is
  // ignored, so page 5 still starts at 0.
  const struct {
    const char* what;
    std::optional<int32_t> size;
    int32_t page_in;
    const char* start;
    const char* rows;
    int32_t page_out, pages_out;
    size_t docs;
  } cases[] = {
      {"page 0 reads page 1", 10, 0, "0", "10", 1, 3, 10},
      {"page 3 starts at 20", 10, 3, "20", "10", 3, 3, 5},
      {"page size 20, page 0", 20, 0, "0", "20", 1, 2, 20},
      {"past the end", 10, 9, "80", "10", 9, 3, 0},
      {"no page size reads every match, variables untouched", std::nullopt, 5, "0", "100000000", 5, -1, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = NewList();
    // The page count starts at -1, a value no search gives, so a variable left untouched can be
    // told from one set to 0.
    IntVar page(c.page_in), pages(-1);
    SearchArgs s;
    s.page_size = c.size;
    s.page = &page;
    s.page_count = &pages;
    ASSERT_TRUE(index_->Search("*:*", *list, s).ok);
    auto log = server_->TakeRequests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Param(log[0].target, "start"), c.start);
    EXPECT_EQ(Param(log[0].target, "rows"), c.rows);
    EXPECT_EQ(page.value, c.page_out);
    EXPECT_EQ(pages.value, c.pages_out);
    EXPECT_EQ(AsJson(*list, "oryx_listToJSON").size(), c.docs);
  }
  {
    SCOPED_TRACE("a total of 0 gives 0 pages");
    auto list = NewList();
    IntVar page(1), pages(-1);
    SearchArgs s;
    s.page_size = 10;
    s.page = &page;
    s.page_count = &pages;
    // The search itself must succeed: no match is an empty result, not an error, and the -1 has to
    // be overwritten.
    ASSERT_TRUE(index_->Search("title:nothing", *list, s).ok);
    EXPECT_EQ(pages.value, 0);
  }
}

TEST_F(PagedTest, PageTwoOfThreeSortedByPrice) {
  auto list = NewList();
  IntVar page(2), pages(0);
  SearchArgs s;
  s.sort = "price";
  s.field_list = "id,price";
  s.page_size = 10;
  s.page = &page;
  s.page_count = &pages;
  ASSERT_TRUE(index_->Search("*:*", *list, s).ok);
  Json::Value docs = AsJson(*list, "oryx_listToJSON");
  ASSERT_EQ(docs.size(), 10u);
  // The expected order is worked out from the same formula the suite loads with; a change to one
  // has to be made in the other.
  std::vector<int> prices;
  for (int i = 1; i <= 25; ++i) prices.push_back((i * 37) % 100);
  std::sort(prices.begin(), prices.end());
  // Page 2 of size 10 covers the sorted positions 10 to 19, hence the offset of 10.
  for (Json::ArrayIndex i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(docs[i]["price"].asInt(), prices[10 + i]) << i;
    // Every document was added with a title, so its absence shows that the field list was applied.
    EXPECT_FALSE(docs[i].isMember("title"));
  }
  EXPECT_EQ(pages.value, 3);
}

TEST_F(PagedTest, ExtraParametersAndTheRawAnswer) {
  // Extra text with or without a leading "&" must be joined by exactly one.
  for (const auto& [extra, sent] : std::vector<std::pair<std::string, std::string>>{
           {"hl=on&hl.fl=title", "&hl=on&hl.fl=title"}, {"&hl=on", "&hl=on"}}) {
    auto list = NewList();
    auto raw = NewMap();
    SearchArgs s;
    s.extra = extra;
    s.raw = raw.get();
    ASSERT_TRUE(index_->Search("_type:odd", *list, s).ok);
    auto log = server_->TakeRequests();
    ASSERT_EQ(log.size(), 1u);
    // Compares the end of the target, which also pins the extra parameters to the last place.
    EXPECT_EQ(log[0].target.substr(log[0].target.size() - sent.size()), sent);
    Json::Value answer = AsJson(*raw, "oryx_mapToJSON");
    // The raw map holds the whole answer, header included, and numFound counts all matches: the 13
    // odd numbers from 1 to 25.
    EXPECT_EQ(answer["response"]["numFound"].asInt(), 13);
    EXPECT_EQ(answer["responseHeader"]["status"].asInt(), 0);
  }
}

TEST_F(FulltextTest, FailureTexts) {
  Index fresh;
  auto list = NewList();
  Doc doc("1", "t");
  // The calls run while this table is being built, from top to bottom, and the loop only compares
  // results. The Init with an empty URL must therefore leave `fresh` uninitialised for the rows
  // after it. The rows with an empty ID, type or query also use `fresh`, which pins that the
  // argument is checked before the missing Init.
  const struct {
    const char* what;
    Outcome out;
    const char* error;
  } cases[] = {
      {"Init with an empty URL", fresh.Init(""), "\xCB\xF7\xD2\xFD\xC2\xB7\xBE\xB6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
      {"AddDoc before Init", fresh.Add(doc), kNotInitialised},
      {"DeleteDoc before Init", fresh.Delete("oryx_fulltextDeleteDoc", "1"), kNotInitialised},
      {"DeleteDocByTerm before Init", fresh.Delete("oryx_fulltextDeleteDocByTerm", "a:b"), kNotInitialised},
      {"Search before Init", fresh.Search("*:*", *list), kNotInitialised},
      {"BeginWrite before Init", fresh.Checked("oryx_fulltextBeginWrite", [](rt::Args&) {}), kNotInitialised},
      {"Optimize before Init", fresh.Checked("oryx_fulltextOptimize", [](rt::Args&) {}), kNotInitialised},
      {"DeleteDoc with an empty ID", fresh.Delete("oryx_fulltextDeleteDoc", ""),
       "\xCE\xC4\xB5\xB5ID\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
      {"DeleteDocByType with an empty type", fresh.Delete("oryx_fulltextDeleteDocByType", ""),
       "\xCE\xC4\xB5\xB5\xC0\xE0\xD0\xCD\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
      {"Search with an empty query", fresh.Search("", *list),
       "\xCB\xD1\xCB\xF7\xCC\xF5\xBC\xFE\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"},
      {"AddField with an empty name", doc.Text("", "v"), "\xD7\xD6\xB6\xCE\xC3\xFB\xCE\xAA\xBF\xD5"},
      {"AddField with an empty value", doc.Text("title", ""), "\xD7\xD6\xB6\xCE\xD6\xB5\xCE\xAA\xBF\xD5"},
      {"a core that does not exist", fresh.Init(server_->CoreUrl("missing")), kServerDown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.out.ok);
    EXPECT_EQ(c.out.error, c.error);
  }
  EXPECT_TRUE(server_->TakeRequests().size() <= 1u);  // only the missing core's ping went out

  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("edges")).ok);
  Outcome answered = index.Search("nofield:x", *list);
  EXPECT_FALSE(answered.ok);
  // A server that answers with an error has its own message passed on, unlike the fixed text used
  // when it cannot be reached.
  EXPECT_EQ(answered.error, "undefined field nofield");
  EXPECT_TRUE(index.Checked("oryx_fulltextBeginWrite", [](rt::Args&) {}).ok);
  EXPECT_TRUE(index.Checked("oryx_fulltextOptimize", [](rt::Args&) {}).ok);

  // Success leaves the error variable alone.
  TextVar error;
  // The old text must come from the host heap, because TextVar frees it with rt::Free. Four bytes
  // hold "old" and its terminator.
  error.text = static_cast<char*>(rt::Alloc(4));
  std::memcpy(error.text, "old", 4);
  // Uses Call rather than Checked, since Checked would add an empty error variable of its own and
  // the old text would never be at stake.
  EXPECT_NE(index.Call("oryx_fulltextBeginWrite", [&](rt::Args& a) { a.Raw(error.Arg()); }).value.i32, 0);
  EXPECT_EQ(error.Take(), "old");
}

TEST_F(FulltextTest, StoppedServer) {
  // A server of its own, so that stopping it leaves the suite's shared one running for the other
  // tests.
  SolrServer stopped;
  ASSERT_TRUE(stopped.Start({"gone"}));
  // Taken while the server still runs. The Init below must then give the same text as for a core
  // that does not exist.
  const std::string url = stopped.CoreUrl("gone");
  stopped.Stop();
  Index index;
  Outcome out = index.Init(url);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, kServerDown);
}

TEST_F(FulltextTest, DocumentFields) {
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("plain")).ok);
  Doc doc("7", "news");
  // The refused field must leave no trace: no add-field and no key in the bodies below.
  EXPECT_FALSE(doc.Text("empty", "").ok);  // adds nothing
  EXPECT_TRUE(doc.Long("zero", 0));
  EXPECT_TRUE(doc.Double("half", 1.5));
  // Created without an object, as the clone command fills the cell; the destructor releases the
  // result like any other document.
  Doc clone(false);
  clone.Call("oryx_fulltextDocClone", [&](rt::Args& a) { a.Object(doc.cell(), kDocWord); });
  server_->TakeRequests();
  ASSERT_TRUE(index.Add(doc).ok);
  ASSERT_TRUE(index.Add(clone).ok);
  auto log = server_->TakeRequests();
  // The clone has only _type, which the first Add already put into the core, so its Add sends a
  // single update.
  ASSERT_EQ(log.size(), 5u);  // add-field _type, half, zero; two updates
  EXPECT_EQ(log[3].body, "[{\"_type\":{\"set\":\"news\"},\"half\":{\"set\":\"1.500000\"},\"id\":\"7\",\"zero\":{\"set\":\"0\"}}]\n");
  EXPECT_EQ(log[4].body, "[{\"_type\":{\"set\":\"news\"},\"id\":\"7\"}]\n");  // the clone: ID and type only

  // Clear drops the fields, the ID and type stay.
  EXPECT_NE(doc.Call("oryx_fulltextDocClear", [](rt::Args&) {}).value.i32, 0);
  ASSERT_TRUE(index.Add(doc).ok);
  // Entry 0 is the update itself, because a document with only _type needs no schema request any
  // more.
  EXPECT_EQ(server_->TakeRequests()[0].body, "[{\"_type\":{\"set\":\"news\"},\"id\":\"7\"}]\n");
}

TEST_F(FulltextTest, ChineseTitleAndDateComeBackAsTheyWent) {
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("cn")).ok);
  Doc doc("cn-1", "article");
  ASSERT_TRUE(doc.Text("title", kTitleGbk).ok);
  ASSERT_TRUE(doc.Date("published", kDate));
  ASSERT_TRUE(doc.Bool("hot", true));
  ASSERT_TRUE(index.Add(doc).ok);
  // A second document with no word in common with the first, so a search that matched everything
  // would show up as two results.
  Doc other("cn-2", "article");
  ASSERT_TRUE(other.Text("title", "\xC6\xE4\xCB\xFB\xC4\xDA\xC8\xDD").ok);  // 其他内容
  ASSERT_TRUE(index.Add(other).ok);

  // A clone is initialised on the same core.
  Index clone(false);
  clone.Call("oryx_fulltextClone", [&](rt::Args& a) { a.Object(index.cell(), kIndexWord); });
  auto list = NewList();
  // No Init is called on the clone, so the search can only succeed if the clone carries the core
  // of the original.
  Outcome found = clone.Search(kPartGbk, *list);
  ASSERT_TRUE(found.ok) << found.error;
  Json::Value docs = AsJson(*list, "oryx_listToJSON");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["id"].asString(), "cn-1");
  EXPECT_EQ(docs[0]["title"].asString(), kTitleGbk);
  EXPECT_EQ(docs[0]["_type"].asString(), "article");
  EXPECT_EQ(docs[0]["hot"].asBool(), true);

  // The date field is a date value again, equal to the one written.
  HostArg r = list->Call("oryx_listGetMap", [](rt::Args& a) { a.Int(1); });
  // The map taken from the list's answer is held in a bare cell, with no Object around it to
  // release it, which is why the test ends with an explicit release. The list command counts from
  // 1, so the 1 above is the same entry as docs[0].
  rt::Cell map_cell;
  map_cell.set(rt::TakeObject(r));
  rt::Args type_args;
  type_args.Object(map_cell, kMapWord).Text("published");
  EXPECT_EQ(rt::Call(Core().Command("oryx_mapGetType"), type_args).value.i32, 7);
  rt::Args date_args;
  date_args.Object(map_cell, kMapWord).Text("published");
  // kDate falls on a whole second, so the trip through text with whole seconds loses nothing but
  // rounding in the last bits.
  EXPECT_DOUBLE_EQ(rt::Call(Core().Command("oryx_mapGetDate"), date_args).value.f64, kDate);
  rt::Args release;
  release.Object(map_cell, kMapWord);
  rt::Call(Core().Command("oryx_mapRelease"), release);
}

TEST_F(FulltextTest, ShortTitleIsConvertedOnce) {
  // GBK answers this short read as other charsets to a detector, and the
  // bytes of 学习 are valid UTF-8 as well: the answer is converted from
  // UTF-8 once, by the HTTP client, and not again.
  const std::string titles[] = {"\xD0\xC2\xCE\xC5", "\xD1\xA7\xCF\xB0"};  // 新闻, 学习
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("short")).ok);
  for (size_t i = 0; i < std::size(titles); ++i) {
    Doc doc("s" + std::to_string(i), "news");
    ASSERT_TRUE(doc.Text("title", titles[i]).ok);
    ASSERT_TRUE(index.Add(doc).ok);
    auto list = NewList();
    // Both titles stay in the core, so the search goes by ID (s0, then s1) to get exactly the
    // document just added.
    ASSERT_TRUE(index.Search("id:s" + std::to_string(i), *list).ok);
    Json::Value docs = AsJson(*list, "oryx_listToJSON");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["title"].asString(), titles[i]);
  }
}

TEST_F(FulltextTest, DeleteByTypeTakesOnlyThatType) {
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("types")).ok);
  // The type "a b" contains a space, which the query syntax would split at if the type were not
  // escaped.
  for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
           {"1", "news"}, {"2", "news"}, {"3", "blog"}, {"4", "a b"}}) {
    Doc doc(id, type);
    ASSERT_TRUE(doc.Text("title", "t" + id).ok);
    ASSERT_TRUE(index.Add(doc).ok);
  }
  // Searches without a page size, so the list holds every document in the core and its length is
  // the true count.
  auto count = [&] {
    auto list = NewList();
    EXPECT_TRUE(index.Search("*:*", *list).ok);
    return AsJson(*list, "oryx_listToJSON").size();
  };
  ASSERT_EQ(count(), 4u);
  // Escaped, this names a type no document has, and the delete succeeds without effect. Read as a
  // query, its *:* would have emptied the core.
  EXPECT_TRUE(index.Delete("oryx_fulltextDeleteDocByType", "x OR *:*").ok);
  EXPECT_EQ(count(), 4u);
  EXPECT_TRUE(index.Delete("oryx_fulltextDeleteDocByType", "a b").ok);
  EXPECT_EQ(count(), 3u);
  // Removes both news documents and leaves the blog one, so the counts run 4, 4, 3, 1.
  EXPECT_TRUE(index.Delete("oryx_fulltextDeleteDocByType", "news").ok);
  EXPECT_EQ(count(), 1u);
}

}  // namespace
}  // namespace oryx::test
