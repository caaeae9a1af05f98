// KeyIndex: a map from a key text (a client address, a crawler name, a
// referrer host, a request path) to the list of record numbers registered
// under it, kept in the engine as a VMap of list numbers and an array of
// VLists. Each statistics table keeps its own index, so an address that is
// also a referrer host counts only its own visits.
//
// Not thread-safe: the analysis run fills it; searches and listings read
// it only while no run is under way.
#ifndef ORYX_TOOLS_LOGSIFT_KEY_INDEX_H_
#define ORYX_TOOLS_LOGSIFT_KEY_INDEX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/logsift/engine.h"

namespace oryx::logsift {

class KeyIndex {
 public:
  // Appends the record number to the key's list; a new key gets the next
  // list (its number never changes until the index is cleared).
  void AddRecordToKey(const std::string& key, int32_t record);
  // The key's list number (from 1), or 0 when the key has none.
  int32_t KeyListNumber(const std::string& key);
  // How many records the key holds (0 when absent).
  int32_t KeyRecordCount(const std::string& key);
  // The n-th (1-based) record number of a list; 0 for a list number or a
  // position outside the index.
  int32_t KeyRecordAt(int32_t list_number, int32_t n);
  int32_t ListRecordCount(int32_t list_number);
  // Empties the map and releases every list.
  void ClearKeyIndex();

 private:
  EngineMap map_;
  std::vector<std::unique_ptr<EngineList>> lists_;
};

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_KEY_INDEX_H_
