// TemplateCache: parsed templates by name, so that a page is parsed once and
// rendered many times by many threads.
//
// Entries are keyed by (id of the name, strip mode). A template is stored
// from text (`StringToTemplateCache`, `ReplaceTemplate`) or, for a name that
// was never stored from text, loaded from the file of that name on first use
// (includes). Templates are reference-counted: a render keeps its template
// alive across a `Delete` or a replacement on another thread.
//
// A name once stored from text is never taken for a file name: after its
// `Delete` (or a failed parse) a render of it answers false instead of
// loading a file of that name. `ReplaceTemplate` swaps a template in one
// step, so a concurrent render sees the old or the new one, never none.
//
// Thread safety: every operation may run on any thread. The cache's lock is
// held only for map work, never while parsing text or expanding: lookups
// hold it shared, so renders find their templates side by side; storing,
// replacing, deleting and loading a file-based template hold it
// exclusively. Reference counts are atomic. A render holds the process-wide
// expansion lock shared, always taken after the cache's lock was released;
// an include met during a render takes the cache's lock inside it.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_CACHE_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_CACHE_H_

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/engine/template_string.h"
#include "oryxlib/template/engine/tmpl_out.h"

namespace oryx {
namespace tpl {

class ExpandEmitter;
class PerExpandData;
class Template;
class TemplateDictionaryInterface;

class TemplateCache {
 public:
  TemplateCache() = default;
  ~TemplateCache();
  TemplateCache(const TemplateCache&) = delete;
  TemplateCache& operator=(const TemplateCache&) = delete;

  // Parses `content` and stores it under (key, strip). False when the key
  // already holds a usable template (it is kept; callers `Delete` first) or
  // the parse fails (reports in `*out`; `out` may be null).
  bool StringToTemplateCache(const TemplateString& key, const TemplateString& content, int32_t strip,
                             ZNTmplOut* out);
  // Parses `content` and, on success, puts it in place of whatever (key,
  // strip) held, in one step. False when the parse fails: the entry in place
  // (if any) stays and the reports are in `*out` (may be null). `name`
  // (the file the text came from) names the template in log lines and
  // reports, with the line of each failure.
  bool ReplaceTemplate(const TemplateString& key, const TemplateString& content, int32_t strip, ZNTmplOut* out,
                       const std::string& name = std::string());
  // Removes the entries of `key` under every strip mode; true when one was
  // removed. A render in progress keeps its template until it ends.
  bool Delete(const TemplateString& key);

  // Expands the template of (name, strip) into `output` holding the
  // expansion lock shared (also when called again inside an expansion on the
  // same thread, a writer waiting or not). False when there is no ready template for the name or
  // the expansion failed. `per_expand_data` may be null.
  bool ExpandWithData(const TemplateString& name, int32_t strip, const TemplateDictionaryInterface* dictionary,
                      PerExpandData* per_expand_data, ExpandEmitter* output) const;
  // The same without taking the expansion lock (includes met during a render).
  bool ExpandIncluded(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                      const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data) const;
  // `ExpandIncluded` that also tells whether a ready template was found.
  bool ExpandIncludedChecked(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                             const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
                             bool* found) const;

  // Number of entries (for tests).
  size_t size() const;

 private:
  // A template shared between the cache and the renders using it.
  class RefcountedTemplate {
   public:
    explicit RefcountedTemplate(Template* tmpl) : template_(tmpl) {}
    void IncRef();
    // Deletes the holder (and its template) when the count reaches 0.
    void DecRef(int n);
    Template* tpl() const { return template_; }

   private:
    ~RefcountedTemplate();
    Template* template_;
    std::atomic<int32_t> refcount_{1};  // the cache's own reference
  };
  enum TemplateKind { FILE_BASED = 1, STRING_BASED = 2 };
  struct CachedTemplate {
    RefcountedTemplate* refcounted_tpl;
    TemplateKind kind;
  };
  struct Key {
    TemplateId id;
    int32_t strip;
    bool operator==(const Key& other) const { return id == other.id && strip == other.strip; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return TemplateIdHasher()(key.id) * 31 + key.strip; }
  };

  // The holder of a ready template for (name, strip), loading a file for a
  // name never stored from text; null when there is none. Lock held
  // exclusively.
  RefcountedTemplate* GetTemplateLocked(const TemplateString& name, int32_t strip) const;
  // The same without loading (lock held shared); `*load` tells whether
  // `GetTemplateLocked` would try a file.
  RefcountedTemplate* FindTemplateLocked(const TemplateString& name, int32_t strip, bool* load) const;
  bool Expand(const TemplateString& name, int32_t strip, const TemplateDictionaryInterface* dictionary,
              PerExpandData* per_expand_data, ExpandEmitter* output, bool locked, bool* found) const;

  mutable std::unordered_map<Key, CachedTemplate, KeyHash> parsed_template_cache_;
  // Ids of every name ever stored from text.
  mutable std::unordered_set<TemplateId> string_keys_;
  mutable EngineMutex mutex_;
};

// The process's default cache, made on first use and never deleted.
TemplateCache* DefaultTemplateCache();

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_CACHE_H_
