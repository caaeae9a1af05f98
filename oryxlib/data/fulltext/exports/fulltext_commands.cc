// The exported full-text family oryx_fulltext*: index objects (a
// VSolrClient, library type 13) and document objects (a VFullTextDoc, type
// 14). Argument 0 is the object's cell; objects are looked up in the
// live-object registry, so an empty, stale or forged cell acts as the empty
// object: an index that is not initialised ("未初始化"), a document that
// takes nothing.
//
// An error argument is a text variable passed by reference: only when a
// command fails and the argument is present, its old text goes back to the
// runtime and it receives the message. An optional argument whose
// data-type word is 0 takes its default.
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/fulltext/fulltext_doc.h"
#include "oryxlib/data/fulltext/solr_client.h"
#include "oryxlib/data/fulltext/solr_types.h"

namespace oryx {
namespace {

// Library type numbers (全文索引引擎, 全文索引文档).
constexpr uint32_t kHostObjFulltext = 13;
constexpr uint32_t kHostObjFulltextDoc = 14;

const char kNotInitialised[] = "\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";                              // 未初始化
const char kEmptyIndexUrl[] = "\xCB\xF7\xD2\xFD\xC2\xB7\xBE\xB6\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 索引路径不能为空
const char kEmptyDocId[] = "\xCE\xC4\xB5\xB5ID\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";                  // 文档ID不能为空
const char kEmptyDocType[] = "\xCE\xC4\xB5\xB5\xC0\xE0\xD0\xCD\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 文档类型不能为空
const char kEmptyQuery[] = "\xCB\xD1\xCB\xF7\xCC\xF5\xBC\xFE\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";    // 搜索条件不能为空
const char kEmptyFieldName[] = "\xD7\xD6\xB6\xCE\xC3\xFB\xCE\xAA\xBF\xD5";                        // 字段名为空
const char kEmptyFieldValue[] = "\xD7\xD6\xB6\xCE\xD6\xB5\xCE\xAA\xBF\xD5";                       // 字段值为空

VSolrClient* IndexArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? static_cast<VSolrClient*>(LiveObjectInCell(args[i], kHostObjFulltext)) : nullptr;
}

VFullTextDoc* DocArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) ? static_cast<VFullTextDoc*>(LiveObjectInCell(args[i], kHostObjFulltextDoc))
                               : nullptr;
}

// The cell of argument 0; null when there is none.
HostCell* SelfCell(int32_t argc, const HostArg* args) { return argc >= 1 && args ? ArgCell(args[0]) : nullptr; }

// A text argument's bytes; "" when missing or not a text.
std::string TextArg(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) && args[i].type == kHostText ? ArgText(args[i]) : "";
}

// A text argument, or null when it is missing.
const char* OptionalText(int32_t argc, const HostArg* args, int32_t i) {
  return HasArg(argc, args, i) && args[i].type == kHostText ? ArgText(args[i]) : nullptr;
}

bool FlagArg(int32_t argc, const HostArg* args, int32_t i, bool fallback) {
  return HasArg(argc, args, i) ? ArgBool(args[i]) : fallback;
}

// The text variable of argument i receives the message.
void PutError(int32_t argc, HostArg* args, int32_t i, const std::string& message) {
  if (!HasArg(argc, args, i)) return;
  auto* variable = static_cast<char**>(args[i].value.ptr);
  if (variable == nullptr) return;
  HostFree(*variable);
  *variable = MakeHostText(message);
}

// The outcome of an operation that took `error`: on failure the message
// goes to the error argument.
void Finish(HostArg* result, int32_t argc, HostArg* args, int32_t error_arg, bool ok, const std::string& error) {
  if (!ok) PutError(argc, args, error_arg, error);
  SetBoolResult(result, ok);
}

// An index operation through `run` on the index of argument 0 (the error
// argument is `error_arg`); a dead cell fails as an index that is not
// initialised.
template <typename Run>
void OnIndex(HostArg* result, int32_t argc, HostArg* args, int32_t error_arg, Run run) {
  VSolrClient* index = IndexArg(argc, args, 0);
  std::string error;
  bool ok = false;
  if (index == nullptr) {
    error = kNotInitialised;
  } else {
    ok = run(*index, &error);
  }
  Finish(result, argc, args, error_arg, ok, error);
}

// `op` with the text of argument 1 and the error argument 2; an empty
// text fails with `empty_text` first when that is given.
void OnIndexText(HostArg* result, int32_t argc, HostArg* args, const char* empty_text,
                 bool (VSolrClient::*op)(const std::string&, std::string*)) {
  const std::string text = TextArg(argc, args, 1);
  OnIndex(result, argc, args, 2, [&](VSolrClient& index, std::string* error) {
    if (empty_text != nullptr && text.empty()) {
      *error = empty_text;
      return false;
    }
    return (index.*op)(text, error);
  });
}

// Stores a new live object in the cell of argument 0 (what the cell held
// is not released).
template <typename T>
T* StoreNew(int32_t argc, HostArg* args, uint32_t type) {
  HostCell* cell = SelfCell(argc, args);
  if (cell == nullptr) return nullptr;
  T* object = new T;
  RegisterLiveObject(object, type);
  *cell = object;
  return object;
}

