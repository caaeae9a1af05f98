/*
 * HeldRecordset keeps the cursor, page size and field descriptions over rows that stay in memory,
 * while the row storage is reached through HeldRows and DropRows. MemoryRecordset supplies rows of
 * variants. position_ is zero-based, and a position equal to HeldRows() means the end. Value reads
 * go through CurrentRow, which checks the state before a row is indexed; misuse is thrown as an
 * EngineAdoError.
 */
#include "oryxlib/data/ado/recordset.h"

#include <limits>
#include <utility>

#include "oryxlib/data/ado/ado_error.h"

namespace oryx {
namespace {

// ADO's own texts for these faults.
const char kClosed[] = "Operation is not allowed when the object is closed.";
const char kNoCurrentRow[] = "Either BOF or EOF is True, or the current record has been deleted.";
const char kBadArgument[] = "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";

}  // namespace

HeldRecordset::HeldRecordset(std::vector<RecordsetField> fields) : fields_(std::move(fields)) {}

// The field descriptions survive, so Field still answers after closing, while moves and value
// reads throw.
void HeldRecordset::Close() {
  open_ = false;
  DropRows();
  position_ = 0;
}

int32_t HeldRecordset::RecordCount() const {
  if (!open_) return -1;
  const size_t rows = HeldRows();
  // Clamps to 2147483647 rather than letting the cast wrap to a negative count.
  return rows > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(rows);
}

// On an empty recordset this succeeds and leaves the cursor at the end.
void HeldRecordset::MoveFirst() {
  if (!open_) throw EngineAdoError("HY010", kClosed);
  position_ = 0;
}

void HeldRecordset::MoveNext() {
  if (!open_) throw EngineAdoError("HY010", kClosed);
  // Stepping off the last row is allowed, stepping on from the end is not: with 3 rows, three
  // calls from the start succeed and the fourth throws.
  if (position_ >= HeldRows()) throw EngineAdoError("HY109", kNoCurrentRow);
  ++position_;
}

void HeldRecordset::SetPageSize(int32_t rows) {
  if (!open_) throw EngineAdoError("HY010", kClosed);
  if (rows < 1) throw EngineAdoError("HY024", kBadArgument);
  page_size_ = rows;
}

void HeldRecordset::SetAbsolutePage(int32_t page) {
  if (!open_) throw EngineAdoError("HY010", kClosed);
  if (page < 1) throw EngineAdoError("HY024", kBadArgument);
  // Pages count from 1, and the 64-bit product cannot overflow. With 20 rows a page, page 3 starts
  // at row index 40 and so needs at least 41 rows. An empty recordset rejects even page 1, and a
  // rejected page leaves the cursor where it was.
  const uint64_t first = static_cast<uint64_t>(page - 1) * static_cast<uint64_t>(page_size_);
  if (first >= HeldRows()) throw EngineAdoError("HY109", kNoCurrentRow);
  position_ = static_cast<size_t>(first);
}

const RecordsetField& HeldRecordset::Field(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= fields_.size()) throw EngineAdoError("HY024", kBadArgument);
  return fields_[static_cast<size_t>(index)];
}

size_t HeldRecordset::CurrentRow(int32_t field) const {
  if (!open_) throw EngineAdoError("HY010", kClosed);
  if (position_ >= HeldRows()) throw EngineAdoError("HY109", kNoCurrentRow);
  if (field < 0 || static_cast<size_t>(field) >= fields_.size()) throw EngineAdoError("HY024", kBadArgument);
  return position_;
}

void MemoryRecordset::DropRows() {
  rows_.clear();
  // clear() alone keeps the vector's capacity; this asks for that memory back as well.
  rows_.shrink_to_fit();
}

// Returns a reference into the stored rows, so closing the recordset invalidates it.
const AdoVariant& MemoryRecordset::Value(int32_t index) const {
  const Row& row = rows_[CurrentRow(index)];
  // CurrentRow checks the index against the field list only; a row may hold fewer values than
  // that.
  if (static_cast<size_t>(index) >= row.size()) throw EngineAdoError("HY024", kBadArgument);
  return row[static_cast<size_t>(index)];
}

int64_t MemoryRecordset::ActualSize(int32_t index) const { return VariantActualSize(Value(index)); }

// Text and binary values count bytes, not characters; the numeric kinds have fixed sizes, and any
// kind not listed gives 0.
int64_t VariantActualSize(const AdoVariant& v) {
  switch (v.kind()) {
    case AdoVariant::Kind::kText:
    case AdoVariant::Kind::kBytes:
      return static_cast<int64_t>(v.bytes().size());
    case AdoVariant::Kind::kInt:
    case AdoVariant::Kind::kFloat:
      return 4;
    case AdoVariant::Kind::kBool:
      return 2;
    case AdoVariant::Kind::kLong:
    case AdoVariant::Kind::kDouble:
    case AdoVariant::Kind::kDate:
      return 8;
    default:
      return 0;
  }
}

}  // namespace oryx
