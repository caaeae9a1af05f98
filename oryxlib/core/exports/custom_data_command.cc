// oryx_mapConvToCustomData: fills a module record from a map through a
// definition file (see map_commands.h for the record layout).
#include <algorithm>
#include <cstring>
#include <string>

#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/exports/map_commands.h"
#include "oryxlib/core/util/key_value_file.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace {

// Field type names of the definition file (GBK).
constexpr char kTextField[] = "\xCE\xC4\xB1\xBE\xD0\xCD";          // 文本型
constexpr char kIntField[] = "\xD5\xFB\xCA\xFD\xD0\xCD";           // 整数型
constexpr char kLongField[] = "\xB3\xA4\xD5\xFB\xCA\xFD\xD0\xCD";  // 长整数型

// The fields of a definition file in the order they first appear, each
// with the type its last line gives.
StringPairs ReadDefinition(const std::string& path) {
  StringPairs fields;
  StringPairs lines;
  // A path without a directory part names no definition.
  if (PathGetParentPath(path).empty() || !ReadKeyValueFile(path, &lines)) return fields;
  for (auto& line : lines) {
    auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == line.first; });
    if (same == fields.end()) {
      fields.push_back(std::move(line));
    } else {
      same->second = std::move(line.second);
    }
  }
  return fields;
}

// Writes the map's values into the record at `record` in definition order.
void FillRecord(const VMap& map, const StringPairs& definition, unsigned char* record) {
  unsigned char* at = record;
  for (const auto& [field, type] : definition) {
    const VXValue* v = map.Find(field);
    if (type == kTextField) {
      void* old = nullptr;
      std::memcpy(&old, at, sizeof old);
      HostFree(old);
      char* text = v ? v->ToHostText() : nullptr;
      std::memcpy(at, &text, sizeof text);
      at += sizeof text;
    } else if (type == kIntField) {
      int32_t n = v ? v->GetInt() : 0;
      std::memcpy(at, &n, sizeof n);
      at += sizeof n;
    } else if (type == kLongField) {
      int64_t n = v ? v->GetLong() : 0;
      std::memcpy(at, &n, sizeof n);
      at += sizeof n;
    }
  }
}

}  // namespace
}  // namespace oryx

ORYX_EXPORT void oryx_mapConvToCustomData(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) {
  oryx::VMap* map = oryx::detail::MapArg(argc, args, 0);
  std::string path = oryx::detail::KeyArg(argc, args, 1);
  auto* record = oryx::HasArg(argc, args, 2) ? static_cast<unsigned char*>(args[2].value.ptr) : nullptr;
  if (map && record && !path.empty()) {
    oryx::FillRecord(*map, oryx::ReadDefinition(path), record);
  }
  // True also when the file cannot be read; false only for a dead map cell.
  oryx::SetBoolResult(result, map != nullptr);
}
