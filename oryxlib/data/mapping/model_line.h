// Internal: one line of a model file or of the main object-mapping file.
#ifndef ORYX_DATA_MAPPING_MODEL_LINE_H_
#define ORYX_DATA_MAPPING_MODEL_LINE_H_

#include <string>
#include <vector>

#include "oryxlib/core/util/file_source.h"
namespace oryx {
namespace detail {

struct ModelLine {
  std::string name;                  // before the colon, blanks trimmed
  std::string word;                  // the type word (or table) as written
  std::vector<std::string> options;  // the non-empty pieces after "<<"
};

// Parses a line: false for a line that is empty, starts with '#', has no
// ':' (nor '：'), or has an empty name or type word.
bool ParseModelLine(const std::string& line, ModelLine* out);

// The accepted lines of a file read as GBK; empty when it cannot be read.
std::vector<ModelLine> ReadModelLines(const std::string& path, const FileSource& files = DiskFiles());

}  // namespace detail
}  // namespace oryx

#endif  // ORYX_DATA_MAPPING_MODEL_LINE_H_
