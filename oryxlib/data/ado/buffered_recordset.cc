/*
 * Turns cells filled from a query result into flat records and decodes them again when a row is
 * read. Scalar cells keep their bits in the record itself; text and byte cells keep an offset and
 * a byte length into the shared byte store, so records and store must grow and shrink together.
 * Value converts the whole current row into a cached set of variants, while ReadCell decodes one
 * cell straight into a row map and uses the variant conversion for type pairs it has no direct
 * path for. Rows must be filled cell by cell in field order, since a cell is found by its position
 * alone.
 */
#include "oryxlib/data/ado/buffered_recordset.h"

#include <cstring>

#include "oryxlib/core/list_map.h"

#include "oryxlib/core/util/charset.h"
#include "oryxlib/data/ado/ado_error.h"
#include "oryxlib/data/ado/value_conversion.h"

namespace oryx {

std::string Utf16ToGbk(const char16_t* w, size_t n) {
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; ++i) ascii = w[i] < 0x80;
  if (ascii) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(w[i]);
    return s;
  }
  // WideToAnsi takes a terminated string and the input is only a pointer and a count, so the copy
  // supplies the terminator.
  std::u16string copy(w, n);
  return WideToAnsi(copy.c_str());
}

// The double's bit pattern is copied into the integer payload and copied back on reading. A float
// cell is stored widened to double, which is exact, so narrowing it later gives the same float.
void BufferedRecordset::AddReal(Cell kind, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  cells_.push_back(CellRecord{kind, 0, bits});
}

// Works on the newest cell alone: its bytes are the tail of the store, so appending keeps them
// contiguous while the offset stays put.
void BufferedRecordset::AppendToLast(const void* data, size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
  cells_.back().length += static_cast<uint32_t>(n);
}

void BufferedRecordset::NullLast() {
  CellRecord& c = cells_.back();
  // Cuts the store back to where the cell began. With 6 bytes held, a text cell gets offset 6;
  // after 10 more bytes the size is 16, and this returns it to 6.
  bytes_.resize(c.payload);
  c = CellRecord{Cell::kNull, 0, 0};
}

void BufferedRecordset::DropRows() {
  cells_.clear();
  cells_.shrink_to_fit();
  bytes_.clear();
  bytes_.shrink_to_fit();
  rows_ = 0;
  row_values_.clear();
  // SIZE_MAX marks that no row is cached; without it a later row 0 could be answered from dropped
  // values.
  row_values_of_ = SIZE_MAX;
}

const BufferedRecordset::CellRecord& BufferedRecordset::CurrentCell(int32_t index) const {
  const size_t row = CurrentRow(index);
  // Cells lie row after row: with 3 fields, field 1 of row 2 is cell 2 * 3 + 1 = 7.
  return cells_[row * static_cast<size_t>(FieldCount()) + static_cast<size_t>(index)];
}

std::string BufferedRecordset::TextOf(const CellRecord& c) const {
  return Utf16ToGbk(reinterpret_cast<const char16_t*>(bytes_.data() + c.payload), c.length / 2);
}

AdoVariant BufferedRecordset::ToVariant(const CellRecord& c) const {
  double real;
  std::memcpy(&real, &c.payload, sizeof real);
  const auto integer = static_cast<int64_t>(c.payload);
  switch (c.kind) {
    case Cell::kInt: return AdoVariant::Int(static_cast<int32_t>(integer));
    case Cell::kLong: return AdoVariant::Long(integer);
    case Cell::kDouble: return AdoVariant::Double(real);
    case Cell::kFloat: return AdoVariant::Float(static_cast<float>(real));
    case Cell::kBool: return AdoVariant::Bool(integer != 0);
    case Cell::kDate: return AdoVariant::Date(real);
    case Cell::kText16: return AdoVariant::Text(TextOf(c));
    case Cell::kBytes: return AdoVariant::Bytes(bytes_.substr(c.payload, c.length));
    case Cell::kNull:
    default: return AdoVariant::Null();
  }
}

const AdoVariant& BufferedRecordset::Value(int32_t index) const {
  const size_t row = CurrentRow(index);
  // The returned reference points into the row cache, so reading another row overwrites what it
  // refers to, and DropRows ends its life.
  if (row_values_of_ != row) {
    const size_t n = static_cast<size_t>(FieldCount());
    row_values_.resize(n);
    for (size_t i = 0; i < n; ++i) row_values_[i] = ToVariant(cells_[row * n + i]);
    row_values_of_ = row;
  }
  return row_values_[static_cast<size_t>(index)];
}

int64_t BufferedRecordset::ActualSize(int32_t index) const { return VariantActualSize(Value(index)); }

bool BufferedRecordset::ReadCell(int32_t index, int32_t type, const std::string& key, VMap* row) const {
  const CellRecord& c = CurrentCell(index);
  if (c.kind == Cell::kNull) return false;
  VXValue* target = &row->Upsert(key);
  double real;
  std::memcpy(&real, &c.payload, sizeof real);
  const auto integer = static_cast<int64_t>(c.payload);
  switch (c.kind) {
    case Cell::kFloat:
      if (type != 4) break;
      target->SetFloat(static_cast<float>(real));
      return true;
    case Cell::kBool:
      if (type != 11) break;
      target->SetBool(integer != 0 ? 1 : 0);
      return true;
    case Cell::kInt:
      if (type != 3) break;
      target->SetInt(static_cast<int32_t>(integer));
      return true;
    case Cell::kLong:
      if (type != 20) break;
      target->SetLong(integer);
      return true;
    case Cell::kDouble:
      if (type != 5) break;
      target->SetDouble(real);
      return true;
    case Cell::kDate:
      if (type != 135) break;
      target->SetDate(real);
      return true;
    case Cell::kText16: {
      if (type != 200 && type != 202) break;
      const auto* w = reinterpret_cast<const char16_t*>(bytes_.data() + c.payload);
      const size_t n = c.length / 2;
      bool ascii = true;
      // A NUL counts as not plain here because SetString receives a terminated string and would
      // lose what follows it.
      for (size_t i = 0; i < n && ascii; ++i) ascii = w[i] != 0 && w[i] < 0x80;
      if (!ascii) break;
      // Plain ASCII without a NUL: narrowed straight into the value's text.
      thread_local std::string narrow;
      narrow.resize(n);
      for (size_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(w[i]);
      target->SetString(narrow.c_str());
      return true;
    }
    case Cell::kBytes:
      if (type != 128) break;
      target->SetBytes(bytes_.data() + c.payload, c.length);
      return true;
    default:
      break;
  }
  // Any other pairing goes the variant's way.
  ReadFieldValue(type, ToVariant(c), target, type == 128 ? ActualSize(index) : 0);
  return true;
}

}  // namespace oryx
