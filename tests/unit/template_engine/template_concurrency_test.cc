// Expansions side by side: many threads render while others replace and
// delete templates, change global values, register modifiers and read names
// back; a change of a global value waits for the renders in progress, a
// render nested in a render passes a waiting writer, and a change asked from
// inside an expansion is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/engine/modifier_table.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::WaitUntil;

// Faults seen by any thread, printed on the standard error stream (the
// tests that set global values run in a child process, whose exit code and
// error output the parent checks: a global value would show in other tests'
// dumps).
class Faults {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_++ < 10) std::fprintf(stderr, "fault: %s\n", what.c_str());
  }
  bool none() {
    std::lock_guard<std::mutex> lock(mu_);
    return count_ == 0;
  }

 private:
  std::mutex mu_;
  int count_ = 0;
};

std::string RenderCached(const TemplateCache& cache, const std::string& key, const TemplateDictionary& dict,
                         bool* ok = nullptr, PerExpandData* ped = nullptr) {
  std::string out;
  StringEmitter e(&out);
  const bool result = cache.ExpandWithData(key, DO_NOT_STRIP, &dict, ped, &e);
  if (ok != nullptr) *ok = result;
  return out;
}

// ASCII letters to upper case.
class UpperModifier : public TemplateModifier {
 public:
  void Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
              const std::string&) const override {
    std::string s(in, in_len);
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out->Emit(s);
  }
};

// Runs a hook in the middle of an expansion, then copies its input.
class HookModifier : public TemplateModifier {
 public:
  void Modify(const char* in, size_t in_len, const PerExpandData*, ExpandEmitter* out,
              const std::string&) const override {
    if (hook != nullptr) hook(out);
    out->Emit(in, in_len);
  }
  void (*hook)(ExpandEmitter* out) = nullptr;
};

const UpperModifier kUpper;

void RegisterTestModifiers() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterModifier("x-cc-upper", &kUpper); });
}

TEST(TemplateExpansion, SetGlobalValueInsideAnExpansionIsRefused) {
  static HookModifier sets_global;
  static bool answer = true;
  sets_global.hook = [](ExpandEmitter*) { answer = TemplateDictionary::SetGlobalValue("cc_refused", "x"); };
  ASSERT_TRUE(RegisterModifier("x-cc-sets-global", &sets_global));
  TemplateCache cache;
  ASSERT_TRUE(cache.StringToTemplateCache("p", "[{{v:x-cc-sets-global}}]", DO_NOT_STRIP, nullptr));
  TemplateDictionary dict("d");
  dict.SetValue("v", "V");
  testing::internal::CaptureStderr();
  const std::string out = RenderCached(cache, "p", dict);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "[V]");  // the render goes on
  EXPECT_FALSE(answer);
  EXPECT_EQ(errors,
            "ERROR: Cannot set global value cc_refused during a template expansion on the same thread\n");
  EXPECT_EQ(dict.GetValue("cc_refused").size(), 0u);
  EXPECT_FALSE(TemplateExpansionLock().HeldSharedByThisThread());
}

