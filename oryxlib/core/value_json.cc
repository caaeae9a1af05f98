// The JSON form of values, lists and maps (jsoncpp).
//
// Writers use StreamWriterBuilder with emitUTF8 so GBK bytes pass through
// as they are; integers keep all 64 bits. Texts are GBK: a character ending
// in 0x5C stays raw in the written text and is escaped before reading
// (gbk_json.h), so the JSON text is valid as GBK and converts to UTF-8.
#include <json/json.h>

#include <limits>
#include <memory>
#include <sstream>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/gbk_json.h"
#include "oryxlib/core/value.h"
#include "oryxlib/helper/base64.h"

namespace oryx {
namespace {

std::string WriteJson(const Json::Value& root, bool styled) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  builder["indentation"] = styled ? "   " : "";
  // Short arrays of plain values stay on one line, as the styled text has
  // always looked; values carry no comments to lose.
  builder["commentStyle"] = "None";
  std::string text = RawGbkBackslashes(Json::writeString(builder, root));
  text += '\n';
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Parses text with the library's default features (comments allowed);
// nesting is capped like the binary form.
bool ParseJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxNestingDepth + 1;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string json = EscapeGbkBackslashes(text);
  std::string errors;
  try {
    return reader->parse(json.data(), json.data() + json.size(), root, &errors);
  } catch (const Json::Exception&) {
    return false;  // nesting beyond the stack limit
  }
}

// The JSON text of a list or a map.
template <typename Container>
std::string ContainerJson(const Container& c, bool styled) {
  Json::Value root;
  c.ToJsonValue(&root);
  return WriteJson(root, styled);
}

// Replaces the container's contents by the parsed text; on any failure
// the container is left empty.
template <typename Container>
bool ReadContainerJson(Container* c, const std::string& text) {
  c->Clear();
  Json::Value root;
  if (!ParseJson(text, &root)) return false;
  if (c->FromJsonValue(root, 0)) return true;
  c->Clear();
  return false;
}

}  // namespace

void VXValue::ToJsonValue(Json::Value* out) const {
  switch (tag_) {
    case VSTORETYPE_INT:
      *out = Json::Value(p_.i32);
      break;
    case VSTORETYPE_LONG:
      *out = Json::Value(static_cast<Json::Int64>(p_.i64));
      break;
    case VSTORETYPE_DOUBLE:
      *out = Json::Value(p_.f64);
      break;
    case VSTORETYPE_FLOAT:
      *out = Json::Value(static_cast<double>(p_.f32));
      break;
    case VSTORETYPE_BOOL:
      *out = Json::Value(p_.b != 0);
      break;
    case VSTORETYPE_STRING:
      *out = Json::Value(p_.text ? p_.text : "");
      break;
    case VSTORETYPE_DATE:
      *out = Json::Value(OleDateToText(p_.f64));
      break;
    case VSTORETYPE_BIN: {
      std::string text;
      if (p_.bin.length > 0) {
        Base64EncodeString(
            std::string(reinterpret_cast<const char*>(p_.bin.data), static_cast<size_t>(p_.bin.length)),
            &text);
      }
      *out = Json::Value(text);
      break;
    }
    case VSTORETYPE_MAP:
      if (p_.map) {
        p_.map->ToJsonValue(out);
      } else {
        *out = Json::Value(Json::objectValue);
      }
      break;
    case VSTORETYPE_LIST:
      if (p_.list) {
        p_.list->ToJsonValue(out);
      } else {
        *out = Json::Value(Json::arrayValue);
      }
      break;
    default:
      *out = Json::Value(Json::nullValue);
      break;
  }
}

bool VXValue::FromJsonValue(const Json::Value& json, int depth) {
  Clear();
  Reset(VSTORETYPE_NULL);
  switch (json.type()) {
    case Json::intValue: {
      Json::Int64 v = json.asInt64();
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        SetInt(static_cast<int32_t>(v));
      } else {
        SetLong(v);
      }
      return true;
    }
    case Json::uintValue: {
      Json::UInt64 v = json.asUInt64();
      if (v <= static_cast<Json::UInt64>(std::numeric_limits<int32_t>::max())) {
        SetInt(static_cast<int32_t>(v));
      } else if (v <= static_cast<Json::UInt64>(std::numeric_limits<int64_t>::max())) {
        SetLong(static_cast<int64_t>(v));
      } else {
        SetDouble(static_cast<double>(v));
      }
      return true;
    }
    case Json::realValue:
      SetDouble(json.asDouble());
      return true;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      json.getString(&begin, &end);
      SetStdString(begin ? std::string(begin, end) : std::string());
      return true;
    }
    case Json::booleanValue:
      SetBool(json.asBool() ? 1 : 0);
      return true;
    case Json::arrayValue: {
      Reset(VSTORETYPE_LIST, new VList(false));
      return depth < kMaxNestingDepth && p_.list->FromJsonValue(json, depth + 1);
    }
    case Json::objectValue: {
      Reset(VSTORETYPE_MAP, new VMap(false));
      return depth < kMaxNestingDepth && p_.map->FromJsonValue(json, depth + 1);
    }
    case Json::nullValue:
    default:
      return false;
  }
}

// ---- lists ------------------------------------------------------------------

void VList::ToJsonValue(Json::Value* out) const {
  *out = Json::Value(Json::arrayValue);
  out->resize(static_cast<Json::ArrayIndex>(values_.size()));
  Json::ArrayIndex i = 0;
  for (const VXValue& v : values_) v.ToJsonValue(&(*out)[i++]);
}

std::string VList::ToJSON(bool styled) const { return ContainerJson(*this, styled); }

bool VList::FromJSON(const std::string& text) { return ReadContainerJson(this, text); }

bool VList::FromJsonValue(const Json::Value& json, int depth) {
  if (json.isNull()) return true;
  if (!json.isArray()) return false;
  for (const Json::Value& element : json) {
    values_.emplace_back();
    // A null element is an empty value; only a failing container fails.
    if (!values_.back().FromJsonValue(element, depth) && !element.isNull()) return false;
  }
  return true;
}

// ---- maps -------------------------------------------------------------------

void VMap::ToJsonValue(Json::Value* out) const {
  *out = Json::Value(Json::objectValue);
  for (const auto& e : entries_) e.second.ToJsonValue(&(*out)[e.first]);
}

std::string VMap::ToJSON(bool styled) const { return ContainerJson(*this, styled); }

bool VMap::FromJSON(const std::string& text) { return ReadContainerJson(this, text); }

bool VMap::FromJsonValue(const Json::Value& json, int depth) {
  if (json.isNull()) return true;
  if (!json.isObject()) return false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const char* kb = nullptr;
    const char* ke = nullptr;
    kb = it.memberName(&ke);
    std::string key = kb ? std::string(kb, ke) : std::string();
    VXValue& v = entries_[key];
    if (!v.FromJsonValue(*it, depth) && !it->isNull()) return false;
  }
  return true;
}

}  // namespace oryx
