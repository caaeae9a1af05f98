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

void MakeDefaultCache() { g_default_cache = new TemplateCache; }

}  // namespace

TemplateCache* DefaultTemplateCache() {
  RunOnce(&g_default_cache_flag, &MakeDefaultCache);
  return g_default_cache;
}

void TemplateCache::RefcountedTemplate::IncRef() {
  EngineMutexLock lock(&mutex_);
  ORYX_TPL_CHECK_OP(refcount_, >, 0);
  ++refcount_;
}

void TemplateCache::RefcountedTemplate::DecRef(int n) {
  bool last;
  {
    EngineMutexLock lock(&mutex_);
    ORYX_TPL_CHECK_OP(refcount_, >=, n);
    refcount_ -= n;
    last = refcount_ == 0;
  }
  if (last) delete this;
}

TemplateCache::RefcountedTemplate::~RefcountedTemplate() { delete template_; }

TemplateCache::~TemplateCache() {
  for (auto& entry : parsed_template_cache_) entry.second.refcounted_tpl->DecRef(1);
}

size_t TemplateCache::size() const {
  EngineMutexLock lock(&mutex_);
  return parsed_template_cache_.size();
}

bool TemplateCache::StringToTemplateCache(const TemplateString& key, const TemplateString& content, int32_t strip,
                                          ZNTmplOut* out) {
  const Key k{key.GlobalId(), strip};
  {
    EngineMutexLock lock(&mutex_);
    string_keys_.insert(k.id);
    auto it = parsed_template_cache_.find(k);
    if (it != parsed_template_cache_.end() && it->second.refcounted_tpl->tpl()->state() != TS_ERROR) return false;
  }
  ZNTmplOut discard(nullptr, nullptr);
  std::unique_ptr<Template> tmpl(Template::StringToTemplate(content, strip, out != nullptr ? *out : discard));
  if (tmpl == nullptr) return false;
  EngineMutexLock lock(&mutex_);
  auto it = parsed_template_cache_.find(k);
  if (it != parsed_template_cache_.end()) {
    if (it->second.refcounted_tpl->tpl()->state() != TS_ERROR) return false;  // another writer was first
    it->second.refcounted_tpl->DecRef(1);
    parsed_template_cache_.erase(it);
  }
  parsed_template_cache_.emplace(k, CachedTemplate{new RefcountedTemplate(tmpl.release()), STRING_BASED});
  return true;
}

bool TemplateCache::ReplaceTemplate(const TemplateString& key, const TemplateString& content, int32_t strip,
                                    ZNTmplOut* out) {
  const Key k{key.GlobalId(), strip};
  {
    EngineMutexLock lock(&mutex_);
    string_keys_.insert(k.id);
  }
  ZNTmplOut discard(nullptr, nullptr);
  std::unique_ptr<Template> tmpl(Template::StringToTemplate(content, strip, out != nullptr ? *out : discard));
  if (tmpl == nullptr) return false;
  RefcountedTemplate* fresh = new RefcountedTemplate(tmpl.release());
  EngineMutexLock lock(&mutex_);
  auto it = parsed_template_cache_.find(k);
  if (it != parsed_template_cache_.end()) {
    RefcountedTemplate* old = it->second.refcounted_tpl;
    it->second = CachedTemplate{fresh, STRING_BASED};
    old->DecRef(1);  // a render still using it holds its own reference
  } else {
    parsed_template_cache_.emplace(k, CachedTemplate{fresh, STRING_BASED});
  }
  return true;
}

bool TemplateCache::Delete(const TemplateString& key) {
  const TemplateId id = key.GlobalId();
  EngineMutexLock lock(&mutex_);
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

TemplateCache::RefcountedTemplate* TemplateCache::GetTemplateLocked(const TemplateString& name,
                                                                    int32_t strip) const {
  const Key k{name.GlobalId(), strip};
  auto it = parsed_template_cache_.find(k);
  if (it == parsed_template_cache_.end()) {
    // A name stored from text is a cache key, not a file name.
    if (string_keys_.count(k.id) != 0) return nullptr;
    Template* tmpl = new Template(name, strip, const_cast<TemplateCache*>(this));
    it = parsed_template_cache_.emplace(k, CachedTemplate{new RefcountedTemplate(tmpl), FILE_BASED}).first;
  }
  RefcountedTemplate* holder = it->second.refcounted_tpl;
  return holder->tpl()->state() == TS_READY ? holder : nullptr;
}

bool TemplateCache::Expand(const TemplateString& name, int32_t strip, const TemplateDictionaryInterface* dictionary,
                           PerExpandData* per_expand_data, ExpandEmitter* output, bool locked, bool* found) const {
  RefcountedTemplate* holder;
  {
    EngineMutexLock lock(&mutex_);
    holder = GetTemplateLocked(name, strip);
    if (holder == nullptr) {
      if (found != nullptr) *found = false;
      return false;
    }
    holder->IncRef();
  }
  if (found != nullptr) *found = true;
  const Template* tmpl = holder->tpl();
  const bool result = locked ? tmpl->ExpandLocked(output, dictionary, per_expand_data, this)
                             : tmpl->ExpandWithDataAndCache(output, dictionary, per_expand_data, this);
  EngineMutexLock lock(&mutex_);
  holder->DecRef(1);
  return result;
}

bool TemplateCache::ExpandWithData(const TemplateString& name, int32_t strip,
                                   const TemplateDictionaryInterface* dictionary, PerExpandData* per_expand_data,
                                   ExpandEmitter* output) const {
  return Expand(name, strip, dictionary, per_expand_data, output, true, nullptr);
}

bool TemplateCache::ExpandIncluded(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                                   const TemplateDictionaryInterface* dictionary,
                                   PerExpandData* per_expand_data) const {
  return Expand(name, strip, dictionary, per_expand_data, output, false, nullptr);
}

bool TemplateCache::ExpandIncludedChecked(const TemplateString& name, int32_t strip, ExpandEmitter* output,
                                          const TemplateDictionaryInterface* dictionary,
                                          PerExpandData* per_expand_data, bool* found) const {
  return Expand(name, strip, dictionary, per_expand_data, output, false, found);
}

}  // namespace tpl
}  // namespace oryx
