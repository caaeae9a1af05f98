// AdoVariant: one parameter or field value at the data-access boundary, in
// the kinds ADO's variants take (empty, null, 32- and 64-bit integers,
// double, float, bool, text, date, byte array, and "missing" for a
// parameter without a value). Texts are GBK; dates are OLE automation
// dates (days since 1899-12-30, the fraction the time of day).
//
// The To* conversions follow the variant rules the database code relies
// on: numbers convert between each other (doubles truncate toward zero and
// saturate), texts are read as decimal numbers, bool is non-zero, a null
// or empty variant converts to 0, "" or false.
//
// Thread safety: a plain value; one thread at a time.
#ifndef ORYX_DATA_ADO_VARIANT_H_
#define ORYX_DATA_ADO_VARIANT_H_

#include <cstdint>
#include <string>

namespace oryx {

class AdoVariant {
 public:
  enum class Kind : uint8_t { kEmpty, kNull, kInt, kLong, kDouble, kFloat, kBool, kText, kDate, kBytes, kMissing };

  AdoVariant() = default;
  static AdoVariant Null() { return AdoVariant(Kind::kNull); }
  static AdoVariant Missing() { return AdoVariant(Kind::kMissing); }
  static AdoVariant Int(int32_t v);
  static AdoVariant Long(int64_t v);
  static AdoVariant Double(double v);
  static AdoVariant Float(float v);
  static AdoVariant Bool(bool v);
  static AdoVariant Text(std::string gbk);
  static AdoVariant Date(double ole);
  static AdoVariant Bytes(std::string bytes);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsEmpty() const { return kind_ == Kind::kEmpty; }

  // The payloads as stored (no conversion): integers and bool in i64(),
  // double, float and date in f64(), text and bytes in bytes().
  int64_t i64() const { return i_; }
  double f64() const { return d_; }
  const std::string& bytes() const { return s_; }
  std::string& mutable_bytes() { return s_; }

  int32_t ToInt32() const;
  int64_t ToInt64() const;
  double ToDouble() const;
  float ToFloat() const;
  bool ToBool() const;
  double ToDate() const;
  // The text form: integers in decimal, doubles with up to 15 significant
  // digits, bool "True" / "False", dates "YYYY-MM-DD HH:MM:SS", bytes as
  // they are.
  std::string ToText() const;

 private:
  explicit AdoVariant(Kind k) : kind_(k) {}

  Kind kind_ = Kind::kEmpty;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

}  // namespace oryx

#endif  // ORYX_DATA_ADO_VARIANT_H_
