// Driving the oryx_fulltext* family through the built core library the way
// a module does, against one Solr test server for the test program.
#ifndef ORYX_TESTS_UNIT_FULLTEXT_FULLTEXT_FIXTURE_H_
#define ORYX_TESTS_UNIT_FULLTEXT_FULLTEXT_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oryxlib/core/host_record.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "tests/unit/fulltext/solr_server.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {

constexpr uint32_t kIndexWord = 13;
constexpr uint32_t kDocWord = 14;
constexpr uint32_t kListWord = 5;
constexpr uint32_t kMapWord = 4;

// The cores the test server holds; each test uses cores of its own.
inline const std::vector<std::string>& TestCores() {
  static const std::vector<std::string> cores = {"shape", "typed", "paged", "edges", "cn", "busy", "plain", "short", "types"};
  return cores;
}

// A by-reference text variable of the module (an error argument).
struct TextVar {
  char* text = nullptr;
  ~TextVar() { rt::Free(text); }
  HostArg Arg() {
    HostArg a{};
    a.value.ptr = &text;
    a.type = kHostText;
    return a;
  }
  std::string Take() {
    std::string s = text != nullptr ? text : "";
    rt::Free(text);
    text = nullptr;
    return s;
  }
};

// A by-reference integer variable of the module.
struct IntVar {
  explicit IntVar(int32_t v) : value(v) {}
  int32_t value;
  HostArg Arg() {
    HostArg a{};
    a.value.ptr = &value;
    a.type = kHostInt;
    return a;
  }
};

struct Outcome {
  bool ok = false;
  std::string error;  // GBK
};

// One module object of a family, made by its Creator (none when
// `creator` is null: a command such as Clone fills the cell) and given back
// by its Release.
class Object {
 public:
  Object(const char* creator, const char* release, uint32_t word)
      : release_(release), word_(word) {
    if (creator == nullptr) return;
    rt::Args a;
    a.Object(cell_, word_);
    rt::Call(Core().Command(creator), a);
  }
  ~Object() {
    rt::Args a;
    a.Object(cell_, word_);
    rt::Call(Core().Command(release_), a);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Calls `command` on the object with the arguments `build` adds.
  template <typename Build>
  HostArg Call(const char* command, Build build) {
    rt::Args a;
    a.Object(cell_, word_);
    build(a);
    CommandFn fn = Core().Command(command);
    EXPECT_NE(fn, nullptr) << command;
    return rt::Call(fn, a);
  }
  // The same with an error variable added last; the outcome.
  template <typename Build>
  Outcome Checked(const char* command, Build build) {
    TextVar error;
    Outcome out;
    out.ok = Call(command, [&](rt::Args& a) {
               build(a);
               a.Raw(error.Arg());
             }).value.i32 != 0;
    out.error = error.Take();
    return out;
  }
  rt::Cell& cell() { return cell_; }
  uint32_t word() const { return word_; }

 private:
  rt::Cell cell_;
  const char* release_;
  uint32_t word_;
};

class Doc : public Object {
 public:
  explicit Doc(bool create = true)
      : Object(create ? "oryx_fulltextDocCreator" : nullptr, "oryx_fulltextDocRelease", kDocWord) {}
  Doc(const std::string& id, const std::string& type) : Doc() { Init(id, type); }

