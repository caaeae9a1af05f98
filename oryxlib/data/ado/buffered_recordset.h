// BufferedRecordset: the rows of a result as the ODBC link read them, kept
// in two flat stores - one small cell record per field (kind, and the
// value itself or where its bytes lie) and one byte store for texts (as
// the driver's UTF-16 units) and byte strings. Filling it costs no
// allocation per row or cell; a row is converted into values only when it
// is read (Value, or ReadCell straight into a row map), so rows that are
// only counted or skipped (pages) are never converted.
//
// Position, pages and errors are those of every held recordset; Value
// converts the current row once into the variants a MemoryRecordset of
// the same result would hold.
//
// Thread safety: one thread at a time.
#ifndef ORYX_DATA_ADO_BUFFERED_RECORDSET_H_
#define ORYX_DATA_ADO_BUFFERED_RECORDSET_H_

#include <cstdint>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/core/value.h"
#include "oryxlib/data/ado/recordset.h"

namespace oryx {

class VMap;

// UTF-16 units to GBK; plain ASCII is narrowed without a converter (NULs
// kept), anything else goes through WideToAnsi (up to the first NUL).
std::string Utf16ToGbk(const char16_t* units, size_t n);

class BufferedRecordset : public HeldRecordset {
 public:
  // What a cell holds.
  enum class Cell : uint8_t { kNull, kInt, kLong, kDouble, kFloat, kBool, kDate, kText16, kBytes };

  explicit BufferedRecordset(std::vector<RecordsetField> fields) : HeldRecordset(std::move(fields)) {}

  // Filling, row by row: each Add* appends the next cell of the row being
  // built; EndRow closes it (every field must have had its cell).
  void AddNull() { cells_.push_back(CellRecord{Cell::kNull, 0, 0}); }
  void AddInteger(Cell kind, int64_t v) { cells_.push_back(CellRecord{kind, 0, static_cast<uint64_t>(v)}); }
  void AddReal(Cell kind, double v);
  // A text (UTF-16 units) or byte-string cell: BeginBytes starts it empty,
  // AppendToLast adds bytes to it (in pieces, as a long value is read).
  // UTF-16 units start at an even offset.
  void BeginBytes(Cell kind) {
    if (kind == Cell::kText16 && bytes_.size() % 2 != 0) bytes_.push_back('\0');
    cells_.push_back(CellRecord{kind, 0, bytes_.size()});
  }
  void AppendToLast(const void* data, size_t n);
  // The last cell made NULL again (a long value that turned out NULL).
  void NullLast();
  void EndRow() { ++rows_; }
  size_t RowCount() const { return rows_; }
  // Bytes held for the rows (for the caller's memory accounting).
  size_t HeldBytes() const { return bytes_.size() + cells_.size() * sizeof(CellRecord); }

  const AdoVariant& Value(int32_t index) const override;
  int64_t ActualSize(int32_t index) const override;

  // The current row's field straight into the row map under `key`, as
  // ReadFieldValue reads the field's variant for the column's normalised
  // type `type`; false (no entry made) for a NULL cell. Throws as Value
  // does.
  bool ReadCell(int32_t index, int32_t type, const std::string& key, VMap* row) const;

 private:
  struct CellRecord {
    Cell kind;
    uint32_t length;   // bytes in the byte store
    uint64_t payload;  // the value's bits, or the offset of its bytes
  };
  size_t HeldRows() const override { return rows_; }
  void DropRows() override;
  const CellRecord& CurrentCell(int32_t index) const;
  AdoVariant ToVariant(const CellRecord& c) const;
  // GBK text of a UTF-16 cell.
  std::string TextOf(const CellRecord& c) const;

  std::vector<CellRecord> cells_;
  std::string bytes_;
  size_t rows_ = 0;
  // The current row as variants, made by the first Value call on it.
  mutable std::vector<AdoVariant> row_values_;
  mutable size_t row_values_of_ = SIZE_MAX;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_BUFFERED_RECORDSET_H_