// One render stays open while another thread's SetGlobalValue waits: the
// writer does not get in, a render nested in the open one finishes (it
// re-enters the shared hold past the waiting writer), and a render that
// starts on a third thread meanwhile queues behind the writer.
bool RenderHeldOpenWhileSetGlobalValueWaits() {
  static TemplateCache cache;
  static Faults faults;
  static std::atomic<bool> set_done{false};
  static std::thread writer, newcomer;
  static std::string newcomer_out;
  static TemplateDictionary inner_dict("inner");
  static HookModifier hold;
  hold.hook = [](ExpandEmitter* out) {
    writer = std::thread([] {
      if (!TemplateDictionary::SetGlobalValue("g", "new")) faults.Add("SetGlobalValue answered false");
      set_done = true;
    });
    if (!WaitUntil([] { return TemplateExpansionLock().WriterHeldOrWaiting(); })) {
      faults.Add("the writer never came");
    }
    newcomer = std::thread([] { newcomer_out = RenderCached(cache, "inner", inner_dict); });
    bool ok = false;
    const std::string nested = RenderCached(cache, "inner", inner_dict, &ok);
    if (!ok || nested != "<old>") faults.Add("nested render: " + nested);
    out->Emit(nested);
    if (set_done.load()) faults.Add("SetGlobalValue ended during the render");
  };
  const bool ok =
      RegisterModifier("x-cc-hold", &hold) &&
      cache.StringToTemplateCache("outer", "[{{g}}|{{v:x-cc-hold}}|{{g}}]", DO_NOT_STRIP, nullptr) &&
      cache.StringToTemplateCache("inner", "<{{g}}>", DO_NOT_STRIP, nullptr) &&
      TemplateDictionary::SetGlobalValue("g", "old");
  TemplateDictionary dict("outer");
  dict.SetValue("v", "V");
  const std::string first = RenderCached(cache, "outer", dict);
  hold.hook = nullptr;
  writer.join();
  newcomer.join();
  if (first != "[old|<old>V|old]") faults.Add("outer render: " + first);
  if (newcomer_out != "<new>") faults.Add("the newcomer read " + newcomer_out);
  if (RenderCached(cache, "outer", dict) != "[new|V|new]") faults.Add("after the writer");
  return ok && faults.none();
}

TEST(TemplateExpansionConcurrent, RenderHeldOpenWhileSetGlobalValueWaits) {
  EXPECT_EXIT(std::exit(RenderHeldOpenWhileSetGlobalValueWaits() ? 0 : 3), ::testing::ExitedWithCode(0), "");
}

// Two versions of each page and of the part they include. The pages read
// the global values cc_mode and cc_level at their start and end, in select
// sections, in a select inside rows that compares a row value with a global
// (the global's value is read after the lookup released its lock), and in
// the indented include.
const char* const kPageVersions[2] = {
    "<h1>{{title:h:j}}</h1>[{{cc_mode}}]\n"
    "{{?cc_mode=\"fast\"}}F{{/cc_mode}}{{?!cc_mode=\"fast\"}}S{{/cc_mode}}{{?cc_level>5}}H{{/cc_level}}\n"
    "<ul>{{#row}}<li>{{n}}={{name:x-cc-upper:h}}{{?n>=cc_level}}+{{/n}}"
    "{{#row_separator}}, {{/row_separator}}</li>{{/row}}</ul>\n"
    "  {{>part}}\n"
    "[{{cc_mode}}|{{cc_level}}]",
    "{{title:u}} {{cc_level}}\n"
    "{{#row}}{{name:h:x-cc-upper:j}}{{?n<cc_level}}<{{/n}}{{#row_separator}};{{/row_separator}}{{/row}}\n"
    "{{?cc_level<=3}}low{{/cc_level}}{{?cc_mode=\"slow\"}}slow{{/cc_mode}}\n"
    "    {{>part}}\n"
    "{{cc_mode}}",
};
const char* const kListVersions[2] = {
    "{{#row}}{{n}}{{#row_separator}},{{/row_separator}}{{/row}}|"
    "{{?cc_mode=\"fast\"}}fast{{/cc_mode}}{{>part}}|{{cc_level}}",
    "{{cc_mode}}:{{#row}}{{?n>cc_level}}{{name:x-cc-upper}}{{/n}}"
    "{{#row_separator}} {{/row_separator}}{{/row}}\n {{>part}}",
};
const char* const kPartVersions[2] = {
    "<i>{{cc_mode}}/{{who:h}}</i>\nline {{cc_level}}",
    "<b>{{who:u}}|{{cc_level}}</b>\n{{cc_mode}}\n",
};
const char* const kModes[2] = {"fast", "slow"};
const char* const kLevels[2] = {"3", "7"};
const char* const kKeys[2] = {"cc/page", "cc/list"};