  Outcome Init(const std::string& id, const std::string& type) {
    return Checked("oryx_fulltextDocInit", [&](rt::Args& a) { a.Text(id).Text(type); });
  }
  Outcome Text(const std::string& name, const std::string& value) {
    return Checked("oryx_fulltextDocAddField", [&](rt::Args& a) {
      a.Text(name).Text(value).Omitted().Omitted().Omitted().Omitted().Omitted().Omitted();
    });
  }
  bool Long(const std::string& name, int64_t v) {
    return Call("oryx_fulltextDocAddLongField", [&](rt::Args& a) { a.Text(name).Long(v); }).value.i32 != 0;
  }
  bool Double(const std::string& name, double v) {
    return Call("oryx_fulltextDocAddDoubleField", [&](rt::Args& a) { a.Text(name).Double(v); }).value.i32 != 0;
  }
  bool Bool(const std::string& name, bool v) {
    return Call("oryx_fulltextDocAddBooleanField", [&](rt::Args& a) { a.Text(name).Bool(v); }).value.i32 != 0;
  }
  bool Date(const std::string& name, double ole) {
    return Call("oryx_fulltextDocAddDateField", [&](rt::Args& a) { a.Text(name).Date(ole); }).value.i32 != 0;
  }
};

// What a search takes after the query; absent members are omitted.
struct SearchArgs {
  std::optional<std::string> sort, field_list, filter, extra;
  std::optional<int32_t> page_size;
  IntVar* page = nullptr;
  IntVar* page_count = nullptr;
  Object* raw = nullptr;  // a map
};

class Index : public Object {
 public:
  explicit Index(bool create = true)
      : Object(create ? "oryx_fulltextCreator" : nullptr, "oryx_fulltextRelease", kIndexWord) {}

  Outcome Init(const std::string& url) {
    return Checked("oryx_fulltextInit", [&](rt::Args& a) { a.Text(url); });
  }
  Outcome Add(Doc& doc) {
    return Checked("oryx_fulltextAddDoc", [&](rt::Args& a) { a.Object(doc.cell(), kDocWord); });
  }
  Outcome Delete(const char* command, const std::string& what) {
    return Checked(command, [&](rt::Args& a) { a.Text(what); });
  }
  // Search with the result list `list` (a VList object).
  Outcome Search(const std::string& query, Object& list, const SearchArgs& s = SearchArgs()) {
    TextVar error;
    auto text = [](rt::Args& a, const std::optional<std::string>& t) {
      if (t) {
        a.Text(*t);
      } else {
        a.Omitted();
      }
    };
    Outcome out;
    out.ok = Call("oryx_fulltextSearch", [&](rt::Args& a) {
               a.Text(query).Object(list.cell(), kListWord);
               text(a, s.sort);
               text(a, s.field_list);
               text(a, s.filter);
               text(a, s.extra);
               a.Raw(error.Arg());
               if (s.page_size) {
                 a.Int(*s.page_size);
               } else {
                 a.Omitted();
               }
               if (s.page) {
                 a.Raw(s.page->Arg());
               } else {
                 a.Omitted();
               }
               if (s.page_count) {
                 a.Raw(s.page_count->Arg());
               } else {
                 a.Omitted();
               }
               if (s.raw) {
                 a.Object(s.raw->cell(), kMapWord);
               } else {
                 a.Omitted();
               }
             }).value.i32 != 0;
    out.error = error.Take();
    return out;
  }
};

inline std::unique_ptr<Object> NewList() {
  return std::make_unique<Object>("oryx_listCreate", "oryx_listRelease", kListWord);
}
inline std::unique_ptr<Object> NewMap() {
  return std::make_unique<Object>("oryx_mapCreate", "oryx_mapRelease", kMapWord);
}

// A list's or map's JSON form through its ToJSON command, parsed (texts
// stay GBK bytes).
inline Json::Value AsJson(Object& container, const char* command) {
  HostArg r = container.Call(command, [](rt::Args& a) { a.Bool(false); });
  std::string text = rt::TakeText(r);
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &v, nullptr);
  return v;
}

// One test server for a suite. A failure while setting the suite up is
// kept and fails each of its tests (a failure inside SetUpTestSuite would
// only mark them skipped).
class FulltextTest : public EdgeTest {
 protected:
  static void SetUpTestSuite() {
    setup_error_.clear();
    server_ = new SolrServer;
    if (!server_->Start(TestCores())) setup_error_ = server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    EdgeTest::SetUp();
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    server_->TakeRequests();
  }

  static inline SolrServer* server_ = nullptr;
  static inline std::string setup_error_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_FULLTEXT_FULLTEXT_FIXTURE_H_
