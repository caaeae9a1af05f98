// Several threads on one index: the schema step runs once while searches
// run beside the first adds (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/fulltext/fulltext_doc.h"
#include "oryxlib/data/fulltext/solr_client.h"
#include "tests/unit/fulltext/fulltext_fixture.h"

namespace oryx::test {
namespace {

// Adds nothing to FulltextTest but a suite name, and with it a server start of its own. One test
// shares an index between threads through the exported commands, the other through the engine's
// classes directly.
class FulltextConcurrent : public FulltextTest {};

TEST_F(FulltextConcurrent, EightAddersRunTheSchemaStepOnce) {
  Index index;
  ASSERT_TRUE(index.Init(server_->CoreUrl("busy")).ok);
  // Drops the requests of Init, so the counts below cover only the threads' work.
  server_->TakeRequests();

  constexpr int kAdders = 8;
  std::atomic<int> failures{0}, searches{0};
  std::atomic<bool> adding{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdders; ++t) {
    // The loop variable is captured by value, since it moves on while the thread runs. Each thread
    // has its own document; only the index and the counters are shared. All eight documents have
    // the same four fields, so each thread could trigger the schema step.
    threads.emplace_back([&, t] {
      Doc doc("doc-" + std::to_string(t), "load");
      doc.Text("title", "thread " + std::to_string(t));
      doc.Long("n", t);
      doc.Date("at", 44000.5 + t);
      if (!index.Add(doc).ok) ++failures;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      // The body runs before the flag is tested, so both searchers search at least once even if
      // the adders are already done; the check for at least 2 searches relies on this.
      do {
        auto list = NewList();
        if (!index.Search("*:*", *list).ok) ++failures;
        ++searches;
      } while (adding.load());
    });
  }
  // The first kAdders entries are the adders. They must be joined before the flag is cleared, and
  // the searchers only after it, as they loop until then.
  for (int t = 0; t < kAdders; ++t) threads[t].join();
  adding = false;
  for (size_t t = kAdders; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(searches.load(), 2);

  // Counts the posts by body: a schema step run twice would raise a count above 1, and a differing
  // post would add a fifth key.
  std::map<std::string, int> schema_posts;
  int updates = 0;
  for (const SolrRequest& r : server_->TakeRequests()) {
    if (r.target.find("/schema?") != std::string::npos) ++schema_posts[r.body];
    if (r.target.find("/update?") != std::string::npos) ++updates;
  }
  EXPECT_EQ(updates, kAdders);
  ASSERT_EQ(schema_posts.size(), 4u);  // _type, at, n, title: one add-field each
  for (const auto& [body, count] : schema_posts) {
    EXPECT_EQ(count, 1) << body;
    EXPECT_EQ(body.compare(0, 13, "{\"add-field\":"), 0) << body;
  }

  auto list = NewList();
  ASSERT_TRUE(index.Search("_type:load", *list).ok);
  Json::Value docs = AsJson(*list, "oryx_listToJSON");
  EXPECT_EQ(docs.size(), static_cast<Json::ArrayIndex>(kAdders));
}

// The engine's objects themselves, with nothing between the threads but
// the index: searches read the date fields while the schema step of the
// first adds sets them.
TEST_F(FulltextConcurrent, SearchesBesideTheSchemaStep) {
  VSolrClient index;
  std::string error;
  ASSERT_TRUE(index.Init(server_->CoreUrl("plain"), &error)) << error;
  std::atomic<bool> adding{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t) {
    searchers.emplace_back([&] {
      do {
        // Each search fills a list local to its thread, so the index is the only engine object the
        // searchers share.
        VList list(false);
        std::string why;
        if (!index.Search("*:*", &list, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &why,
                          nullptr)) {
          ++failures;
        }
        list.Clear();
      } while (adding.load());
    });
  }
  std::vector<std::thread> adders;
  for (int t = 0; t < 4; ++t) {
    adders.emplace_back([&, t] {
      VFullTextDoc doc;
      doc.Init("d" + std::to_string(t), "dated", nullptr);
      // The engine takes the date as finished text, where the command takes an OLE date.
      doc.AddField(kFullTextDate, "when", "2020-01-02T03:04:05Z", true, false, true, false, false, false, nullptr);
      std::string why;
      if (!index.AddDoc(doc, &why)) ++failures;
    });
  }
  for (auto& t : adders) t.join();
  adding = false;
  for (auto& t : searchers) t.join();
  EXPECT_EQ(failures.load(), 0);

  VList list(false);
  ASSERT_TRUE(index.Search("_type:dated", &list, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                           &error, nullptr));
  // One document per adder, d0 to d3.
  ASSERT_EQ(list.Count(), 4);
  const VXValue* when = list[0].GetMapPtr()->Find("when");
  ASSERT_NE(when, nullptr);
  // The tag shows that the index knew "when" as a date field by the time of this search; the
  // answer's text was turned into a date value.
  EXPECT_EQ(when->tag(), VSTORETYPE_DATE);
  list.Clear();
}

}  // namespace
}  // namespace oryx::test
