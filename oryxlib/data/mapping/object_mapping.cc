// The mapping centre: loading a site's model files, linking and preparing
// the models, lookups and the copy.
#include "oryxlib/data/mapping/object_mapping.h"

#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/data/mapping/model_line.h"

namespace oryx {
namespace {

const char kMainFileZh[] = "\xB6\xD4\xCF\xF3\xD3\xB3\xC9\xE4.conf";  // 对象映射.conf
const char kMainFileEn[] = "object_mapping.conf";

}  // namespace

ObjectMappingCenter::ObjectMappingCenter() { RegisterLiveObject(this, kHostObjMappingCenter); }

ObjectMappingCenter::~ObjectMappingCenter() { UnregisterLiveObject(this); }

// The table index is not copied, since its pointers lead into the other object's models. The copy
// has its own address and so registers itself; the destructor undoes that.
ObjectMappingCenter::ObjectMappingCenter(const ObjectMappingCenter& other)
    : root_dir_(other.root_dir_),
      main_file_(other.main_file_),
      found_main_file_(other.found_main_file_),
      models_(other.models_),
      log_(other.log_) {
  RegisterLiveObject(this, kHostObjMappingCenter);
  // Until this runs, the copied field.model pointers still lead into other.models_.
  RebuildTableIndex();
}

ObjectMappingCenter& ObjectMappingCenter::operator=(const ObjectMappingCenter& other) {
  if (this == &other) return *this;
  root_dir_ = other.root_dir_;
  main_file_ = other.main_file_;
  found_main_file_ = other.found_main_file_;
  models_ = other.models_;
  log_ = other.log_;
  // Must follow the assignment of models_: both the index and the field links have to point at
  // this object's new models.
  RebuildTableIndex();
  return *this;
}

// The index holds pointers into models_, so the two are emptied together.
void ObjectMappingCenter::Clear() {
  models_.clear();
  table_index_.clear();
}

// Reads the models first and the main file last, because its lines can only name models already
// stored. The old models are dropped at the start, so a failed load leaves the centre empty.
bool ObjectMappingCenter::LoadFiles(const std::string& directory, const std::string& main_file,
                                    const FileSource& files) {
  Clear();
  found_main_file_.clear();
  if (!files.IsDirectory(directory)) return false;
  const std::vector<std::string> names = files.List(directory, false, "conf");
  if (names.empty()) return false;
  std::string main = main_file;
  for (const std::string& f : names) {
    if (!main.empty() && f == main) {
      found_main_file_ = f;
      continue;
    }
    if (main.empty() && (f == kMainFileZh || f == kMainFileEn)) {
      found_main_file_ = f;
      // Ends the search for a default name: if both are present, the first one listed is the main
      // file and the other is read as a model file.
      main = f;
      continue;
    }
    VXObjectInfo model;
    if (model.LoadFile(PathJoin(directory, f), files)) models_[model.name] = model;
  }
  if (models_.empty()) return false;
  if (!found_main_file_.empty()) {
    for (const detail::ModelLine& line : detail::ReadModelLines(PathJoin(directory, found_main_file_), files)) {
      auto it = models_.find(line.name);
      if (it == models_.end()) continue;  // a table for no model: nothing to map
      it->second.table = line.word;
      // If two lines give the same table, the index keeps the later model.
      table_index_[line.word] = &it->second;
    }
  }
  root_dir_ = directory;
  main_file_ = main_file.empty() ? found_main_file_ : main_file;
  return true;
}

// Runs in a fixed order: LoadFiles sets the table names that BuildSQL writes into the statements,
// linking fills the field.model pointers that Prepare follows, and failing models are removed
// last. The result is true even if that removes all of them.
bool ObjectMappingCenter::Load(const std::string& directory, const std::string& main_file,
                               const FileSource& files) {
  if (!LoadFiles(directory, main_file, files)) return false;
  for (auto& entry : models_) {
    VXObjectInfo& model = entry.second;
    if (model.valid) continue;
    bool linked = true;
    for (VXObjectItem& field : model.fields) {
      if (field.type != kValueTypeModel) continue;
      // A missing model leaves a null pointer here, on which Prepare fails below.
      field.model = FindModel(field.type_name);
      linked = linked && field.model != nullptr;
    }
    model.valid = linked;
  }
  std::vector<std::string> failing;
  for (auto& entry : models_) {
    // Each model gets its own walk, so a failure anywhere among the models it reaches fails it
    // too; no surviving model points to a removed one. Names are only collected here, because
    // later walks still follow pointers to the failing models.
    if (!entry.second.Prepare(nullptr)) failing.push_back(entry.first);
  }
  for (const std::string& name : failing) {
    auto it = models_.find(name);
    // Several tables may lead to one model, so the whole index is searched, and before the erase
    // that would leave its pointers dangling.
    for (auto t = table_index_.begin(); t != table_index_.end();) {
      t = t->second == &it->second ? table_index_.erase(t) : std::next(t);
    }
    models_.erase(it);
  }
  return true;
}

// A model name wins over an equal table name.
VXObjectInfo* ObjectMappingCenter::FindModel(const std::string& name) {
  auto it = models_.find(name);
  if (it != models_.end()) return &it->second;
  auto t = table_index_.find(name);
  return t == table_index_.end() ? nullptr : t->second;
}

const VXObjectInfo* ObjectMappingCenter::FindModel(const std::string& name) const {
  return const_cast<ObjectMappingCenter*>(this)->FindModel(name);
}

const VXObjectInfo* ObjectMappingCenter::FindByTable(const std::string& table) const {
  auto it = table_index_.find(table);
  return it == table_index_.end() ? nullptr : it->second;
}

// Maps each model name to the list of its field names, in file order. The map is newly allocated
// and the centre keeps no pointer to it.
VMap* ObjectMappingCenter::GetModelFieldMap() const {
  auto* map = new VMap(false);
  for (const auto& entry : models_) {
    auto* names = new VList(false);
    for (const VXObjectItem& field : entry.second.fields) {
      VXValue v;
      v.SetStdString(field.name);
      names->Append(v);
    }
    map->Upsert(entry.first).Reset(VSTORETYPE_LIST, names);
  }
  return map;
}

void ObjectMappingCenter::RebuildTableIndex() {
  table_index_.clear();
  for (auto& entry : models_) table_index_[entry.second.table] = &entry.second;
  // Needs the finished index, because FindModel falls back to table names. Links that were null
  // stay null.
  for (auto& entry : models_) {
    for (VXObjectItem& field : entry.second.fields) {
      if (field.type == kValueTypeModel && field.model) field.model = FindModel(field.type_name);
    }
  }
}

}  // namespace oryx
