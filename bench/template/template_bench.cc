// Render throughput of the template engine against kainjow mustache and
// mstch on the same page and data: a page with a 100-row section, variables
// with HTML escaping and an included footer. The three outputs are checked
// byte for byte first; then each engine renders the page (building its data
// for every render, as a site does) single-threaded and on 8 threads, and the
// renders per second and the ratios are printed. Each figure is the best of
// R measurements, the engines taking turns, so that a burst of other work on
// a shared machine does not decide a ratio.
//
//   template_bench [--renders N] [--threads T] [--repeat R]
#include <kainjow/mustache.hpp>
#include <mstch/mstch.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"

namespace {

struct Row {
  // The id is text too, so the engines under test get the same characters and number formatting
  // plays no part in the comparison.
  std::string id, name, email, note;
};
struct PageData {
  std::string title;
  std::vector<Row> rows;
  std::string copyright, year;
};

PageData MakeData() {
  PageData d;
  d.title = "Monthly report <2026> & \"friends\"";
  for (int i = 1; i <= 100; ++i) {
    const std::string n = std::to_string(i);
    d.rows.push_back({n, "User <" + n + "> & Co", "user" + n + "@example.com", "says \"hello\" > " + n});
  }
  d.copyright = "(c) Oryx & contributors";
  d.year = "2026";
  return d;
}

// The mustache form of the page; the engine's form marks every variable :h.
const char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>{{title}}</title></head><body>\n<h1>{{title}}</h1>\n"
    "<table>{{#rows}}<tr><td>{{id}}</td><td>{{name}}</td><td>{{email}}</td><td>{{note}}</td></tr>\n"
    "{{/rows}}</table>\n<div>{{>footer}}</div>\n</body></html>\n";
// Both mustache libraries use this text, one through a partial callback and the other through a
// map of partials.
const char kFooter[] = "<footer>{{copyright}} {{year}}</footer>";
// Apart from the :h modifiers this must stay identical to kPage, line breaks included: it is
// stored with DO_NOT_STRIP and main compares the outputs byte for byte.
const char kOryxPage[] =
    "<!DOCTYPE html>\n<html><head><title>{{title:h}}</title></head><body>\n<h1>{{title:h}}</h1>\n"
    "<table>{{#rows}}<tr><td>{{id:h}}</td><td>{{name:h}}</td><td>{{email:h}}</td><td>{{note:h}}</td></tr>\n"
    "{{/rows}}</table>\n<div>{{>footer}}</div>\n</body></html>\n";
const char kOryxFooter[] = "<footer>{{copyright:h}} {{year:h}}</footer>";

// ---- the engine ----

class OryxRenderer {
 public:
  // The cache is borrowed and must outlive the renderer. Renderers on different threads share the
  // one cache that main filled.
  explicit OryxRenderer(oryx::tpl::TemplateCache* cache) : cache_(cache) {}
  std::string Render(const PageData& data) {
    using namespace oryx::tpl;
    TemplateDictionary dict("page");
    dict.SetValue("title", data.title);
    for (const Row& r : data.rows) {
      // Each call adds one more repetition of the rows section, so 100 rows give 100 child
      // dictionaries in page order. They are reached through dict and are not deleted here.
      TemplateDictionary* row = dict.AddSectionDictionary("rows");
      row->SetValue("id", r.id);
      row->SetValue("name", r.name);
      row->SetValue("email", r.email);
      row->SetValue("note", r.note);
    }
    TemplateDictionary* footer = dict.AddIncludeDictionary("footer");
    // "footer" above matches the {{>footer}} tag, while this name must equal the key under which
    // main stored the footer template. The footer's two values go into its own dictionary.
    footer->SetFilename("bench/footer");
    footer->SetValue("copyright", data.copyright);
    footer->SetValue("year", data.year);
    std::string out;
    StringEmitter emitter(&out);
    // In main's comparison this marker differs from a rendered page, so a failed expansion ends
    // the program before anything is timed.
    if (!cache_->ExpandWithData("bench/page", DO_NOT_STRIP, &dict, nullptr, &emitter)) out = "<render failed>";
    return out;
  }

 private:
  oryx::tpl::TemplateCache* cache_;
};

// ---- kainjow mustache (one parsed template per renderer) ----

class KainjowRenderer {
 public:
  // The page is parsed here, once per renderer, and later renders reuse it. Measure creates the
  // renderer inside its timed span, so each thread pays for one parse.
  KainjowRenderer() : page_(std::string(kPage)) {}
  std::string Render(const PageData& page) {
    using kainjow::mustache::data;
    data d;
    d.set("title", page.title);
    data rows{data::type::list};
    for (const Row& r : page.rows) {
      data row;
      row.set("id", r.id);
      row.set("name", r.name);
      row.set("email", r.email);
      row.set("note", r.note);
      rows.push_back(row);
    }
    d.set("rows", rows);
    d.set("copyright", page.copyright);
    d.set("year", page.year);
    d.set("footer", kainjow::mustache::partial{[] { return std::string(kFooter); }});
    return page_.render(d);
  }

