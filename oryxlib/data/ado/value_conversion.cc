/*
 * Carries values between the engine and ADO in both directions. Outbound, ValueToVariant turns an
 * engine value into a statement parameter and reports its byte size. Inbound, RecordsetToList has
 * ReadFieldList reduce the column types to the normalised set once, then walks the rows and gives
 * each field that holds a value to ReadFieldValue, or lets a buffered recordset write its own
 * cells. The two type mappings link ADO types with value type codes, and nothing is kept between
 * calls.
 */
#include "oryxlib/data/ado/value_conversion.h"

#include <algorithm>
#include <cstring>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/data/ado/buffered_recordset.h"
#include "oryxlib/data/ado/ole_date.h"
#include "oryxlib/data/mapping/prepared_sql.h"

namespace oryx {

const char kColumnNameKey[] = "\xC3\xFB\xB3\xC6";  // 名称
const char kColumnTypeKey[] = "\xC0\xE0\xD0\xCD";  // 类型

namespace {

const char kTrueZh[] = "\xD5\xE6";  // 真

// UTF-16 units of a GBK text, without converting when it is plain ASCII.
size_t WideLength(const std::string& text) {
  // Without high bits each byte is one UTF-16 unit. The GBK text 名称 has four bytes but only two
  // units, so it needs the conversion.
  if (!HasHighBitByte(text.data(), text.size())) return text.size();
  return AnsiToWide(text).size();
}

int32_t ClampSize(size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n); }

double TextToDate(const std::string& text) {
  DateParts parts;
  if (ParseDateText(text, &parts)) return OleDateFromParts(parts);
  return TextToDouble(text);
}

}  // namespace

// Unsigned 32-bit (19) maps to the int64 code because values above 2147483647 do not fit an int32.
// Decimal and currency types (6, 14, 131, 139) become double, which holds about 15 significant
// digits.
int32_t ADOTypeToValueType(int32_t t) {
  switch (t) {
    case 2: case 3: case 16: case 17: case 18:
      return 1;
    case 19: case 20: case 21:
      return 2;
    case 5: case 6: case 14: case 131: case 139:
      return 3;
    case 4:
      return 4;
    case 11:
      return 5;
    case 72: case 129: case 136: case 200: case 201:
      return 6;
    case 7: case 64: case 133: case 134: case 135:
      return 7;
    case 128: case 204: case 205:
      return 8;
    case 8: case 130: case 202: case 203:
      return kValueTypeWideText;
    default:
      return 0;
  }
}

// Not an exact inverse of ADOTypeToValueType: several column types share one code, so 129 gives
// code 6 and comes back as 200.
int32_t ValueTypeToADOType(int32_t code, bool wide_text) {
  switch (code) {
    case 1: return 3;
    case 2: return 20;
    case 3: return 5;
    case 4: return 4;
    case 5: return 11;
    case 6: return wide_text ? 202 : 200;
    case kValueTypeWideText: return 202;
    case 7: return 135;
    case 8: return 128;
    default: return 0;
  }
}

int32_t ValueToVariant(const VXValue& value, int32_t code, AdoVariant* out, bool wide_text) {
  const bool is_text = value.tag() == VSTORETYPE_STRING;
  // The null check matters because building a std::string from a null pointer is undefined.
  const std::string text = is_text ? std::string(value.GetTextPtr() ? value.GetTextPtr() : "") : std::string();
  switch (code) {
    case 1:
      *out = AdoVariant::Int(is_text ? TextToInt32(text) : value.GetInt());
      return 4;
    case 2:
      *out = AdoVariant::Long(is_text ? TextToInt64(text) : value.GetLong());
      return 8;
    case 3:
      *out = AdoVariant::Double(is_text ? TextToDouble(text) : value.GetDouble());
      return 8;
    case 4:
      *out = AdoVariant::Float(is_text ? static_cast<float>(TextToDouble(text)) : value.GetFloat());
      return 4;
    case 5: {
      // The spellings are compared byte for byte; any other text binds as 0. The parameter is an
      // int variant of 4 bytes, not a bool variant.
      bool b = is_text ? (text == kTrueZh || text == "true" || text == "TRUE") : value.GetBool();
      *out = AdoVariant::Int(b ? 1 : 0);
      return 4;
    }
    case 6:
    case kValueTypeWideText: {
      const bool wide = code == kValueTypeWideText || wide_text;
      std::string s = is_text ? text : value.ToString();
      // Measured before `s` is moved away below. Wide text takes 2 bytes per UTF-16 unit; the
      // narrow form of a non-text value counts one byte more than its length, so the number 42
      // gives 3 while the text "42" gives 2.
      size_t size = wide ? 2 * WideLength(s) : (is_text ? s.size() : s.size() + 1);
      // An empty text reports 1, wide or narrow, so its size is never 0.
      if (is_text && s.empty()) size = 1;
      *out = AdoVariant::Text(std::move(s));
      return ClampSize(size);
    }
    case 7:
      *out = AdoVariant::Date(is_text ? TextToDate(text) : value.GetDate());
      return 8;
    case 8:
      if (is_text) {
        *out = AdoVariant::Bytes(text);
        return ClampSize(text.size());
      }
      if (value.tag() == VSTORETYPE_BIN) {
        const auto* data = reinterpret_cast<const char*>(value.GetBinaryData());
        const int64_t n = value.GetBinarySize();
        *out = AdoVariant::Bytes(data && n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string());
        return ClampSize(static_cast<size_t>(n));
      }
      return 0;
    default:
      return 0;
  }
}