// The render data of every render: built anew each time, as a site does.
std::string RenderPage(const TemplateCache& cache, int key, bool annotate, bool* ok) {
  TemplateDictionary dict("page");
  dict.SetValue("title", "Report <1> & \"q\"");
  for (int n = 1; n <= 6; ++n) {
    TemplateDictionary* row = dict.AddSectionDictionary("row");
    row->SetIntValue("n", n);
    row->SetFormattedValue("name", "user%d & co", n);
  }
  TemplateDictionary* part = dict.AddIncludeDictionary("part");
  part->SetFilename("cc/part");
  part->SetValue("who", "a b&c");
  PerExpandData ped;
  if (annotate) ped.SetAnnotateOutput("");
  return RenderCached(cache, kKeys[key], dict, ok, &ped);
}

// 24 threads render two pages, with and without annotation, while 8 others
// replace a page and its include, delete and store the other page again,
// set the global values the pages read, register custom modifiers and look
// names up by id. Each render that finds its page must equal a
// single-threaded render of one version of the page and of its include with
// one set of global values; the writers must all get through (the renderers
// keep going until they have).
bool ThirtyTwoThreadsRenderWhileEverythingChanges() {
  RegisterTestModifiers();
  TemplateCache cache;
  Faults faults;
  // The single-threaded outputs: [key][annotate] -> every possible text.
  std::set<std::string> expected[2][2];
  for (int v = 0; v < 2; ++v) {
    for (int p = 0; p < 2; ++p) {
      for (int m = 0; m < 2; ++m) {
        for (int l = 0; l < 2; ++l) {
          bool stored = cache.ReplaceTemplate(kKeys[0], kPageVersions[v], DO_NOT_STRIP, nullptr) &&
                        cache.ReplaceTemplate(kKeys[1], kListVersions[v], DO_NOT_STRIP, nullptr) &&
                        cache.ReplaceTemplate("cc/part", kPartVersions[p], DO_NOT_STRIP, nullptr) &&
                        TemplateDictionary::SetGlobalValue("cc_mode", kModes[m]) &&
                        TemplateDictionary::SetGlobalValue("cc_level", kLevels[l]);
          if (!stored) faults.Add("set-up");
          for (int key = 0; key < 2; ++key) {
            for (int a = 0; a < 2; ++a) {
              bool ok = false;
              const std::string out = RenderPage(cache, key, a == 1, &ok);
              if (!ok) faults.Add("single-threaded render of " + std::string(kKeys[key]));
              expected[key][a].insert(out);
            }
          }
        }
      }
    }
  }
  // Every combination renders differently: a mixed render cannot hide.
  for (int key = 0; key < 2; ++key) {
    if (expected[key][0].size() != 16 || expected[key][1].size() != 16) faults.Add("outputs not distinct");
  }

  constexpr int kRenderers = 24;
  constexpr int kChanges = 150;
  constexpr int kThreads = 32;
  std::atomic<int> writers_left{kThreads - kRenderers};
  std::atomic<long> good[2] = {{0}, {0}};
  std::atomic<long> missing{0};
  std::mutex finished_mu;
  std::condition_variable finished_cv;
  int finished = 0;
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(finished_mu);
    ++finished;
    finished_cv.notify_all();
  };
  auto writer_done = [&] {
    writers_left.fetch_sub(1);
    finish();
  };
  const ModifierInfo* unknown_seen[2][kChanges] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRenderers; ++t) {
    threads.emplace_back([&, t] {
      for (long i = 0; writers_left.load() > 0 || i < 20; ++i) {
        const int key = static_cast<int>((i + t) % 2);
        const bool annotate = ((i / 2 + t) % 2) == 1;
        bool ok = false;
        const std::string out = RenderPage(cache, key, annotate, &ok);
        if (ok && expected[key][annotate].count(out) != 0) {
          good[key].fetch_add(1);
        } else if (!ok && out.empty() && key == 1) {
          missing.fetch_add(1);  // between the Delete and the store
        } else {
          faults.Add(std::string(kKeys[key]) + (ok ? "" : " (failed)") + ":\n" + out);
        }
      }
      finish();
    });
  }
  threads.emplace_back([&] {
    for (int i = 1; i <= kChanges; ++i) {
      if (!TemplateDictionary::SetGlobalValue("cc_mode", kModes[i % 2])) faults.Add("set cc_mode");
    }
    writer_done();
  });
  threads.emplace_back([&] {
    for (int i = 1; i <= kChanges; ++i) {
      if (!TemplateDictionary::SetGlobalValue("cc_level", kLevels[i % 2])) faults.Add("set cc_level");
    }
    writer_done();
  });
  threads.emplace_back([&] {
    for (int i = 1; i <= kChanges; ++i) {
      if (!cache.ReplaceTemplate(kKeys[0], kPageVersions[i % 2], DO_NOT_STRIP, nullptr) ||
          !cache.ReplaceTemplate("cc/part", kPartVersions[(i / 2) % 2], DO_NOT_STRIP, nullptr)) {
        faults.Add("replace");
      }
    }
    writer_done();
  });
  threads.emplace_back([&] {
    for (int i = 1; i <= kChanges; ++i) {
      if (!cache.Delete(kKeys[1]) ||
          !cache.StringToTemplateCache(kKeys[1], kListVersions[i % 2], DO_NOT_STRIP, nullptr)) {
        faults.Add("delete and store");
      }
    }
    writer_done();
  });
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kChanges; ++i) {
        const std::string own = "x-cc-r" + std::to_string(r) + "-" + std::to_string(i);
        if (!RegisterModifier(own.c_str(), &html_escape)) faults.Add("register " + own);
        const ModifierInfo* found = LookupModifier(own.data(), own.size(), nullptr, 0);
        if (found == nullptr || !found->is_registered || found->modifier != &html_escape) {
          faults.Add("lookup " + own);
        }
        const std::string unknown = "x-cc-unknown-" + std::to_string(i);
        unknown_seen[r][i] = LookupModifier(unknown.data(), unknown.size(), nullptr, 0);
      }
      writer_done();
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kChanges; ++i) {
        const std::string fresh = "cc_fresh_" + std::to_string(r) + "_" + std::to_string(i);
        TemplateDictionary d("ids");
        d.SetValue(fresh, "v");  // registers the name
        for (const std::string& name : {fresh, std::string("title"), std::string("cc_mode")}) {
          if (TemplateString::FromId(TemplateString(name).GlobalId()).ToString() != name) {
            faults.Add("FromId of " + name);
          }
        }
      }
      writer_done();
    });
  }
  if (threads.size() != kThreads) faults.Add("thread count");
  {
    std::unique_lock<std::mutex> lock(finished_mu);
    if (!finished_cv.wait_for(lock, std::chrono::seconds(400), [&] { return finished == kThreads; })) {
      std::fprintf(stderr, "hung: %d of %d threads finished\n", finished, kThreads);
      std::_Exit(4);
    }
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kChanges; ++i) {
    if (unknown_seen[0][i] == nullptr || unknown_seen[0][i] != unknown_seen[1][i])
      faults.Add("unknown entry");
  }
  if (good[0].load() == 0 || good[1].load() == 0) faults.Add("no render found its page");
  std::fprintf(stderr, "renders: %ld and %ld matched, %ld missed the deleted page\n", good[0].load(),
               good[1].load(), missing.load());
  return faults.none();
}

TEST(TemplateExpansionConcurrent, ThirtyTwoThreadsRenderWhileEverythingChanges) {
  EXPECT_EXIT(std::exit(ThirtyTwoThreadsRenderWhileEverythingChanges() ? 0 : 3), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
