// The template cache: storing, replacing and deleting templates, file loads
// for includes, string keys that are never taken for file names, and renders
// on other threads while a key is replaced.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/template/engine/template_cache.h"
#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/oryx-tplcache-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(path_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    files_.push_back(file);
    return file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

std::string Expand(const TemplateCache& cache, const std::string& name, bool* ok = nullptr,
                   int32_t strip = DO_NOT_STRIP) {
  TemplateDictionary dict("d");
  dict.SetValue("v", "V");
  std::string out;
  StringEmitter e(&out);
  const bool result = cache.ExpandWithData(name, strip, &dict, nullptr, &e);
  if (ok != nullptr) *ok = result;
  return out;
}

TEST(TemplateCache, StoreOnceThenDeleteFirst) {
  TemplateCache cache;
  EXPECT_TRUE(cache.StringToTemplateCache("k", "first {{v}}", DO_NOT_STRIP, nullptr));
  EXPECT_FALSE(cache.StringToTemplateCache("k", "second", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, "k"), "first V");
  EXPECT_TRUE(cache.StringToTemplateCache("k", "stripped", STRIP_WHITESPACE, nullptr));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.Delete("k"));  // both strip modes
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.Delete("k"));
  EXPECT_FALSE(cache.Delete("never"));
  EXPECT_TRUE(cache.StringToTemplateCache("k", "second", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, "k"), "second");
}

TEST(TemplateCache, FailedParseReportsAndStoresNothing) {
  TemplateCache cache;
  ZNTmplOut out(nullptr, nullptr);
  EXPECT_FALSE(cache.StringToTemplateCache("bad", "{{#a}}{{/b}}", DO_NOT_STRIP, &out));
  EXPECT_NE(out.str().find(test::Gbk("闭合标签不匹配")), std::string::npos);
  EXPECT_EQ(cache.size(), 0u);
  bool ok = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Expand(cache, "bad", &ok), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no file lookup for a string key
  EXPECT_FALSE(ok);
}

