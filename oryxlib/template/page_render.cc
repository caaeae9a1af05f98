// Page rendering: the manager's render steps and the dictionary filling.
#include "oryxlib/template/page_render.h"

#include <stdexcept>

#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"
#include "oryxlib/template/template_manager.h"
#include "oryxlib/template/template_prescan.h"
#include "oryxlib/template/template_quick_sql.h"

namespace oryx {

namespace {

// 模板文件不存在! 路径：
const char kMissingText[] =
    "\xC4\xA3\xB0\xE5\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA! \xC2\xB7\xBE\xB6\xA3\xBA";
// [模板] 输出超过上限：
const char kOutputOverLimit[] =
    "[\xC4\xA3\xB0\xE5] \xCA\xE4\xB3\xF6\xB3\xAC\xB9\xFD\xC9\xCF\xCF\xDE\xA3\xBA";
// [模板预览] 模板文件不存在! 路径：
const char kPreviewMissing[] =
    "[\xC4\xA3\xB0\xE5\xD4\xA4\xC0\xC0] \xC4\xA3\xB0\xE5\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA! "
    "\xC2\xB7\xBE\xB6\xA3\xBA";
// These prefixes and row names are GBK bytes because render data keys are GBK; they are converted
// to the page charset when the dictionary is filled.
const char kConfigPrefix[] = "_\xC5\xE4\xD6\xC3.";  // _配置.
const char kCookiePrefix[] = "_COOKIES.";
const char kParamPrefix[] = "_\xB2\xCE\xCA\xFD.";      // _参数.
const char kRowIndex[] = "_\xCF\xC2\xB1\xEA";           // _下标
const char kRowParity[] = "_\xC6\xE6\xC5\xBC\xD0\xD0";  // _奇偶行

void SetText(VMap* data, const std::string& key, const std::string& text) { data->Upsert(key).SetStdString(text); }

// What a page shows for a missing template: `prefix` + its path relative to
// the template directory (the name as given when it lies outside), so that
// no visitor learns where the site lives. The absolute path goes to the
// error log with the request's URL.
std::string MissingTemplateText(const ZNTmplManager& templates, ITemplateRequest* request,
                                http_server::VHTTPServerConfig* site, const char* prefix, const std::string& name,
                                const std::string& resolved, const std::string& charset) {
  std::string shown = PathMakeRelative(templates.root(), resolved, false);
  if (shown.empty()) shown = TrimBlanks(name);
  if (site == nullptr) return GbkToTemplateText(prefix + shown, charset);
  const std::string url = request != nullptr ? request->TemplateUrl() : std::string();
  // "[模板] " ... " URL："
  site->WriteError("[\xC4\xA3\xB0\xE5] " + std::string(prefix) + resolved +
                   (url.empty() ? std::string() : " URL\xA3\xBA" + url));
  return GbkToTemplateText(prefix + shown, site->typed().charset);
}

}  // namespace

// ---- The manager's steps ---------------------------------------------------------

http_server::VHTTPServerConfig* ZNTmplManager::SiteOf(ITemplateRequest* request) const {
  // The request's own site wins over the manager's owner. Both may be absent, so callers must
  // allow for null.
  http_server::VHTTPServerConfig* site = request != nullptr ? request->TemplateSite() : nullptr;
  return site != nullptr ? site : owner_;
}

// Resolves the name, lets Load refresh the record, and returns it only when it can be rendered.
// `*resolved` is set before any null return, because MissingTemplateText needs the path even for a
// name outside the template directory. A parse failure leaves as an exception, not as null.
TemplateRecord* ZNTmplManager::LoadForCaller(ITemplateRequest* request, const std::string& name,
                                             const std::string& charset, std::string* resolved) {
  bool inside = false;
  *resolved = ResolvePath(name, std::string(), &inside);
  if (!inside) return nullptr;
  // Load writes through this pointer unconditionally, so it must be passed although the answer is
  // not used here.
  bool changed = false;
  TemplateRecord* record = Load(SiteOf(request), *resolved, &changed, charset, nullptr, 0, false);
  if (record == nullptr) return nullptr;
  tpl::EngineReaderMutexLock lock(&record->lock);
  if (record->has_template) return record;
  // Load throws from the call whose read fails. Until the next check is due, later calls get the
  // record back without an exception, and the stored report is thrown again here. `has_template`
  // is tested first because a version that parsed earlier keeps serving.
  if (!record->failure.empty()) throw std::runtime_error(record->failure);
  return nullptr;  // its file went before it was ever read
}

// A missing template gives a text to show, while a failed parse or too much output throws. The
// special variables are written into the caller's own map, so `data` holds more entries
// afterwards; with null `data` they are skipped and the template expands without values.
std::string ZNTmplManager::RenderToString(ITemplateRequest* request, const std::string& path, VMap* data,
                                          const std::string& charset) {
  std::string resolved;
  TemplateRecord* record = LoadForCaller(request, path, charset, &resolved);
  if (record == nullptr) return MissingTemplateText(*this, request, SiteOf(request), kMissingText, path, resolved, charset);
  // One shared hold for the whole page: the statements, the parsed template
  // and the escape flags are of one version.
  tpl::EngineReaderMutexLock lock(&record->lock);
  FillSpecialVariables(request, record, data);
  std::string result = Render(record->key, data, charset);
  // The escapes are undone only after expansion, since plain double braces in the template would
  // have been parsed as a tag. For example, {\{a}\} in the template reaches the page as {{a}}.
  if (record->content.has_escaped_open) ReplaceAll(result, "{\\{", "{{");
  if (record->content.has_escaped_close) ReplaceAll(result, "}\\}", "}}");
  // The hook runs last, so it receives the finished page with its braces already restored.
  if (editor_hook_ != nullptr) editor_hook_->AppendEditorHook(*this, request, charset, &result);
  return result;
}

// Fills in only the names the pre-scan found in this template, replacing entries of `data` that
// have the same key. The quick SQL statements come last and receive `data` with the settings,
// cookies and parameters already in it.
VMap* ZNTmplManager::FillSpecialVariables(ITemplateRequest* request, TemplateRecord* record, VMap* data) {
  if (record == nullptr || data == nullptr) return data;
  http_server::VHTTPServerConfig* site = SiteOf(request);
  tpl::EngineReaderMutexLock lock(&record->lock);
  // `c` refers into the record, and a reload moves new content in under the exclusive lock, so the
  // shared lock must last until the final use of `c`.
  const TemplateContent& c = record->content;
  for (const std::string& name : c.config_names) SetText(data, kConfigPrefix + name, site ? site->Get(name) : "");
  const VMap* cookies = request != nullptr ? request->TemplateCookies() : nullptr;
  // Without a cookie map no cookie key is set at all; with one, a cookie that is not found becomes
  // an empty text.
  if (cookies != nullptr) {
    for (const std::string& name : c.cookie_names) {
      const VXValue* value = cookies->Find(name);
      SetText(data, kCookiePrefix + name, value != nullptr ? value->ToString() : std::string());
    }
  }
  for (const std::string& name : c.param_names) {
    SetText(data, kParamPrefix + name, request != nullptr ? request->TemplateParam(name) : std::string());
  }
  RunUsedStatements(site, c.quick_sql.get(), c.used_statements, data);
  return data;
}

std::string ZNTmplManager::RenderPreview(ITemplateRequest* request, http_server::VHTTPServerConfig* site,
                                         const std::string& path, VMap* data, const std::string& charset) {
  if (site == nullptr) site = SiteOf(request);
  bool inside = false;
  const std::string resolved = PathFormat(ResolvePath(path, std::string(), &inside));
  // The prefix gives the preview a record and cache entry of its own, so text under edit never
  // replaces the version that visitors get. Load also reads a key with this prefix again on every
  // call, whatever the update period.
  const std::string key_text = kEditorKeyPrefix + resolved;
  TemplateRecord* record = nullptr;
  if (inside) {
    bool changed = false;
    // Quiet: a preview follows every edit.
    record = Load(site, key_text, &changed, charset, nullptr, 0, true);
  }
  if (record == nullptr) return MissingTemplateText(*this, request, site, kPreviewMissing, path, resolved, charset);

  tpl::EngineReaderMutexLock lock(&record->lock);
  if (!record->has_template) {
    if (!record->failure.empty()) throw std::runtime_error(record->failure);
    return MissingTemplateText(*this, request, site, kPreviewMissing, path, resolved, charset);
  }
  FillSpecialVariables(request, record, data);
  if (data != nullptr && site != nullptr) {
    // The page under edit may show settings; a secret one shows as listings
    // show it.
    for (const std::string& name : record->content.config_names) {
      // This must follow FillSpecialVariables, which has just stored the plain value under the
      // same key; in the other order the plain value would end up on the page.
      if (site->IsMaskedKey(name)) data->Upsert(kConfigPrefix + name).SetStdString(site->GetShown(name));
    }
  }
  std::string text = Render(record->key, data, charset);
  if (record->content.has_escaped_open) ReplaceAll(text, "{\\{", "{{");
  if (record->content.has_escaped_close) ReplaceAll(text, "}\\}", "}}");
  return text;
}

std::string ZNTmplManager::Render(const std::string& key, const VMap* data, const std::string& charset) {
  tpl::TemplateDictionary dictionary(key);
  if (data != nullptr) FillDictionaryFromMap(&dictionary, *data, charset, 0);
  std::string result;
  tpl::OutputBudget budget(max_output_size_);
  // Read puts each version into the cache with DO_NOT_STRIP, so the expansion has to ask for the
  // same mode.
  ExpandTemplateToString(tpl::TemplateString(key), tpl::DO_NOT_STRIP, &dictionary, &result, &budget);
  // Output over the limit throws, so a page cut short is never returned.
  if (budget.passed()) {
    const TemplateRecord* record = FindRecord(key);
    std::string shown = record != nullptr ? record->path : key;
    // Comparing with the slash included keeps a sibling directory from matching: with root /w/tpl,
    // /w/tpl/a.htm loses 7 characters and shows as a.htm, while /w/tpl2/a.htm stays whole.
    if (!root_.empty() && shown.compare(0, root_.size() + 1, root_ + "/") == 0) shown.erase(0, root_.size() + 1);
    throw std::runtime_error(kOutputOverLimit + Int64ToString(static_cast<int64_t>(max_output_size_)) + " " + shown);
  }
  return result;
}

// ---- Dictionaries ------------------------------------------------------------------

void FillDictionaryFromMap(tpl::TemplateDictionary* dictionary, const VMap& map, const std::string& charset,
                           int32_t row) {
  for (const auto& entry : map) {
    const std::string name = GbkToTemplateText(entry.first, charset);
    const VXValue& value = entry.second;
    if (const VMap* sub = value.GetMapPtr()) {
      FillDictionaryFromMap(dictionary->AddSectionDictionary(name), *sub, charset, 0);
    } else if (const VList* list = value.GetListPtr()) {
      // `name` is already converted here, so FillListSection must not convert it again.
      FillListSection(dictionary, *list, name, charset);
    } else {
      dictionary->SetValue(name, GbkToTemplateText(value.ToString(), charset));
    }
  }
  // Row 3 gets "3" and "1", row 2 gets "2" and "2"; row 0, the top level or a nested map, gets
  // neither.
  if (row >= 1) {
    dictionary->SetValue(GbkToTemplateText(kRowIndex, charset), FormatInt(row));
    dictionary->SetValue(GbkToTemplateText(kRowParity, charset), row % 2 == 1 ? "1" : "2");
  }
}

void FillListSection(tpl::TemplateDictionary* dictionary, const VList& list, const std::string& name,
                     const std::string& charset) {
  int32_t position = 0;
  for (const VXValue& element : list) {
    // Counted before the type test, so in a list of map, number, map the two rows get positions 1
    // and 3.
    ++position;
    if (const VMap* row = element.GetMapPtr()) {
      FillDictionaryFromMap(dictionary->AddSectionDictionary(name), *row, charset, position);
    }
  }
}

bool ExpandTemplateToString(const tpl::TemplateString& key, int32_t strip,
                            const tpl::TemplateDictionary* dictionary, std::string* out,
                            tpl::OutputBudget* budget) {
  if (out == nullptr) return false;
  tpl::StringEmitter emitter(out, budget);
  return tpl::DefaultTemplateCache()->ExpandWithData(key, strip, dictionary, nullptr, &emitter);
}

// ---- Sample templates -----------------------------------------------------------------

void BuildSampleTemplate(std::ostream& out, const VMap& map, int32_t row_line, int32_t depth) {
  // A negative depth counts as 0; cast to size_t unchecked, it would ask for an enormous string.
  const std::string indent(static_cast<size_t>(depth > 0 ? depth : 0) * 2, ' ');
  if (row_line > 0) out << indent << "{{" << kRowIndex << "}} {{" << kRowParity << "}}\r\n";
  for (const auto& entry : map) {
    const VXValue& value = entry.second;
    if (const VMap* sub = value.GetMapPtr()) {
      BuildSampleTemplate(out, *sub, row_line, depth + 1);
    } else if (const VList* list = value.GetListPtr()) {
      out << indent << "{{#" << entry.first << "}}\r\n";
      // When the list holds no map, nothing is written between the two section tags.
      BuildSampleList(out, *list, depth);
      out << indent << "{{/" << entry.first << "}}\r\n";
    } else {
      out << indent << "{{" << entry.first << "}}\r\n";
    }
  }
}

void BuildSampleList(std::ostream& out, const VList& list, int32_t depth) {
  for (const VXValue& element : list) {
    if (const VMap* row = element.GetMapPtr()) {
      BuildSampleTemplate(out, *row, 1, depth + 1);
      // One row is enough, because the section repeats its body for each row when rendered.
      // Elements before the first map are passed over.
      return;
    }
  }
}

}  // namespace oryx