 private:
  kainjow::mustache::mustache page_;
};

// ---- mstch ----

class MstchRenderer {
 public:
  std::string Render(const PageData& data) {
    mstch::map ctx;
    ctx.emplace("title", data.title);
    mstch::array rows;
    rows.reserve(data.rows.size());
    for (const Row& r : data.rows) {
      rows.push_back(mstch::map{{"id", r.id}, {"name", r.name}, {"email", r.email}, {"note", r.note}});
    }
    ctx.emplace("rows", std::move(rows));
    ctx.emplace("copyright", data.copyright);
    ctx.emplace("year", data.year);
    // mstch::render takes the template as text, so parsing belongs to the cost of each render,
    // unlike in the two renderers above.
    return mstch::render(page_, ctx, partials_);
  }

 private:
  const std::string page_ = kPage;
  const std::map<std::string, std::string> partials_ = {{"footer", kFooter}};
};

// Renders per second of `threads` threads sharing `total` renders; each
// thread makes its renderer with `make`.
template <typename Renderer>
double Measure(const std::function<Renderer()>& make, const PageData& data, int total, int threads) {
  // The division drops the remainder: 20000 renders on 3 threads give 6666 each. The returned rate
  // is based on the 19998 actually done, not on total.
  const int per_thread = total / threads;
  std::vector<std::thread> workers;
  // Sized before a thread starts, so each worker writes its own element without a lock and the
  // vector never reallocates under them.
  std::vector<size_t> sizes(threads);
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      Renderer r = make();
      size_t bytes = 0;
      for (int i = 0; i < per_thread; ++i) bytes += r.Render(data).size();
      // The sum is kept in a local and stored once, so threads do not keep writing to neighbouring
      // elements while they render.
      sizes[t] = bytes;
    });
  }
  // The clock is read after the last join, so the time covers thread start, renderer construction
  // and the slowest worker.
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(per_thread) * threads / seconds;
}

// Returns true on equality, otherwise reports the first differing byte: "abc" against "abd" gives
// 2. If one output is a prefix of the other, the position is the shorter length and that side
// prints as empty.
bool SameBytes(const char* name, const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  std::fprintf(stderr, "outputs differ from %s at byte %zu:\n  oryx: %.60s\n  %s: %.60s\n", name, at,
               ours.c_str() + at, name, theirs.c_str() + at);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int renders = 20000;
  int threads = 8;
  int repeat = 3;
  // Options are read in pairs, so a last option without a value is ignored, as is a pair with an
  // unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--renders") == 0) renders = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
  }
  // atoi gives 0 for text that is not a number, and this check rejects it for each option. It also
  // keeps the division in Measure away from zero and gives each thread at least one render in the
  // measured runs.
  if (renders < threads || threads < 1 || repeat < 1) {
    std::fprintf(stderr, "usage: template_bench [--renders N] [--threads T] [--repeat R]\n");
    return 2;
  }
  oryx::tpl::TemplateCache cache;
  oryx::tpl::ZNTmplOut report(nullptr, nullptr);
  // Both templates must be in the cache before the first render, because the page finds its footer
  // there by name. Parse messages collect in report.
  if (!cache.StringToTemplateCache("bench/page", kOryxPage, oryx::tpl::DO_NOT_STRIP, &report) ||
      !cache.StringToTemplateCache("bench/footer", kOryxFooter, oryx::tpl::DO_NOT_STRIP, &report)) {
    std::fprintf(stderr, "the engine's page does not parse: %s\n", report.str().c_str());
    return 1;
  }
  const PageData data = MakeData();
  const std::string ours = OryxRenderer(&cache).Render(data);
  const std::string kainjow_out = KainjowRenderer().Render(data);
  const std::string mstch_out = MstchRenderer().Render(data);
  if (!SameBytes("kainjow", ours, kainjow_out) || !SameBytes("mstch", ours, mstch_out)) return 1;
  std::printf("outputs byte-equal: %zu bytes, 100 rows, %d renders per measurement, best of %d\n", ours.size(),
              renders, repeat);

  // Measure deduces Renderer from the std::function type, which it could not do from a bare
  // lambda; hence these typed variables.
  std::function<OryxRenderer()> make_oryx = [&cache] { return OryxRenderer(&cache); };
  std::function<KainjowRenderer()> make_kainjow = [] { return KainjowRenderer(); };
  std::function<MstchRenderer()> make_mstch = [] { return MstchRenderer(); };
  for (int t : {1, threads}) {
    // A tenth of the renders, 2000 by default, with the rate discarded.
    Measure(make_oryx, data, renders / 10, t);  // warm-up
    double o = 0, k = 0, m = 0;
    for (int r = 0; r < repeat; ++r) {
      // The maximum is kept per engine, so the three figures on a line may come from different
      // rounds.
      o = std::max(o, Measure(make_oryx, data, renders, t));
      k = std::max(k, Measure(make_kainjow, data, renders, t));
      m = std::max(m, Measure(make_mstch, data, renders, t));
    }
    std::printf("%d thread%s: oryx %.0f/s  kainjow %.0f/s  mstch %.0f/s  oryx/kainjow %.2f  oryx/mstch %.2f\n", t,
                t == 1 ? " " : "s", o, k, m, o / k, o / m);
  }
  return 0;
}
