/*
 * Serves three views over one shared full-text index whose object cell sits in g_index, with
 * engine work done by named commands looked up through g_host. StartFulltextViews must run first:
 * it stores the host calls, creates the index, initialises it and only then subscribes the views.
 * A request reads its parameters through g_host.param, packs them into rt::Args with the object
 * cell first, runs the command and writes a plain text answer. A command that fails is reported in
 * the response body, and the view still returns true. StopFulltextViews ends the index's life.
 */
#include "tests/e2e/fulltext_views.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/host_args.h"
#include "runtime/host_heap.h"

namespace e2e {
namespace {

namespace rt = oryx::rt;

constexpr uint32_t kIndex = 13;
constexpr uint32_t kDoc = 14;
constexpr uint32_t kList = 5;

HostCalls g_host;
std::unique_ptr<rt::Cell> g_index;  // the index object's cell

// A by-reference variable of the module: an error text or an integer.
struct ErrorVar {
  // Starts null so that a command which reports no text can be told apart from one that does. The
  // text a command stores here belongs to this object, which frees it with the runtime's own
  // allocator.
  char* text = nullptr;
  ~ErrorVar() { rt::Free(text); }
  oryx::HostArg Arg() {
    oryx::HostArg a{};
    // Passes the address of the pointer, not the pointer itself, so the command can store a new
    // text in it. The ErrorVar must therefore outlive the call.
    a.value.ptr = &text;
    a.type = oryx::kHostText;
    return a;
  }
};
std::string Message(const ErrorVar& error) { return std::string("error=") + (error.text ? error.text : "?"); }

oryx::HostArg IntRef(int32_t* v) {
  oryx::HostArg a{};
  a.value.ptr = v;
  a.type = oryx::kHostInt;
  return a;
}

bool Run(const char* command, rt::Args& args) { return rt::Call(g_host.command(command), args).value.i32 != 0; }

// The command on the index with the texts as its arguments and an error
// variable last; "" on success, else the message (GBK).
std::string OnIndex(const char* command, const std::string& text) {
  // A failure without a text becomes "?", because an empty string returned from here means success
  // to the callers.
  ErrorVar error;
  rt::Args a;
  a.Object(*g_index, kIndex).Text(text).Raw(error.Arg());
  if (Run(command, a)) return std::string();
  return error.text != nullptr ? error.text : "?";
}

// "YYYY-MM-DD HH:MM:SS" (UTC) as an OLE date; 0 when it is no date.
double OleDate(const std::string& text) {
  struct tm tm;
  // strptime fills in just the fields its format names, so the rest of the struct must start at
  // zero.
  std::memset(&tm, 0, sizeof tm);
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return 0;
  // Seconds become days, then shift by the 25569 days between 1899-12-30 and 1970-01-01. For
  // example, "1970-01-02 12:00:00" gives 129600 / 86400 + 25569 = 25570.5.
  return static_cast<double>(timegm(&tm)) / 86400.0 + 25569.0;
}

// Ties an engine document to a C++ scope: the creator command fills cell_ and the release command
// runs on every way out of the view. Init comes before the fields are added.
class DocObject {
 public:
  DocObject() { Self("oryx_fulltextDocCreator"); }
  ~DocObject() { Self("oryx_fulltextDocRelease"); }
  rt::Cell& cell() { return cell_; }

  void Init(const std::string& id, const std::string& type) {
    rt::Args a;
    a.Object(cell_, kDoc).Text(id).Text(type);
    Run("oryx_fulltextDocInit", a);
  }
  void Text(const std::string& name, const std::string& value) {
    // An absent parameter arrives as empty text, so the field is left out of the document instead
    // of being stored empty.
    if (value.empty()) return;
    rt::Args a;
    a.Object(cell_, kDoc).Text(name).Text(value);
    Run("oryx_fulltextDocAddField", a);
  }
  // Puts the cell and field name first and lets the callback append the value, so each typed
  // command receives its own argument type after the same two leading arguments.
  template <typename Put>
  void Typed(const char* command, const std::string& name, Put put) {
    rt::Args a;
    a.Object(cell_, kDoc).Text(name);
    put(a);
    Run(command, a);
  }

