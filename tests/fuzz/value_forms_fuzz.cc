// Fuzz target for the value forms of lists and maps: the binary form, its
// Base64 text and the JSON form. The first control byte picks the
// container and the form; the rest is read in that form.
//
// Invariant: what reads is written, and what is written reads again into
// an equal container (compared value by value, maps by key), written the
// same way a second time in JSON (the binary form of a map, nested ones
// too, follows its hash order: there the containers are compared). The
// JSON form keeps a text's bytes when every GBK lead byte in it has a
// byte after it that the writer leaves as it is: a lead byte before a
// control character or a quote (never GBK) reads back as the lead byte
// and an escape; there the second reading must be kept from then on.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/base64.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using oryx::VList;
using oryx::VMap;
using oryx::VXValue;
using oryx::fuzz::Check;

std::string Canon(const VList& list);
std::string Canon(const VMap& map);

template <typename T>
std::string Raw(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// One value as tag and exact payload, containers recursively.
std::string Canon(const VXValue& v) {
  std::string out = std::to_string(v.tag()) + ":";
  switch (v.tag()) {
    case oryx::VSTORETYPE_INT: return out + std::to_string(v.GetInt());
    case oryx::VSTORETYPE_LONG: return out + std::to_string(v.GetLong());
    case oryx::VSTORETYPE_DOUBLE:
    case oryx::VSTORETYPE_DATE: return out + Raw(v.GetDouble());
    case oryx::VSTORETYPE_FLOAT: return out + Raw(v.GetFloat());
    case oryx::VSTORETYPE_BOOL: return out + (v.GetBool() ? "1" : "0");
    case oryx::VSTORETYPE_STRING: {
      const std::string text = v.GetTextPtr() ? v.GetTextPtr() : "";
      return out + std::to_string(text.size()) + ":" + text;
    }
    case oryx::VSTORETYPE_BIN:
      return out + std::to_string(v.GetBinarySize()) + ":" +
             std::string(reinterpret_cast<const char*>(v.GetBinaryData()), static_cast<size_t>(v.GetBinarySize()));
    case oryx::VSTORETYPE_MAP: return out + (v.GetMapPtr() ? Canon(*v.GetMapPtr()) : "-");
    case oryx::VSTORETYPE_LIST: return out + (v.GetListPtr() ? Canon(*v.GetListPtr()) : "-");
    default: return out;
  }
}

std::string Canon(const VList& list) {
  std::string out = "[";
  for (int32_t i = 1; i <= list.Count(); ++i) out += Canon(*list.At(i)) + ",";
  return out + "]";
}

std::string Canon(const VMap& map) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [key, value] : map) entries.emplace_back(key, Canon(value));
  std::sort(entries.begin(), entries.end());
  std::string out = "{";
  for (const auto& [key, value] : entries) out += std::to_string(key.size()) + ":" + key + "=" + value + ",";
  return out + "}";
}

// False when a text or key holds a GBK lead byte before a byte that the
// JSON writer escapes other than the backslash.
bool JsonKeepsText(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char c = text[i], next = text[i + 1];
    if (c < 0x81 || c == 0xFF) continue;
    if (next < 0x20 || next == '"') return false;
    ++i;  // the character's second byte
  }
  return true;
}

bool JsonKeepsTexts(const VList& list);
bool JsonKeepsTexts(const VMap& map);

bool JsonKeepsTexts(const VXValue& v) {
  switch (v.tag()) {
    case oryx::VSTORETYPE_STRING: return JsonKeepsText(v.GetTextPtr() ? v.GetTextPtr() : "");
    case oryx::VSTORETYPE_MAP: return v.GetMapPtr() == nullptr || JsonKeepsTexts(*v.GetMapPtr());
    case oryx::VSTORETYPE_LIST: return v.GetListPtr() == nullptr || JsonKeepsTexts(*v.GetListPtr());
    default: return true;
  }
}

bool JsonKeepsTexts(const VList& list) {
  for (int32_t i = 1; i <= list.Count(); ++i) {
    if (!JsonKeepsTexts(*list.At(i))) return false;
  }
  return true;
}

bool JsonKeepsTexts(const VMap& map) {
  for (const auto& [key, value] : map) {
    if (!JsonKeepsText(key) || !JsonKeepsTexts(value)) return false;
  }
  return true;
}

enum class Form { kBinary, kBase64, kJson };

template <typename C>
bool Read(C* c, Form form, const std::string& text) {
  switch (form) {
    case Form::kBinary: return c->FromBinaryString(text);
    case Form::kBase64: {
      std::string bytes;
      return oryx::Base64DecodeString(text, &bytes) && c->FromBinaryString(bytes);
    }
    case Form::kJson: return c->FromJSON(text);
  }
  return false;
}

template <typename C>
std::string Write(const C& c, Form form, bool styled) {
  switch (form) {
    case Form::kBinary: return c.ToBinaryString();
    case Form::kBase64: {
      std::string text;
      oryx::Base64EncodeString(c.ToBinaryString(), &text);
      return text;
    }
    case Form::kJson: return c.ToJSON(styled);
  }
  return std::string();
}

template <typename C>
void RoundTrip(Form form, bool styled, const std::string& text) {
  C first;
  if (Read(&first, form, text)) {
    const std::string written = Write(first, form, styled);
    C second;
    Check(Read(&second, form, written), "what a container writes reads again");
    if (form != Form::kJson || JsonKeepsTexts(first)) {
      Check(Canon(first) == Canon(second), "the container read back is equal");
      if (form == Form::kJson) Check(Write(second, form, styled) == written, "written again the same");
    } else {
      C third;
      Check(Read(&third, form, Write(second, form, styled)), "what a container writes reads again");
      Check(Canon(second) == Canon(third), "the second reading is kept");
      third.Clear();
    }
    first.ToString();
    second.Clear();
  }
  first.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oryx::fuzz::Input in(data, size);
  const uint8_t control = in.Byte();
  const Form form = static_cast<Form>(control % 3);
  const bool styled = (control / 6) % 2 != 0;
  const std::string text = in.Rest();
  if ((control / 3) % 2 == 0) {
    RoundTrip<VList>(form, styled, text);
  } else {
    RoundTrip<VMap>(form, styled, text);
  }
  return 0;
}
