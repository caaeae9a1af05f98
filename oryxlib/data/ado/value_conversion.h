// Conversion between the engine's values and the database's: the value
// type of a result column's ADO type, the ADO parameter type of a value
// type code, a statement parameter from a value, a result field into a
// value, and a whole recordset into a VList of VMap rows.
//
// Value type codes are those of prepared_sql.h; ADO types are DataTypeEnum
// codes. None of these routines catches AdoError: a failing field access or
// move goes to the database operation that called them.
//
// Thread safety: no shared state.
#ifndef ORYX_DATA_ADO_VALUE_CONVERSION_H_
#define ORYX_DATA_ADO_VALUE_CONVERSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/value.h"
#include "oryxlib/data/ado/recordset.h"
#include "oryxlib/data/ado/variant.h"

namespace oryx {

// The row keys of a column list entry (GBK): "名称" (name) and "类型" (the
// column's value type code).
extern const char kColumnNameKey[];
extern const char kColumnTypeKey[];

// One result column: its name and its normalised ADO type (one of 3, 4, 5,
// 11, 20, 128, 135, 200, 202 or 0).
struct recordset_item {
  std::string name;
  int32_t type = 0;
};

// ADO column type -> value type code (0 for a type without one).
int32_t ADOTypeToValueType(int32_t ado_type);
// Value type code -> ADO parameter type; code 6 gives 202 instead of 200
// when `wide_text` is set. 0 (adEmpty) for codes without one.
int32_t ValueTypeToADOType(int32_t code, bool wide_text);
// The normalised type of a column type: ValueTypeToADOType of its value
// type, without wide text.
inline int32_t NormalisedADOType(int32_t ado_type) {
  return ValueTypeToADOType(ADOTypeToValueType(ado_type), false);
}

// Fills `out` (which starts empty) with the parameter for `value` bound as
// `code` and returns its size in bytes. A text value is read from its text
// (numbers as their leading decimal number, bool as "真" / "true" /
// "TRUE", a date as "YYYY-MM-DD[ HH:MM:SS]" or else a number of days);
// other values go through the value's getters or its text form. A byte
// parameter from a value that is neither text nor bytes, and codes without
// a parameter type, leave `out` empty with size 0.
int32_t ValueToVariant(const VXValue& value, int32_t code, AdoVariant* out, bool wide_text);

// Writes `field` into `target` as the normalised type asks (3 int32, 20
// int64, 5 double, 4 float, 11 bool, 135 date, 200 / 202 text, 128 the
// first `byte_size` bytes). False, the target untouched, for 0 and other
// types.
bool ReadFieldValue(int32_t type, const AdoVariant& field, VXValue* target, int64_t byte_size);

// Replaces `items` with the recordset's columns; returns their number (0
// without a recordset).
int32_t ReadFieldList(const Recordset* recordset, std::vector<recordset_item>* items);

// The rows from the recordset's current position to its end (at most
// `max_rows` when above 0) as a new list (not shared, owned by the caller,
// never null) of maps from column names to values. A NULL field is left out
// of its row; a field of a type without a value type is present with an
// empty value; of two columns with one name the later one counts. When
// `columns` is given and there is a column, it is emptied and gets one map
// per column: "名称" (text) and "类型" (int32 value type code).
VList* RecordsetToList(Recordset* recordset, int32_t max_rows, VList* columns);

}  // namespace oryx

#endif  // ORYX_DATA_ADO_VALUE_CONVERSION_H_