template <typename T>
void ReleaseIn(int32_t argc, HostArg* args, uint32_t type) {
  HostCell* cell = SelfCell(argc, args);
  if (cell == nullptr || *cell == nullptr) return;
  if (IsLiveObject(*cell, type)) {
    T* object = static_cast<T*>(*cell);
    UnregisterLiveObject(object);
    delete object;
  }
  *cell = nullptr;
}

// A typed field: stored, not compressed, not analysed, no positions or
// offsets; argument 3 is the indexed flag.
void AddTypedField(HostArg* result, int32_t argc, HostArg* args, int32_t type, const std::string& value) {
  VFullTextDoc* doc = DocArg(argc, args, 0);
  bool ok = doc != nullptr && doc->AddField(type, TextArg(argc, args, 1), value, true, false,
                                            FlagArg(argc, args, 3, true), false, false, false, nullptr);
  SetBoolResult(result, ok);
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;

// ---- index objects ------------------------------------------------------------

ORYX_EXPORT void oryx_fulltextCreator(HostArg*, int32_t argc, HostArg* args) {
  oryx::StoreNew<oryx::VSolrClient>(argc, args, oryx::kHostObjFulltext);
}

ORYX_EXPORT void oryx_fulltextRelease(HostArg*, int32_t argc, HostArg* args) {
  oryx::ReleaseIn<oryx::VSolrClient>(argc, args, oryx::kHostObjFulltext);
}

ORYX_EXPORT void oryx_fulltextClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::VSolrClient* source = oryx::IndexArg(argc, args, 1);
  const std::string url = source != nullptr ? source->core_url() : std::string();
  oryx::VSolrClient* index = oryx::StoreNew<oryx::VSolrClient>(argc, args, oryx::kHostObjFulltext);
  if (index != nullptr && !url.empty()) index->Init(url, nullptr);
}

ORYX_EXPORT void oryx_fulltextInit(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndexText(result, argc, args, oryx::kEmptyIndexUrl, &oryx::VSolrClient::Init);
}

ORYX_EXPORT void oryx_fulltextBeginWrite(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndex(result, argc, args, 1, [](oryx::VSolrClient& index, std::string* error) {
    return index.BeginWrite(error);
  });
}

ORYX_EXPORT void oryx_fulltextFinishWrite(HostArg* result, int32_t argc, HostArg* args) {
  if (oryx::VSolrClient* index = oryx::IndexArg(argc, args, 0)) index->FinishWrite();
  oryx::SetBoolResult(result, true);
}

ORYX_EXPORT void oryx_fulltextAddDoc(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VFullTextDoc* doc = oryx::DocArg(argc, args, 1);
  oryx::OnIndex(result, argc, args, 2, [&](oryx::VSolrClient& index, std::string* error) {
    if (doc != nullptr) return index.AddDoc(*doc, error);
    oryx::VFullTextDoc empty;
    return index.AddDoc(empty, error);
  });
}

ORYX_EXPORT void oryx_fulltextDeleteDoc(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndexText(result, argc, args, oryx::kEmptyDocId, &oryx::VSolrClient::DeleteDoc);
}

ORYX_EXPORT void oryx_fulltextDeleteDocByType(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndexText(result, argc, args, oryx::kEmptyDocType, &oryx::VSolrClient::DeleteDocByType);
}

ORYX_EXPORT void oryx_fulltextDeleteDocByTerm(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndexText(result, argc, args, nullptr, &oryx::VSolrClient::DeleteDocByTerm);
}

ORYX_EXPORT void oryx_fulltextOptimize(HostArg* result, int32_t argc, HostArg* args) {
  oryx::OnIndex(result, argc, args, 1, [](oryx::VSolrClient& index, std::string* error) {
    return index.Optimize(error);
  });
}

// (query, result list, sort, field list, filter, extra parameters, error,
// page size, current page variable, page count variable, raw answer map).
ORYX_EXPORT void oryx_fulltextSearch(HostArg* result, int32_t argc, HostArg* args) {
  const std::string query = oryx::TextArg(argc, args, 1);
  const int32_t page_size = oryx::HasArg(argc, args, 8) ? args[8].value.i32 : 0;
  auto* page_variable = oryx::HasArg(argc, args, 9) ? static_cast<int32_t*>(args[9].value.ptr) : nullptr;
  auto* count_variable = oryx::HasArg(argc, args, 10) ? static_cast<int32_t*>(args[10].value.ptr) : nullptr;
  oryx::VList* list =
      oryx::HasArg(argc, args, 2) ? static_cast<oryx::VList*>(oryx::LiveObjectInCell(args[2], oryx::kHostObjList))
                                  : nullptr;
  oryx::VMap* raw =
      oryx::HasArg(argc, args, 11) ? static_cast<oryx::VMap*>(oryx::LiveObjectInCell(args[11], oryx::kHostObjMap))
                                   : nullptr;
  oryx::OnIndex(result, argc, args, 7, [&](oryx::VSolrClient& index, std::string* error) {
    if (query.empty()) {
      *error = oryx::kEmptyQuery;
      return false;
    }
    int32_t page = page_variable != nullptr ? *page_variable : 1;
    int32_t page_count = 0;
    int64_t total = 0;
    oryx::VList scratch(false);
    bool ok = index.Search(query, list != nullptr ? list : &scratch, oryx::OptionalText(argc, args, 3),
                           oryx::OptionalText(argc, args, 4), oryx::OptionalText(argc, args, 5),
                           oryx::OptionalText(argc, args, 6), page_size, &page, &page_count, &total, error, raw);
    scratch.Clear();
    if (ok && page_size > 0) {
      if (page_variable != nullptr) *page_variable = page;
      if (count_variable != nullptr) *count_variable = page_count;
    }
    return ok;
  });
}

