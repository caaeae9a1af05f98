// A site's object-mapping registry: the models read from the site's
// object-mapping directory ("object_mapping" or "对象映射" in the
// configuration directory) and the table-name index over them.
//
// The model-file reader is not part of this build yet: Load takes note of
// the directory and main file name and reads no model files, so a centre
// answers as the registry of a site without model files.
//
// Thread safety: loaded while the site does not serve, then only read.
#ifndef ORYX_DATA_MAPPING_OBJECT_MAPPING_H_
#define ORYX_DATA_MAPPING_OBJECT_MAPPING_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace oryx {

// Library type number of a mapping centre handed to modules; a site's
// centre is a live object of this type while its site lives.
constexpr uint32_t kHostObjMappingCenter = 7;

namespace http_server {
class VServerLog;
}

// One model: a record layout mapped to a table.
struct VXObjectInfo {
  bool valid = false;
  std::string name;   // the model file's name without its extension
  std::string table;  // the table name; the model name unless the main file sets another
};

class ObjectMappingCenter {
 public:
  ObjectMappingCenter();
  ~ObjectMappingCenter();
  // Member-wise copy; the copy's table index is rebuilt over its own
  // models. The log reference is copied as it stands (not owned).
  ObjectMappingCenter(const ObjectMappingCenter& other);
  ObjectMappingCenter& operator=(const ObjectMappingCenter& other);

  // Loads the model files of `directory` with the main file `main_file`
  // (empty: the directory's own main file). Replaces the models. Reads no
  // model files in this build. True when the directory exists.
  bool Load(const std::string& directory, const std::string& main_file);

  // Rebuilds the table-name index over the models (after a copy of the
  // maps).
  void RebuildTableIndex();

  // The log that load messages go to (not owned; may be null).
  void SetLog(http_server::VServerLog* log) { log_ = log; }
  http_server::VServerLog* log() const { return log_; }

  const std::string& root_dir() const { return root_dir_; }
  const std::string& main_file() const { return main_file_; }
  const std::string& found_main_file() const { return found_main_file_; }
  // The model of `name`, or null.
  const VXObjectInfo* FindModel(const std::string& name) const;
  // The model mapped to `table`, or null.
  const VXObjectInfo* FindByTable(const std::string& table) const;
  size_t ModelCount() const { return models_.size(); }

 private:
  bool loaded_ = false;
  std::string root_dir_;
  std::string main_file_;
  std::string found_main_file_;
  std::unordered_map<std::string, VXObjectInfo> models_;
  std::map<std::string, const VXObjectInfo*> table_index_;
  http_server::VServerLog* log_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_DATA_MAPPING_OBJECT_MAPPING_H_
