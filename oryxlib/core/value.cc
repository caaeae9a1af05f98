/*
 * Implements a tagged value that owns its payload: tag_ says which member of the union p_ is live,
 * and texts, byte blocks, maps and lists are private heap copies. The setters share one order:
 * copy the input if it is on the heap, release the old payload with Clear, set the new tag with
 * Reset, then store. Getters convert between the scalar types instead of failing, and give zero or
 * an empty container where no conversion exists. ToString renders any tag as text, passing maps
 * and lists on to their own ToString.
 */
#include "oryxlib/core/value.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"

namespace oryx {
namespace {

// The block comes from new[] to match the delete[] in Clear. A null text becomes "", so a value
// set from null is an empty string and not a null value.
char* DupHeapText(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  char* block = new char[n + 1];
  std::memcpy(block, text, n + 1);
  return block;
}

template <typename I>
I TruncateToInt(double d) {
  // Casting NaN or an out-of-range double to an integer is undefined, so NaN gives 0 and the rest
  // saturates: for int32_t, 3e9 gives 2147483647 and -2.7 is cut to -2.
  if (std::isnan(d)) return 0;
  // Range ends as doubles: max() + 1 is a power of two, exact in a double.
  constexpr double kHigh = -static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kLow = static_cast<double>(std::numeric_limits<I>::min());
  if (d >= kHigh) return std::numeric_limits<I>::max();
  if (d <= kLow) return std::numeric_limits<I>::min();
  return static_cast<I>(d);
}

// strtod reads the longest numeric start and ignores the rest: "12abc" gives 12, "abc" gives 0.
double TextNumber(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }

float NarrowToFloat(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // A double outside float's range must not simply be cast, so it is turned into an infinity of
  // the same sign here.
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf returns the full length even when the buffer is too short, so one retry with n + 1
  // bytes is enough.
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again before the second.
  va_start(ap, fmt);
  std::vsnprintf(&out[0], out.size(), fmt, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// ---- ValueBytes -------------------------------------------------------------

bool ValueBytes::Assign(const void* bytes, int64_t n) {
  // The old block goes first, so bytes must not point into it; SetBytes avoids this by assigning
  // to a fresh ValueBytes. After a refusal the object is therefore empty, not unchanged, while n
  // == 0 succeeds with a null data pointer.
  Free();
  if (n == 0) return true;
  if (n < 0 || n > kMaxValueBytes || bytes == nullptr) return false;
  data = new unsigned char[static_cast<size_t>(n)];
  std::memcpy(data, bytes, static_cast<size_t>(n));
  length = n;
  return true;
}

void ValueBytes::Free() {
  delete[] data;
  data = nullptr;
  length = 0;
}

// ---- construction -----------------------------------------------------------

VXValue::VXValue() : tag_(VSTORETYPE_NULL) { std::memset(&p_, 0, sizeof p_); }

// Delegating to the default constructor first gives the setter a null tag and a zeroed payload, so
// its Clear finds nothing to release.
VXValue::VXValue(const char* text) : VXValue() { SetString(text); }
VXValue::VXValue(int32_t v) : VXValue() { SetInt(v); }
VXValue::VXValue(float v) : VXValue() { SetFloat(v); }
VXValue::VXValue(bool v) : VXValue() { SetBool(v ? 1 : 0); }
VXValue::VXValue(double v, bool is_date) : VXValue() {
  if (is_date) {
    SetDate(v);
  } else {
    SetDouble(v);
  }
}
VXValue::VXValue(const Json::Value& json) : VXValue() { FromJsonValue(json); }

VXValue VXValue::FromInt64(int64_t v) {
  VXValue out;
  out.SetLong(v);
  return out;
}

VXValue VXValue::FromText(const char* text) {
  VXValue out;
  out.SetString(text);
  return out;
}

const VXValue& EmptyValue() {
  // One constant instance is shared by all callers, who get a reference and own nothing.
  static const VXValue empty;
  return empty;
}

// Overwrites the payload without releasing it, so Clear has to run first or the old block leaks.
// The whole union is zeroed so that no bytes of a wider earlier member remain.
void VXValue::Reset(int32_t tag, void* ptr) {
  tag_ = tag;
  std::memset(&p_, 0, sizeof p_);
  p_.ptr = ptr;
}

bool VXValue::Clear() {
  // Releases by tag but leaves tag_ as it was: a cleared string is still a string, with a null
  // pointer. That is why the readers check their pointers. False means that a text, map or list
  // had already been released.
  switch (tag_) {
    case VSTORETYPE_INT:
    case VSTORETYPE_LONG:
    case VSTORETYPE_DOUBLE:
    case VSTORETYPE_FLOAT:
    case VSTORETYPE_BOOL:
    case VSTORETYPE_DATE:
      std::memset(&p_, 0, sizeof p_);
      return true;
    case VSTORETYPE_STRING:
      if (!p_.text) return false;
      delete[] p_.text;
      p_.text = nullptr;
      return true;
    case VSTORETYPE_BIN:
      p_.bin.Free();
      return true;
    case VSTORETYPE_MAP:
      if (!p_.map) return false;
      p_.map->Clear();
      delete p_.map;
      p_.map = nullptr;
      return true;
    case VSTORETYPE_LIST:
      if (!p_.list) return false;
      p_.list->Clear();
      delete p_.list;
      p_.list = nullptr;
      return true;
    default:
      return true;
  }
}

// ---- setters ----------------------------------------------------------------

void VXValue::SetInt(int32_t v) {
  // Clear has to come before Reset because it uses the old tag to decide what to free.
  Clear();
  Reset(VSTORETYPE_INT);
  p_.i32 = v;
}

void VXValue::SetLong(int64_t v) {
  Clear();
  Reset(VSTORETYPE_LONG);
  p_.i64 = v;
}

void VXValue::SetDouble(double v) {
  Clear();
  Reset(VSTORETYPE_DOUBLE);
  p_.f64 = v;
}

void VXValue::SetFloat(float v) {
  Clear();
  Reset(VSTORETYPE_FLOAT);
  p_.f32 = v;
}

void VXValue::SetBool(uint8_t v) {
  Clear();
  Reset(VSTORETYPE_BOOL);
  p_.b = v;
}

void VXValue::SetString(const char* text) {
  char* copy = DupHeapText(text);  // before Clear: text may be our own
  Clear();
  Reset(VSTORETYPE_STRING, copy);
}

// The text passes through c_str(), so it ends at its first zero byte; SetBytes keeps such data
// whole.
void VXValue::SetStdString(const std::string& text) { SetString(text.c_str()); }

void VXValue::SetDate(double v) {
  Clear();
  Reset(VSTORETYPE_DATE);
  p_.f64 = v;
}

void VXValue::SetBin(const void* host_bytes) {
  // The host block is only read through a temporary HostArg, and SetBytes makes the copy. A null
  // pointer gives a binary value of length 0.
  int32_t length = 0;
  const unsigned char* data = nullptr;
  if (host_bytes) {
    HostArg a;
    a.value.ptr = const_cast<void*>(host_bytes);
    a.type = kHostBytes;
    data = ArgBytes(a, &length);
  }
  SetBytes(data, length);
}

void VXValue::SetBytes(const void* data, int64_t length) {
  ValueBytes fresh{0, nullptr};
  fresh.Assign(data, length);  // before Clear: data may be our own
  Clear();
  Reset(VSTORETYPE_BIN);
  // Copying the struct hands the block over to p_.bin, and fresh is not freed here. If Assign
  // refused the input, the value becomes an empty binary.
  p_.bin = fresh;
}

void VXValue::SetMap(const VMap* map) {
  // The copy is finished before Clear, so the map this value already holds may be passed in. Null
  // gives an empty map; SetList works the same way.
  auto* copy = new VMap(false);
  if (map) copy->CopyFrom(*map);
  Clear();
  Reset(VSTORETYPE_MAP, copy);
}

void VXValue::SetList(const VList* list) {
  auto* copy = new VList(false);
  if (list) copy->CopyFrom(*list);
  Clear();
  Reset(VSTORETYPE_LIST, copy);
}

// ---- getters ----------------------------------------------------------------

// The number getters share one table: an int and a bool widen, a long and
// the reals go through the getter's own conversion, a text reads as a
// decimal real; every other tag gives T().
namespace {

template <typename T, typename P, typename FromLong, typename FromReal>
T NumberOf(int32_t tag, const P& p, FromLong from_long, FromReal from_real) {
  switch (tag) {
    case VSTORETYPE_INT:
      return static_cast<T>(p.i32);
    case VSTORETYPE_LONG:
      return from_long(p.i64);
    case VSTORETYPE_DOUBLE:
    case VSTORETYPE_DATE:
      return from_real(p.f64);
    case VSTORETYPE_FLOAT:
      // The float is passed on without widening, so that GetFloat can recognise it by type and
      // return it untouched.
      return from_real(p.f32);
    case VSTORETYPE_BOOL:
      return static_cast<T>(p.b);
    case VSTORETYPE_STRING:
      return from_real(TextNumber(p.text));
    default:
      return T();
  }
}

}  // namespace

int32_t VXValue::GetInt() const {
  // A long keeps its low 32 bits while a real saturates: the long 4294967297 gives 1, but the same
  // number as a double gives 2147483647.
  return NumberOf<int32_t>(
      tag_, p_, [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); },
      [](double d) { return TruncateToInt<int32_t>(d); });
}

int64_t VXValue::GetLong() const {
  return NumberOf<int64_t>(
      tag_, p_, [](int64_t v) { return v; }, [](double d) { return TruncateToInt<int64_t>(d); });
}

double VXValue::GetDouble() const {
  return NumberOf<double>(
      tag_, p_, [](int64_t v) { return static_cast<double>(v); }, [](double d) { return d; });
}

float VXValue::GetFloat() const {
  return NumberOf<float>(
      tag_, p_, [](int64_t v) { return static_cast<float>(v); },
      [](auto d) {
        if constexpr (std::is_same_v<decltype(d), float>) {
          return d;  // a float stays as it is (NaN payloads too)
        } else {
          return NarrowToFloat(d);
        }
      });
}

bool VXValue::GetBool() const {
  // Texts are judged by their number, not by their words: "0.0" is false, "2" is true, and "true"
  // reads as 0 and is false.
  return NumberOf<bool>(
      tag_, p_, [](int64_t v) { return v != 0; }, [](double d) { return d != 0.0; });
}

void* VXValue::GetBinAsHostBytes() const {
  if (tag_ != VSTORETYPE_BIN) return nullptr;
  return MakeHostBytes(p_.bin.data, p_.bin.length);
}

VList* VXValue::GetListCopy() const {
  if (tag_ == VSTORETYPE_LIST && p_.list) {
    // A shared list is returned as the very object this value holds, not as a copy, so changes
    // made through it show here too. Otherwise the caller receives a new list, an empty one when
    // the value holds none. GetMapCopy follows the same rule.
    if (p_.list->IsShared()) return p_.list;
    auto* copy = new VList(false);
    copy->CopyFrom(*p_.list);
    return copy;
  }
  return new VList(false);
}

VMap* VXValue::GetMapCopy() const {
  if (tag_ == VSTORETYPE_MAP && p_.map) {
    if (p_.map->IsShared()) return p_.map;
    auto* copy = new VMap(false);
    copy->CopyFrom(*p_.map);
    return copy;
  }
  return new VMap(false);
}

VXValue VXValue::CopyTo() const {
  VXValue out;
  // The tag is copied even when the payload pointer is null, so a cleared value yields an equally
  // cleared copy. Maps and lists are duplicated through CopyFrom whether shared or not, unlike in
  // GetListCopy.
  out.tag_ = tag_;
  switch (tag_) {
    case VSTORETYPE_INT:
    case VSTORETYPE_LONG:
    case VSTORETYPE_DOUBLE:
    case VSTORETYPE_FLOAT:
    case VSTORETYPE_BOOL:
    case VSTORETYPE_DATE:
      out.p_ = p_;
      break;
    case VSTORETYPE_STRING:
      if (p_.text) out.p_.text = DupHeapText(p_.text);
      break;
    case VSTORETYPE_BIN:
      out.p_.bin = ValueBytes{0, nullptr};
      out.p_.bin.Assign(p_.bin.data, p_.bin.length);
      break;
    case VSTORETYPE_MAP:
      if (p_.map) {
        out.p_.map = new VMap(false);
        out.p_.map->CopyFrom(*p_.map);
      }
      break;
    case VSTORETYPE_LIST:
      if (p_.list) {
        out.p_.list = new VList(false);
        out.p_.list->CopyFrom(*p_.list);
      }
      break;
    default:
      break;
  }
  return out;
}

// ---- text form --------------------------------------------------------------

std::string OleDateToText(double date, const char* format) {
  // Days become Unix seconds, rounded to the nearest second: 25569.0 gives 0 and 25569.5 gives
  // 43200, noon on 1 January 1970. The range test below is written as a negation so that NaN,
  // which fails both comparisons, also returns "".
  double seconds = std::floor((date - 25569.0) * 86400.0 + 0.5);
  // time_t range that gmtime_r can turn into a four-digit-or-less year.
  if (!(seconds >= -62135596800.0 && seconds <= 253402300799.0)) return std::string();
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  char buf[64];
  // strftime returns 0 when the result does not fit the 64 bytes, so a longer format gives an
  // empty text.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string VXValue::ToString(int level) const {
  switch (tag_) {
    case VSTORETYPE_INT:
      return Format("%d", p_.i32);
    case VSTORETYPE_LONG:
      return Format("%lld", static_cast<long long>(p_.i64));
    case VSTORETYPE_DOUBLE:
      return Format("%lf", p_.f64);
    case VSTORETYPE_FLOAT:
      return Format("%f", static_cast<double>(p_.f32));
    case VSTORETYPE_BOOL:
      return p_.b ? "true" : "false";
    case VSTORETYPE_STRING:
      return p_.text ? std::string(p_.text) : std::string();
    case VSTORETYPE_DATE:
      return OleDateToText(p_.f64);
    case VSTORETYPE_BIN:
      // Only the first 2048 bytes are shown, which bounds the text at 6143 characters.
      return BytesToHexText(p_.bin.data, static_cast<size_t>(p_.bin.length < 2048 ? p_.bin.length : 2048));
    case VSTORETYPE_MAP:
      // A map is rendered one level deeper than its holder, whereas a list starts again at level
      // 0.
      return p_.map ? p_.map->ToString(level + 1) : "{ }";
    case VSTORETYPE_LIST:
      return p_.list ? p_.list->ToString(0) : "[]";
    default:
      return std::string();
  }
}

std::string BytesToHexText(const unsigned char* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    unsigned v = data[i];
    if (i) out += ' ';
    // A high digit of zero is written as a space, which keeps each byte two columns wide: the
    // bytes 5 and 160 give " 5 A0".
    out += v < 16 ? ' ' : kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// Uses the same text as ToString(0), so long binaries are cut and dates out of range are empty
// here too.
char* VXValue::ToHostText() const { return MakeHostText(ToString(0)); }

}  // namespace oryx
