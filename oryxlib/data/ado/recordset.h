// Recordset: the rows of a query as the database code walks them - the
// record count, a current row with end test, first / next moves, page
// positioning, and field access by index (name, ADO type, actual size,
// value). The data-access layer reads every result whole into a
// MemoryRecordset when the statement runs, so counts are always known and
// pages need no connection; the interface lets tests put recordsets in
// that behave otherwise (an unknown count, failing moves).
//
// Field types are ADO DataTypeEnum codes (3 adInteger, 202 adVarWChar, ...).
// Failing operations throw AdoError (moving past the end, reading a field
// at the end or of a closed recordset).
//
// Thread safety: one thread at a time.
#ifndef ORYX_DATA_ADO_RECORDSET_H_
#define ORYX_DATA_ADO_RECORDSET_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/data/ado/variant.h"

namespace oryx {

struct RecordsetField {
  std::string name;  // GBK
  int32_t type = 0;  // ADO DataTypeEnum
};

class Recordset {
 public:
  virtual ~Recordset() = default;

  virtual bool IsOpen() const = 0;
  // Closes; the rows are gone afterwards. Closing a closed recordset does
  // nothing.
  virtual void Close() = 0;
  // Number of rows, -1 when not known.
  virtual int32_t RecordCount() const = 0;
  // True when the current position is past the last row (or there are no
  // rows).
  virtual bool IsEOF() const = 0;
  virtual void MoveFirst() = 0;
  virtual void MoveNext() = 0;
  virtual void SetPageSize(int32_t rows) = 0;
  // Makes the first row of the 1-based page current.
  virtual void SetAbsolutePage(int32_t page) = 0;

  virtual int32_t FieldCount() const = 0;
  virtual const RecordsetField& Field(int32_t index) const = 0;
  // The current row's value of the field, and its size in bytes (bytes of
  // a binary or text value, else the value's width).
  virtual const AdoVariant& Value(int32_t index) const = 0;
  virtual int64_t ActualSize(int32_t index) const = 0;
};

// The part of a recordset whose rows are all held: position, pages and
// fields over a known number of rows, with ADO's errors. Subclasses hold
// the rows and read the values.
class HeldRecordset : public Recordset {
 public:
  explicit HeldRecordset(std::vector<RecordsetField> fields);

  bool IsOpen() const override { return open_; }
  // Closes; DropRows lets the subclass free its rows.
  void Close() override;
  int32_t RecordCount() const override;
  bool IsEOF() const override { return !open_ || position_ >= HeldRows(); }
  void MoveFirst() override;
  void MoveNext() override;
  void SetPageSize(int32_t rows) override;
  void SetAbsolutePage(int32_t page) override;
  int32_t FieldCount() const override { return static_cast<int32_t>(fields_.size()); }
  const RecordsetField& Field(int32_t index) const override;

 protected:
  virtual size_t HeldRows() const = 0;
  virtual void DropRows() = 0;
  // The current row's index; throws when closed or at the end, or when
  // the field index is out of range.
  size_t CurrentRow(int32_t field) const;

 private:
  std::vector<RecordsetField> fields_;
  size_t position_ = 0;
  int32_t page_size_ = 10;
  bool open_ = true;
};

// Rows held in memory as variants.
class MemoryRecordset : public HeldRecordset {
 public:
  using Row = std::vector<AdoVariant>;

  explicit MemoryRecordset(std::vector<RecordsetField> fields) : HeldRecordset(std::move(fields)) {}

  // Appends a row (one value per field).
  void AddRow(Row row) { rows_.push_back(std::move(row)); }
  size_t RowCount() const { return rows_.size(); }

  const AdoVariant& Value(int32_t index) const override;
  int64_t ActualSize(int32_t index) const override;

 private:
  size_t HeldRows() const override { return rows_.size(); }
  void DropRows() override;

  std::vector<Row> rows_;
};

// The size in bytes a field of this value reports (ActualSize).
int64_t VariantActualSize(const AdoVariant& v);

}  // namespace oryx

#endif  // ORYX_DATA_ADO_RECORDSET_H_