// ---- document objects ------------------------------------------------------------

ORYX_EXPORT void oryx_fulltextDocCreator(HostArg*, int32_t argc, HostArg* args) {
  oryx::StoreNew<oryx::VFullTextDoc>(argc, args, oryx::kHostObjFulltextDoc);
}

ORYX_EXPORT void oryx_fulltextDocRelease(HostArg*, int32_t argc, HostArg* args) {
  oryx::ReleaseIn<oryx::VFullTextDoc>(argc, args, oryx::kHostObjFulltextDoc);
}

ORYX_EXPORT void oryx_fulltextDocClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::VFullTextDoc* source = oryx::DocArg(argc, args, 1);
  const std::string id = source != nullptr ? source->id() : std::string();
  const std::string type = source != nullptr ? source->type() : std::string();
  oryx::VFullTextDoc* doc = oryx::StoreNew<oryx::VFullTextDoc>(argc, args, oryx::kHostObjFulltextDoc);
  if (doc != nullptr) doc->Init(id, type, nullptr);
}

ORYX_EXPORT void oryx_fulltextDocInit(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VFullTextDoc* doc = oryx::DocArg(argc, args, 0);
  std::string error;
  bool ok = doc != nullptr && doc->Init(oryx::TextArg(argc, args, 1), oryx::TextArg(argc, args, 2), &error);
  oryx::Finish(result, argc, args, 3, ok, error);
}

ORYX_EXPORT void oryx_fulltextDocClear(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VFullTextDoc* doc = oryx::DocArg(argc, args, 0);
  if (doc != nullptr) doc->Clear();
  oryx::SetBoolResult(result, doc != nullptr);
}

// (name, value, stored = true, compressed = false, indexed = true,
// analysed = true, positions = false, offsets = false, error).
ORYX_EXPORT void oryx_fulltextDocAddField(HostArg* result, int32_t argc, HostArg* args) {
  oryx::VFullTextDoc* doc = oryx::DocArg(argc, args, 0);
  const std::string name = oryx::TextArg(argc, args, 1);
  const std::string value = oryx::TextArg(argc, args, 2);
  std::string error;
  bool ok = false;
  if (name.empty()) {
    error = oryx::kEmptyFieldName;
  } else if (value.empty()) {
    error = oryx::kEmptyFieldValue;
  } else if (doc != nullptr) {
    ok = doc->AddField(oryx::kFullTextText, name, value, oryx::FlagArg(argc, args, 3, true),
                       oryx::FlagArg(argc, args, 4, false), oryx::FlagArg(argc, args, 5, true),
                       oryx::FlagArg(argc, args, 6, true), oryx::FlagArg(argc, args, 7, false),
                       oryx::FlagArg(argc, args, 8, false), &error);
  }
  oryx::Finish(result, argc, args, 9, ok, error);
}

ORYX_EXPORT void oryx_fulltextDocAddLongField(HostArg* result, int32_t argc, HostArg* args) {
  const int64_t value = oryx::HasArg(argc, args, 2) ? args[2].value.i64 : 0;
  oryx::AddTypedField(result, argc, args, oryx::kFullTextLong, oryx::Int64ToString(value));
}

ORYX_EXPORT void oryx_fulltextDocAddDoubleField(HostArg* result, int32_t argc, HostArg* args) {
  const double value = oryx::HasArg(argc, args, 2) ? args[2].value.f64 : 0;
  oryx::AddTypedField(result, argc, args, oryx::kFullTextDouble, oryx::DoubleToString(value));
}

ORYX_EXPORT void oryx_fulltextDocAddBooleanField(HostArg* result, int32_t argc, HostArg* args) {
  const bool value = oryx::HasArg(argc, args, 2) && oryx::ArgBool(args[2]);
  oryx::AddTypedField(result, argc, args, oryx::kFullTextBoolean, value ? "true" : "false");
}

ORYX_EXPORT void oryx_fulltextDocAddDateField(HostArg* result, int32_t argc, HostArg* args) {
  const double value = oryx::HasArg(argc, args, 2) ? args[2].value.f64 : 0;
  oryx::AddTypedField(result, argc, args, oryx::kFullTextDate, oryx::SolrDateText(value));
}
