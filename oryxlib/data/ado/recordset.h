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

// Rows held in memory.
class MemoryRecordset : public Recordset {
 public:
  using Row = std::vector<AdoVariant>;

  explicit MemoryRecordset(std::vector<RecordsetField> fields);

  // Appends a row (one value per field).
  void AddRow(Row row) { rows_.push_back(std::move(row)); }
  size_t RowCount() const { return rows_.size(); }

  bool IsOpen() const override { return open_; }
  void Close() override;
  int32_t RecordCount() const override;
  bool IsEOF() const override { return !open_ || position_ >= rows_.size(); }
  void MoveFirst() override;
  void MoveNext() override;
  void SetPageSize(int32_t rows) override;
  void SetAbsolutePage(int32_t page) override;
  int32_t FieldCount() const override { return static_cast<int32_t>(fields_.size()); }
  const RecordsetField& Field(int32_t index) const override;
  const AdoVariant& Value(int32_t index) const override;
  int64_t ActualSize(int32_t index) const override;

 private:
  void CheckOpen() const;

  std::vector<RecordsetField> fields_;
  std::vector<Row> rows_;
  size_t position_ = 0;
  int32_t page_size_ = 10;
  bool open_ = true;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_RECORDSET_H_