TEST(TemplateCache, StringKeysAreNeverLoadedAsFiles) {
  TempDir dir;
  const std::string file = dir.Write("page.esp", "raw file {{v}}");
  TemplateCache cache;
  // The manager stores a prepared text under the file's path as its key.
  ASSERT_TRUE(cache.StringToTemplateCache(file, "prepared {{v}}", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, file), "prepared V");
  // Between Delete and the next store a render finds nothing: it must not
  // load the raw file, which would then block the prepared text.
  ASSERT_TRUE(cache.Delete(file));
  bool ok = true;
  EXPECT_EQ(Expand(cache, file, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(cache.StringToTemplateCache(file, "prepared again", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, file), "prepared again");
  // A failed parse under a file name does not fall back to the file either.
  ASSERT_TRUE(cache.Delete(file));
  EXPECT_FALSE(cache.StringToTemplateCache(file, "{{#x}}{{/y}}", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, file, &ok), "");
  EXPECT_FALSE(ok);
}

TEST(TemplateCache, FileTemplatesForNamesNeverStored) {
  TempDir dir;
  const std::string file = dir.Write("part.esp", "from file {{v}}");
  TemplateCache cache;
  bool ok = false;
  EXPECT_EQ(Expand(cache, file, &ok), "from file V");
  EXPECT_TRUE(ok);
  // A name that is no file: one warning, then false without trying again.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Expand(cache, "/nonexistent/x.esp", &ok), "");
  EXPECT_FALSE(ok);
  Expand(cache, "/nonexistent/x.esp", &ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Unable to locate file /nonexistent/x.esp\n");
  // Such an entry (TS_ERROR) is replaced by a stored text.
  EXPECT_TRUE(cache.StringToTemplateCache("/nonexistent/x.esp", "now text", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, "/nonexistent/x.esp"), "now text");
  // A directory is no template.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Expand(cache, "/tmp", &ok), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/tmpis a directory and thus not readable"),
            std::string::npos);
}

TEST(TemplateCache, ReplaceTemplateKeepsTheOldOnFailure) {
  TemplateCache cache;
  EXPECT_TRUE(cache.ReplaceTemplate("k", "one", DO_NOT_STRIP, nullptr));
  EXPECT_TRUE(cache.ReplaceTemplate("k", "two", DO_NOT_STRIP, nullptr));
  EXPECT_EQ(Expand(cache, "k"), "two");
  ZNTmplOut out(nullptr, nullptr);
  EXPECT_FALSE(cache.ReplaceTemplate("k", "{{#a}}{{/b}}", DO_NOT_STRIP, &out));
  EXPECT_FALSE(out.str().empty());
  EXPECT_EQ(Expand(cache, "k"), "two");
  EXPECT_EQ(cache.size(), 1u);
}

// A dictionary that runs a hook the first time a value is read, in the
// middle of an expansion.
class HookDictionary : public TemplateDictionary {
 public:
  HookDictionary(std::function<void()> hook) : TemplateDictionary("hook"), hook_(std::move(hook)) {}
  TemplateString GetValue(const TemplateString& variable) const override {
    if (hook_) {
      auto hook = std::move(hook_);
      hook_ = nullptr;
      hook();
    }
    return TemplateDictionary::GetValue(variable);
  }

 private:
  mutable std::function<void()> hook_;
};

TEST(TemplateCache, RenderInProgressKeepsItsTemplateAcrossAReload) {
  TemplateCache cache;
  ASSERT_TRUE(cache.StringToTemplateCache("page", "old {{v}} rest of old", DO_NOT_STRIP, nullptr));
  HookDictionary dict([&cache] {
    ASSERT_TRUE(cache.Delete("page"));
    ASSERT_TRUE(cache.StringToTemplateCache("page", "new", DO_NOT_STRIP, nullptr));
  });
  std::string out;
  StringEmitter e(&out);
  EXPECT_TRUE(cache.ExpandWithData("page", DO_NOT_STRIP, &dict, nullptr, &e));
  EXPECT_EQ(out, "old  rest of old");  // the old template, freed when the render ended
  EXPECT_EQ(Expand(cache, "page"), "new");
}

TEST(TemplateCacheConcurrent, RendersDuringReplacementNeverSeeNone) {
  TemplateCache* cache = DefaultTemplateCache();
  EXPECT_EQ(cache, DefaultTemplateCache());
  const std::string pages[2] = {"<p>old {{v}}</p>", "<p>new {{v}}</p>"};
  ASSERT_TRUE(cache->ReplaceTemplate("stress", pages[0], DO_NOT_STRIP, nullptr));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<long> renders{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      TemplateDictionary dict("d");
      dict.SetValue("v", "V");
      do {
        std::string out;
        StringEmitter e(&out);
        const bool ok = cache->ExpandWithData("stress", DO_NOT_STRIP, &dict, nullptr, &e);
        if (!ok || (out != "<p>old V</p>" && out != "<p>new V</p>")) bad.fetch_add(1);
        renders.fetch_add(1);
      } while (!done.load());
    });
  }
  for (int i = 1; i <= 1000; ++i) {
    ASSERT_TRUE(cache->ReplaceTemplate("stress", pages[i % 2], DO_NOT_STRIP, nullptr));
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(renders.load(), 8);
  EXPECT_EQ(Expand(*cache, "stress"), "<p>old V</p>");  // 1000 is even
  cache->Delete("stress");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx

namespace oryx {
namespace tpl {
namespace {

TEST(TemplateCache, JavascriptFilesStripOnlyBlankLines) {
  TempDir dir;
  const std::string js = dir.Write("app.js", "  var a = 1;  \n\n  {{#s}}\nb\n{{/s}}\n");
  const std::string tpl = dir.Write("app.tpl", "  var a = 1;  \n\n  b\n");
  TemplateCache cache;
  EXPECT_EQ(Expand(cache, js, nullptr, STRIP_WHITESPACE), "  var a = 1;  \n");
  EXPECT_EQ(Expand(cache, tpl, nullptr, STRIP_WHITESPACE), "var a = 1;b");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
