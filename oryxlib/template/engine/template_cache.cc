/*
 * Keeps parsed templates in a map keyed by name id and strip mode, and expands them by name.
 * `mutex_` guards the map and the set of names stored from text; it is not held while text is
 * parsed or a template expanded. Templates are reference counted: the map holds one reference and
 * each running expansion another, so an entry can be replaced or deleted during a render. Names
 * stored from text never lead to a file, while other names are loaded from a file on first use.
 */
#include "oryxlib/template/engine/template_cache.h"

#include <atomic>
#include <memory>
#include <vector>

#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/template_parser.h"

namespace oryx {
namespace tpl {

namespace {

std::atomic<int> g_default_cache_flag{0};
TemplateCache* g_default_cache = nullptr;

// Nothing here deletes this cache, so its templates stay usable while static objects are destroyed
// at exit.
void MakeDefaultCache() { g_default_cache = new TemplateCache; }

}  // namespace

TemplateCache* DefaultTemplateCache() {
  RunOnce(&g_default_cache_flag, &MakeDefaultCache);
  return g_default_cache;
}

void TemplateCache::RefcountedTemplate::IncRef() {
  // A new reference may be taken only while another one exists, since a count of 0 means the
  // holder is already being deleted. Relaxed order is enough because that other reference keeps
  // the object alive.
  const int32_t before = refcount_.fetch_add(1, std::memory_order_relaxed);
  ORYX_TPL_CHECK_OP(before, >, 0);
}

void TemplateCache::RefcountedTemplate::DecRef(int n) {
  // The acquire and release order lets the thread that deletes see what the others did before they
  // let go. With a count of 3, dropping 2 leaves 1, and dropping that one finds `before` equal to
  // `n` and deletes.
  const int32_t before = refcount_.fetch_sub(n, std::memory_order_acq_rel);
  ORYX_TPL_CHECK_OP(before, >=, n);
  if (before == n) delete this;
}

TemplateCache::RefcountedTemplate::~RefcountedTemplate() { delete template_; }

TemplateCache::~TemplateCache() {
  // Gives up the map's references only. No lock is taken, so no other thread may be using the
  // cache by now.
  for (auto& entry : parsed_template_cache_) entry.second.refcounted_tpl->DecRef(1);
}

size_t TemplateCache::size() const {
  EngineReaderMutexLock lock(&mutex_);
  return parsed_template_cache_.size();
}

// Adds a template only where no usable one is stored: a present entry makes it answer false,
// unless that entry is in the error state and can be replaced.
bool TemplateCache::StringToTemplateCache(const TemplateString& key, const TemplateString& content, int32_t strip,
                                          ZNTmplOut* out) {
  const Key k{key.GlobalId(), strip};
  {
    EngineWriterMutexLock lock(&mutex_);
    // Recorded by id alone, so it holds for every strip mode, and it stays even if the parse below
    // fails.
    string_keys_.insert(k.id);
    auto it = parsed_template_cache_.find(k);
    if (it != parsed_template_cache_.end() && it->second.refcounted_tpl->tpl()->state() != TS_ERROR) return false;
  }
  ZNTmplOut discard(nullptr, nullptr);
  std::unique_ptr<Template> tmpl(Template::StringToTemplate(content, strip, out != nullptr ? *out : discard));
  if (tmpl == nullptr) return false;
  // The lock was free during the parse, so the map has to be searched again before inserting.
  EngineWriterMutexLock lock(&mutex_);
  auto it = parsed_template_cache_.find(k);
  if (it != parsed_template_cache_.end()) {
    if (it->second.refcounted_tpl->tpl()->state() != TS_ERROR) return false;  // another writer was first
    it->second.refcounted_tpl->DecRef(1);
    parsed_template_cache_.erase(it);
  }
  parsed_template_cache_.emplace(k, CachedTemplate{new RefcountedTemplate(tmpl.release()), STRING_BASED});
  return true;
}

// Unlike `StringToTemplateCache`, this replaces a usable entry. The new template is built first,
// so text that fails to parse leaves the old one in place.
bool TemplateCache::ReplaceTemplate(const TemplateString& key, const TemplateString& content, int32_t strip,
                                    ZNTmplOut* out, const std::string& name) {
  const Key k{key.GlobalId(), strip};
  {
    EngineWriterMutexLock lock(&mutex_);
    string_keys_.insert(k.id);
  }
  ZNTmplOut discard(nullptr, nullptr);
  std::unique_ptr<Template> tmpl(Template::StringToTemplate(content, strip, out != nullptr ? *out : discard, name));
  if (tmpl == nullptr) return false;
  RefcountedTemplate* fresh = new RefcountedTemplate(tmpl.release());
  EngineWriterMutexLock lock(&mutex_);
  auto it = parsed_template_cache_.find(k);
  if (it != parsed_template_cache_.end()) {
    RefcountedTemplate* old = it->second.refcounted_tpl;
    // The entry points at the new holder before the old reference is dropped, since that drop may
    // delete the old holder.
    it->second = CachedTemplate{fresh, STRING_BASED};
    old->DecRef(1);  // a render still using it holds its own reference
  } else {
    parsed_template_cache_.emplace(k, CachedTemplate{fresh, STRING_BASED});
  }
  return true;
}

// Removes the name under all its strip modes. The id stays among the names stored from text, so a
// deleted text template is not searched for as a file later.
bool TemplateCache::Delete(const TemplateString& key) {
  const TemplateId id = key.GlobalId();
  EngineWriterMutexLock lock(&mutex_);
  // Keys are gathered first because erasing an entry inside the loop would invalidate the iterator
  // it runs on.
  std::vector<Key> found;
  for (const auto& entry : parsed_template_cache_) {
    if (entry.first.id == id) found.push_back(entry.first);
  }
  for (const Key& k : found) {
    auto it = parsed_template_cache_.find(k);
    it->second.refcounted_tpl->DecRef(1);
    parsed_template_cache_.erase(it);
  }
  return !found.empty();
}

// The caller must hold `mutex_`. The holder comes back without a new reference, so it may be used
// after the lock is released only if `IncRef` was called under it. Null with `*load` false means a
// failed entry or a text name with no entry.
TemplateCache::RefcountedTemplate* TemplateCache::FindTemplateLocked(const TemplateString& name, int32_t strip,
                                                                     bool* load) const {
  const Key k{name.GlobalId(), strip};
  auto it = parsed_template_cache_.find(k);
  if (it == parsed_template_cache_.end()) {
    // A name stored from text is a cache key, not a file name.
    *load = string_keys_.count(k.id) == 0;
    return nullptr;
  }
  *load = false;
  RefcountedTemplate* holder = it->second.refcounted_tpl;
  return holder->tpl()->state() == TS_READY ? holder : nullptr;
}

// Needs the exclusive hold, because it may add to the map although it is const.
TemplateCache::RefcountedTemplate* TemplateCache::GetTemplateLocked(const TemplateString& name,
                                                                    int32_t strip) const {
  bool load = false;
  RefcountedTemplate* holder = FindTemplateLocked(name, strip, &load);
  if (!load) return holder;
  const Key k{name.GlobalId(), strip};
  Template* tmpl = new Template(name, strip, const_cast<TemplateCache*>(this));
  holder = new RefcountedTemplate(tmpl);
  // A template that failed to load is stored too, so later lookups find the failed entry instead
  // of reading the file again.
  parsed_template_cache_.emplace(k, CachedTemplate{holder, FILE_BASED});
  return tmpl->state() == TS_READY ? holder : nullptr;
}

bool TemplateCache::Expand(const TemplateString& name, int32_t strip, const TemplateDictionaryInterface* dictionary,
                           PerExpandData* per_expand_data, ExpandEmitter* output, bool locked, bool* found) const {
  RefcountedTemplate* holder;
  bool load = false;
  {
    EngineReaderMutexLock lock(&mutex_);
    holder = FindTemplateLocked(name, strip, &load);
    // Taken under the lock: a writer could otherwise drop the map's reference between the search
    // and this call.
    if (holder != nullptr) holder->IncRef();
  }
  if (load) {
    // First use of a file name: load it under the exclusive hold (another
    // thread may have loaded it meanwhile; `GetTemplateLocked` looks again).
    EngineWriterMutexLock lock(&mutex_);
    holder = GetTemplateLocked(name, strip);
    if (holder != nullptr) holder->IncRef();
  }
  // Lets a caller tell a missing template from one whose expansion failed, as both answer false.
  if (found != nullptr) *found = holder != nullptr;
  if (holder == nullptr) return false;
  // The render's reference goes also when an exception passes.
  struct Release {
    RefcountedTemplate* holder;
    ~Release() { holder->DecRef(1); }
  } release{holder};
  // `mutex_` is free from here on. An included template may have to be loaded, which takes the
  // exclusive hold and would block forever on a shared one kept by this render.
  const Template* tmpl = holder->tpl();
  return locked ? tmpl->ExpandLocked(output, dictionary, per_expand_data, this)
                : tmpl->ExpandWithDataAndCache(output, dictionary, per_expand_data, this);
}

bool TemplateCache::ExpandWithData(const TemplateString& name, int32_t strip,
                                   const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
                                   ExpandEmitter* output) const {
  // The outermost render takes the expansion lock.
  return Expand(name, strip, dictionary, per_expand_data, output, true, nullptr);
}

bool TemplateCache::ExpandIncluded(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                                   const TemplateDictionaryInterface* dictionary,
                                   PerExpandData* per_expand_data) const {
  // Meant to be called from within a running render, which already holds the expansion lock, so it
  // is not taken again.
  return Expand(name, strip, dictionary, per_expand_data, output, false, nullptr);
}

bool TemplateCache::ExpandIncludedChecked(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                                          const TemplateDictionaryInterface* dictionary,
                                          PerExpandData* per_expand_data, bool* found) const {
  return Expand(name, strip, dictionary, per_expand_data, output, false, found);
}

}  // namespace tpl
}  // namespace oryx
