/*
 * Converts script values to JSON text and back. Writing is a recursive walk that appends to one
 * string. Reading is done by Reader, which moves a single position forward through the text and
 * calls itself for nested values; the first failure records a message with its byte offset, and
 * false then travels up through every level. Undefined, which JSON lacks, travels as a marker
 * object that both directions know.
 */
#include "oryxdesk/script_json.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace oryx {
namespace desk {
namespace {

// Bounds the reader's recursion, and so its stack use. The outermost value has depth 0, so 128
// nested arrays are read when the innermost is empty, while a value inside that one is refused.
constexpr int kMaxDepth = 128;
// Must match the literal that Write emits for an undefined value.
constexpr char kUndefinedKey[] = "$undefined";

void WriteText(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 15]);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

void Write(const ScriptValue& v, std::string* out) {
  switch (v.kind()) {
    case ScriptValue::Kind::kUndefined:
      out->append("{\"$undefined\":true}");
      break;
    case ScriptValue::Kind::kNull:
      out->append("null");
      break;
    case ScriptValue::Kind::kBool:
    case ScriptValue::Kind::kInt:
      out->append(v.ToText());
      break;
    case ScriptValue::Kind::kFloat:
      // JSON has no form for infinity or NaN, so they are written as null and read back as null,
      // not as a number.
      out->append(std::isfinite(v.FloatValue()) ? v.ToText() : std::string("null"));
      break;
    case ScriptValue::Kind::kText:
      WriteText(v.TextValue(), out);
      break;
    case ScriptValue::Kind::kArray: {
      out->push_back('[');
      bool first = true;
      for (const ScriptValue& item : v.Items()) {
        if (!first) out->push_back(',');
        first = false;
        Write(item, out);
      }
      out->push_back(']');
      break;
    }
    case ScriptValue::Kind::kObject: {
      out->push_back('{');
      bool first = true;
      for (const ScriptMember& m : v.Members()) {
        if (!first) out->push_back(',');
        first = false;
        WriteText(m.key, out);
        out->push_back(':');
        Write(m.value, out);
      }
      out->push_back('}');
      break;
    }
  }
}

// The lead byte carries the length mark and the top bits, and each following byte six more bits:
// 0x20AC gives E2 82 AC. ReadString passes no surrogates, and its highest pair gives 0x10FFFF, so
// four bytes are enough.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A recursive-descent reader over the whole text.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool ReadDocument(ScriptValue* out) {
    SkipBlanks();
    if (!ReadValue(out, 0)) return false;
    SkipBlanks();
    // Without this check a text such as "1 2" would be taken as 1.
    if (pos_ != text_.size()) return Fail("text after the value");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what) {
    // The offset counts from 0 and is where reading stopped, which can be just past the offending
    // byte: for the text "\q" with its quotes it is 3.
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Literal(const char* word) {
    const std::string w = word;
    // At the end of the text compare sees fewer characters, so a cut-off "tru" is a mismatch and
    // not a read past the end.
    if (text_.compare(pos_, w.size(), w) != 0) return Fail("unknown word");
    pos_ += w.size();
    return true;
  }

  bool ReadValue(ScriptValue* out, int depth) {
    // Checked before any container is opened, so ReadObject and ReadArray need only pass depth +
    // 1.
    if (depth >= kMaxDepth) return Fail("nesting too deep");
    if (pos_ >= text_.size()) return Fail("missing value");
    switch (text_[pos_]) {
      case '{': return ReadObject(out, depth);
      case '[': return ReadArray(out, depth);
      case '"': {
        std::string s;
        if (!ReadString(&s)) return false;
        *out = ScriptValue::Text(std::move(s));
        return true;
      }
      case 't':
        *out = ScriptValue::Bool(true);
        // *out is already set even if the word turns out wrong; that does no harm because
        // ScriptValueFromJson drops its local value on failure.
        return Literal("true");
      case 'f':
        *out = ScriptValue::Bool(false);
        return Literal("false");
      case 'n':
        *out = ScriptValue::Null();
        return Literal("null");
      default:
        // Any other character ends up here, so the "]" after the comma in "[1,]" is refused as a
        // bad number.
        return ReadNumber(out);
    }
  }

  bool ReadObject(ScriptValue* out, int depth) {
    ++pos_;  // '{'
    ScriptValue object = ScriptValue::NewObject();
    SkipBlanks();
    // The empty object is handled before the loop because the loop insists on a member name, which
    // also refuses a comma before "}".
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      *out = std::move(object);
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name");
      std::string key;
      if (!ReadString(&key)) return false;
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected ':'");
      ++pos_;
      SkipBlanks();
      ScriptValue member;
      if (!ReadValue(&member, depth + 1)) return false;
      object.Set(key, std::move(member));
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        break;
      }
      return Fail("expected ',' or '}'");
    }
    // Only a sole member with the value true is the marker; {"$undefined":false}, or the marker
    // beside another member, stays an object. As this runs for each object read, undefined values
    // inside arrays and objects are restored too.
    const ScriptValue::Object& members = object.Members();
    if (members.size() == 1 && members[0].key == kUndefinedKey && members[0].value == ScriptValue::Bool(true)) {
      *out = ScriptValue::Undefined();
    } else {
      *out = std::move(object);
    }
    return true;
  }

  bool ReadArray(ScriptValue* out, int depth) {
    ++pos_;  // '['
    ScriptValue array = ScriptValue::NewArray();
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      *out = std::move(array);
      return true;
    }
    for (;;) {
      SkipBlanks();
      ScriptValue item;
      if (!ReadValue(&item, depth + 1)) return false;
      array.Append(std::move(item));
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        break;
      }
      return Fail("expected ',' or ']'");
    }
    *out = std::move(array);
    return true;
  }

  bool ReadHex4(uint32_t* unit) {
    // Makes sure all four digits exist before the loop indexes them. pos_ moves only after the
    // loop, so a bad digit is reported at the first digit's offset.
    if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    pos_ += 4;
    *unit = v;
    return true;
  }

  bool ReadString(std::string* out) {
    ++pos_;  // '"'
    for (;;) {
      if (pos_ >= text_.size()) return Fail("unterminated text");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // A line break or zero byte inside a text has to arrive as an escape, which is how WriteText
      // writes them.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in text");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return Fail("unterminated text");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t unit = 0;
          if (!ReadHex4(&unit)) return false;
          if (unit >= 0xD800 && unit < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            const size_t mark = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (!ReadHex4(&low)) return false;
            if (low >= 0xDC00 && low < 0xE000) {
              AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
              break;
            }
            pos_ = mark;  // not a pair: the second escape stands alone
          }
          AppendUtf8(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  bool ReadNumber(ScriptValue* out) {
    // The extent is scanned by hand first because from_chars alone would also take forms that JSON
    // forbids, such as "inf" or "007".
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // Moves past a run of digits and returns its length, so 0 means that a required digit is
    // missing.
    auto digits = [this] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const size_t int_start = pos_;
    if (digits() == 0) return Fail("bad number");
    // int_start lies after the sign, so "-01" is refused like "01", while "0" and "0.5" pass.
    if (text_[int_start] == '0' && pos_ - int_start > 1) return Fail("leading zero");
    bool integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      integral = false;
      if (digits() == 0) return Fail("bad fraction");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      integral = false;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return Fail("bad exponent");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // A whole number beyond int64_t, such as 9223372036854775808, fails here and is read as a
    // double below. "1.0" and "1e2" are not integral and become floats at once.
    if (integral) {
      int64_t v = 0;
      const std::from_chars_result r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        *out = ScriptValue::Int(v);
        return true;
      }
    }
    // from_chars reads the grammar scanned above, in no locale. Out of
    // range: a negative exponent underflows to zero, else the number is
    // infinite.
    double d = 0;
    const std::from_chars_result r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      const std::string number(first, last);
      // from_chars leaves d unchanged on this error, so it is set by hand: 1e-400 gives 0, 1e400
      // infinity and -1e400 minus infinity.
      const bool tiny = number.find("e-") != std::string::npos || number.find("E-") != std::string::npos;
      d = tiny ? 0.0 : HUGE_VAL;
      if (*first == '-') d = -d;
    } else if (r.ec != std::errc() || r.ptr != last) {
      return Fail("bad number");
    }
    *out = ScriptValue::Float(d);
    return true;
  }

  // A reference, not a copy: the text must outlive the Reader, as it does in ScriptValueFromJson.
  const std::string& text_;
  // Stays at or below text_.size(); beyond that, text_.compare would throw.
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string ScriptValueToJson(const ScriptValue& value) {
  std::string out;
  Write(value, &out);
  return out;
}

bool ScriptValueFromJson(const std::string& text, ScriptValue* out, std::string* error) {
  Reader reader(text);
  // Read into a local first, so *out keeps its old value when the text is refused.
  ScriptValue value;
  if (!reader.ReadDocument(&value)) {
    if (error) *error = reader.error();
    return false;
  }
  *out = std::move(value);
  return true;
}

}  // namespace desk
}  // namespace oryx