bool ReadFieldValue(int32_t type, const AdoVariant& field, VXValue* target, int64_t byte_size) {
  switch (type) {
    case 3:
      target->SetInt(field.ToInt32());
      return true;
    case 20:
      target->SetLong(field.ToInt64());
      return true;
    case 5:
      target->SetDouble(field.ToDouble());
      return true;
    case 4:
      target->SetFloat(field.ToFloat());
      return true;
    case 11:
      target->SetBool(field.ToBool() ? 1 : 0);
      return true;
    case 135:
      target->SetDate(field.ToDate());
      return true;
    case 200:
    case 202:
      // A text variant is read directly, which saves the temporary copy ToText would return.
      if (field.kind() == AdoVariant::Kind::kText) {
        target->SetStdString(field.bytes());
      } else {
        target->SetStdString(field.ToText());
      }
      return true;
    case 128: {
      const std::string& bytes = field.bytes();
      // The smaller of the two sizes wins, so the copy never runs past the stored bytes: 10 bytes
      // with `byte_size` 4 give 4, and a `byte_size` of 0 or less gives none.
      const size_t n = std::min<size_t>(bytes.size(), byte_size > 0 ? static_cast<size_t>(byte_size) : 0);
      target->SetBytes(bytes.data(), static_cast<int64_t>(n));
      return true;
    }
    default:
      return false;
  }
}

int32_t ReadFieldList(const Recordset* recordset, std::vector<recordset_item>* items) {
  items->clear();
  if (!recordset) return 0;
  const int32_t n = recordset->FieldCount();
  items->reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) {
    const RecordsetField& f = recordset->Field(i);
    items->push_back(recordset_item{f.name, NormalisedADOType(f.type)});
  }
  return static_cast<int32_t>(items->size());
}

VList* RecordsetToList(Recordset* recordset, int32_t max_rows, VList* columns) {
  // Zero means no limit. Other negative values act the same, since the limit is tested with
  // `max_rows > 0`.
  if (max_rows == -1) max_rows = 0;
  auto* list = new VList(false);
  if (!recordset) return list;
  try {
    std::vector<recordset_item> items;
    const int32_t n = ReadFieldList(recordset, &items);
    if (columns && n > 0) {
      columns->Clear();
      for (const recordset_item& item : items) {
        auto* column = new VMap(false);
        column->Upsert(kColumnNameKey).SetStdString(item.name);
        // The normalised type still yields the original column's code: 129 became 200 and gives 6,
        // 203 became 202 and gives the wide text code.
        column->Upsert(kColumnTypeKey).SetInt(ADOTypeToValueType(item.type));
        VXValue v;
        v.Reset(VSTORETYPE_MAP, column);
        columns->Append(v);
      }
    }
    int32_t left = max_rows;
    // Rows the link buffered go straight from its cells into the maps.
    const auto* buffered = dynamic_cast<const BufferedRecordset*>(recordset);
    while (!recordset->IsEOF()) {
      auto* row = new VMap(false);
      VXValue row_value;
      row_value.Reset(VSTORETYPE_MAP, row);
      // The row is appended while still empty and filled through `row` afterwards, so the list
      // must hold this very map. If a read throws midway, the cleanup has only the list to deal
      // with.
      list->Append(row_value);
      if (buffered) {
        for (int32_t i = 0; i < n; ++i) {
          const recordset_item& item = items[static_cast<size_t>(i)];
          buffered->ReadCell(i, item.type, item.name, row);
        }
        // Tested before moving on: with a limit of 2, `left` goes 2, 1, 0 and the recordset stays
        // on the second row.
        if (max_rows > 0 && --left == 0) break;
        recordset->MoveNext();
        continue;
      }
      for (int32_t i = 0; i < n; ++i) {
        const AdoVariant& field = recordset->Value(i);
        if (field.IsNull() || field.IsEmpty()) continue;
        // Only type 128 uses the size in ReadFieldValue, so other columns skip the call.
        const int64_t size = items[static_cast<size_t>(i)].type == 128 ? recordset->ActualSize(i) : 0;
        // The entry is created before the read, so a type 0 column keeps its key although
        // ReadFieldValue writes nothing. With duplicate names, a NULL in the later column leaves
        // the earlier value in place.
        VXValue& cell = row->Upsert(items[static_cast<size_t>(i)].name);
        ReadFieldValue(items[static_cast<size_t>(i)].type, field, &cell, size);
      }
      if (max_rows > 0 && --left == 0) break;
      recordset->MoveNext();
    }
  } catch (...) {
    // The caller never receives the list when a read or move throws, so it is freed here.
    // `columns` keeps whatever was already put in it.
    list->Clear();
    delete list;
    throw;
  }
  return list;
}

}  // namespace oryx
