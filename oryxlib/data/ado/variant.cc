#include "oryxlib/data/ado/variant.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "oryxlib/core/util/text_util.h"
#include "oryxlib/core/value.h"
#include "oryxlib/data/ado/ado_error.h"

namespace oryx {

AdoError EngineAdoError(const std::string& sqlstate, const std::string& description) {
  return AdoError(sqlstate, "SQLSTATE " + sqlstate + ", native code 0", description);
}

namespace {

// Casting NaN or an out-of-range double is undefined, so those cases are settled first. The upper
// constant rounds to 2^63 as a double, hence `>=`. In range the fraction is dropped: -2.9 gives
// -2.
int64_t TruncateToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// `%g` drops trailing zeros and switches to an exponent for large values: 1e20 gives "1e+20".
std::string DoubleText(double d, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, d);
  return buf;
}

}  // namespace

AdoVariant AdoVariant::Int(int32_t v) {
  AdoVariant r(Kind::kInt);
  r.i_ = v;
  return r;
}
AdoVariant AdoVariant::Long(int64_t v) {
  AdoVariant r(Kind::kLong);
  r.i_ = v;
  return r;
}
AdoVariant AdoVariant::Double(double v) {
  AdoVariant r(Kind::kDouble);
  r.d_ = v;
  return r;
}
AdoVariant AdoVariant::Float(float v) {
  AdoVariant r(Kind::kFloat);
  r.d_ = v;
  return r;
}
AdoVariant AdoVariant::Bool(bool v) {
  AdoVariant r(Kind::kBool);
  r.i_ = v ? 1 : 0;
  return r;
}
AdoVariant AdoVariant::Text(std::string gbk) {
  AdoVariant r(Kind::kText);
  r.s_ = std::move(gbk);
  return r;
}
AdoVariant AdoVariant::Date(double ole) {
  AdoVariant r(Kind::kDate);
  r.d_ = ole;
  return r;
}
AdoVariant AdoVariant::Bytes(std::string bytes) {
  AdoVariant r(Kind::kBytes);
  r.s_ = std::move(bytes);
  return r;
}

int64_t AdoVariant::ToInt64() const {
  switch (kind_) {
    case Kind::kInt:
    case Kind::kLong:
    case Kind::kBool:
      return i_;
    case Kind::kDouble:
    case Kind::kFloat:
    case Kind::kDate:
      return TruncateToInt64(d_);
    case Kind::kText:
      return TextToInt64(s_);
    default:
      return 0;
  }
}

// Other kinds saturate in two stages: the double 1e10 becomes 10000000000, then 2147483647.
int32_t AdoVariant::ToInt32() const {
  if (kind_ == Kind::kText) return TextToInt32(s_);
  return ClampToInt32(ToInt64());
}

double AdoVariant::ToDouble() const {
  switch (kind_) {
    case Kind::kInt:
    case Kind::kLong:
    case Kind::kBool:
      return static_cast<double>(i_);
    case Kind::kDouble:
    case Kind::kFloat:
    case Kind::kDate:
      return d_;
    case Kind::kText:
      return TextToDouble(s_);
    default:
      return 0;
  }
}

float AdoVariant::ToFloat() const { return static_cast<float>(ToDouble()); }

bool AdoVariant::ToBool() const {
  // Non-text kinds compare as doubles, so 0.5 is true although ToInt64 would give 0.
  if (kind_ == Kind::kText) return s_ == "True" || s_ == "true" || s_ == "TRUE" || TextToDouble(s_) != 0;
  return ToDouble() != 0;
}

// Numbers count as days, so Int(2) means 1900-01-01.
double AdoVariant::ToDate() const { return ToDouble(); }

std::string AdoVariant::ToText() const {
  switch (kind_) {
    case Kind::kInt:
    case Kind::kLong:
      return Int64ToString(i_);
    case Kind::kDouble:
      return DoubleText(d_, 15);
    case Kind::kFloat:
      // Seven digits hide the widening to double: 0.1f is stored as 0.100000001490116 but prints
      // "0.1".
      return DoubleText(d_, 7);
    case Kind::kBool:
      return i_ ? "True" : "False";
    case Kind::kDate:
      return OleDateToText(d_);
    case Kind::kText:
    case Kind::kBytes:
      return s_;
    default:
      return std::string();
  }
}

}  // namespace oryx