 private:
  void Self(const char* command) {
    rt::Args a;
    a.Object(cell_, kDoc);
    rt::Call(g_host.command(command), a);
  }
  rt::Cell cell_;
};

bool Add(intptr_t req, intptr_t res) {
  auto param = [req](const char* name) { return g_host.param(req, name); };
  DocObject doc;
  doc.Init(param("id"), param("type"));
  doc.Text("title", param("title"));
  // Each typed field is added only when its parameter has text; otherwise a missing price, for
  // instance, would be indexed as 0.
  if (!param("price").empty()) {
    doc.Typed("oryx_fulltextDocAddLongField", "price",
              [&](rt::Args& a) { a.Long(std::strtoll(param("price").c_str(), nullptr, 10)); });
  }
  if (!param("rating").empty()) {
    doc.Typed("oryx_fulltextDocAddDoubleField", "rating",
              [&](rt::Args& a) { a.Double(std::strtod(param("rating").c_str(), nullptr)); });
  }
  if (!param("hot").empty()) {
    doc.Typed("oryx_fulltextDocAddBooleanField", "hot", [&](rt::Args& a) { a.Bool(param("hot") == "true"); });
  }
  if (!param("published").empty()) {
    doc.Typed("oryx_fulltextDocAddDateField", "published", [&](rt::Args& a) { a.Date(OleDate(param("published"))); });
  }
  ErrorVar error;
  rt::Args a;
  a.Object(*g_index, kIndex).Object(doc.cell(), kDoc).Raw(error.Arg());
  g_host.write(res, Run("oryx_fulltextAddDoc", a) ? "added" : Message(error));
  return true;
}

bool Search(intptr_t req, intptr_t res) {
  auto param = [req](const char* name) { return g_host.param(req, name); };
  auto text = [&](rt::Args& a, const char* name) {
    // An optional argument still takes its place in the list. Skipping it would move the later
    // arguments, such as the error variable, to the wrong position.
    if (param(name).empty()) {
      a.Omitted();
    } else {
      a.Text(param(name));
    }
  };
  rt::Cell list;
  rt::Args create;
  create.Object(list, kList);
  rt::Call(g_host.command("oryx_listCreate"), create);

  // Both numbers go to the command by reference, so the answer shows whatever it leaves in them.
  // Without a "page" parameter the search asks for page 1.
  int32_t page = param("page").empty() ? 1 : std::atoi(param("page").c_str());
  int32_t pages = -1;
  ErrorVar error;
  rt::Args a;
  a.Object(*g_index, kIndex).Text(param("q")).Object(list, kList);
  text(a, "sort");
  text(a, "fl");
  text(a, "fq");
  a.Omitted().Raw(error.Arg());
  if (param("size").empty()) {
    a.Omitted();
  } else {
    a.Int(std::atoi(param("size").c_str()));
  }
  a.Raw(IntRef(&page)).Raw(IntRef(&pages)).Omitted();
  if (Run("oryx_fulltextSearch", a)) {
    rt::Args json;
    json.Object(list, kList).Bool(false);
    oryx::HostArg r = rt::Call(g_host.command("oryx_listToJSON"), json);
    g_host.write(res, "page=" + std::to_string(page) + " pages=" + std::to_string(pages) + "\n" + rt::TakeText(r));
  } else {
    g_host.write(res, Message(error));
  }
  // Reached after success and failure alike, since the list was created before the search ran.
  rt::Args release;
  release.Object(list, kList);
  rt::Call(g_host.command("oryx_listRelease"), release);
  return true;
}

bool Delete(intptr_t req, intptr_t res) {
  std::string error;
  // The first parameter with text wins: with both id and type given, only the ID deletion runs.
  // With neither, the query is used even when it is empty.
  if (!g_host.param(req, "id").empty()) {
    error = OnIndex("oryx_fulltextDeleteDoc", g_host.param(req, "id"));
  } else if (!g_host.param(req, "type").empty()) {
    error = OnIndex("oryx_fulltextDeleteDocByType", g_host.param(req, "type"));
  } else {
    error = OnIndex("oryx_fulltextDeleteDocByTerm", g_host.param(req, "query"));
  }
  g_host.write(res, error.empty() ? "deleted" : "error=" + error);
  return true;
}

}  // namespace

bool StartFulltextViews(const HostCalls& host, const std::string& core_url,
                        const std::function<bool(ViewFn, const std::string&)>& subscribe, std::string* error) {
  g_host = host;
  g_index = std::make_unique<rt::Cell>();
  rt::Args create;
  create.Object(*g_index, kIndex);
  rt::Call(g_host.command("oryx_fulltextCreator"), create);
  const std::string failure = OnIndex("oryx_fulltextInit", core_url);
  // Returning false here or below leaves g_index set, so StopFulltextViews still has an index to
  // release.
  if (!failure.empty()) {
    *error = "the index did not initialise: " + failure;
    return false;
  }
  if (!subscribe(Add, "/ft/add") || !subscribe(Search, "/ft/search") || !subscribe(Delete, "/ft/delete")) {
    *error = "a full-text view was refused";
    return false;
  }
  return true;
}

void StopFulltextViews() {
  if (!g_index) return;
  rt::Args release;
  release.Object(*g_index, kIndex);
  rt::Call(g_host.command("oryx_fulltextRelease"), release);
  // Clearing the pointer makes a second stop do nothing.
  g_index.reset();
}

}  // namespace e2e
