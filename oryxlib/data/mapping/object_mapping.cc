#include "oryxlib/data/mapping/object_mapping.h"

#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/path.h"

namespace oryx {

ObjectMappingCenter::ObjectMappingCenter() { RegisterLiveObject(this, kHostObjMappingCenter); }

ObjectMappingCenter::~ObjectMappingCenter() { UnregisterLiveObject(this); }

ObjectMappingCenter::ObjectMappingCenter(const ObjectMappingCenter& other)
    : loaded_(other.loaded_),
      root_dir_(other.root_dir_),
      main_file_(other.main_file_),
      found_main_file_(other.found_main_file_),
      models_(other.models_),
      log_(other.log_) {
  RegisterLiveObject(this, kHostObjMappingCenter);
  RebuildTableIndex();
}

ObjectMappingCenter& ObjectMappingCenter::operator=(const ObjectMappingCenter& other) {
  if (this == &other) return *this;
  loaded_ = other.loaded_;
  root_dir_ = other.root_dir_;
  main_file_ = other.main_file_;
  found_main_file_ = other.found_main_file_;
  models_ = other.models_;
  log_ = other.log_;
  RebuildTableIndex();
  return *this;
}

bool ObjectMappingCenter::Load(const std::string& directory, const std::string& main_file) {
  models_.clear();
  table_index_.clear();
  root_dir_ = directory;
  main_file_ = main_file;
  found_main_file_.clear();
  loaded_ = PathFileExists(directory);
  return loaded_;
}

void ObjectMappingCenter::RebuildTableIndex() {
  table_index_.clear();
  for (const auto& model : models_) table_index_[model.second.table] = &model.second;
}

const VXObjectInfo* ObjectMappingCenter::FindModel(const std::string& name) const {
  auto it = models_.find(name);
  return it == models_.end() ? nullptr : &it->second;
}

const VXObjectInfo* ObjectMappingCenter::FindByTable(const std::string& table) const {
  auto it = table_index_.find(table);
  return it == table_index_.end() ? nullptr : it->second;
}

}  // namespace oryx
