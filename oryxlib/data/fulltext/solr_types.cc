/*
 * Translates between the program's values and the texts Solr expects. Type codes and Solr type
 * names are mapped in both directions, and SolrFieldDefinition uses the first mapping to describe
 * a schema field. The date functions convert between OLE day counts and UTC texts, while the last
 * two functions prepare query terms and request bodies. The functions depend only on their
 * arguments and a constant table.
 */
#include "oryxlib/data/fulltext/solr_types.h"

#include <time.h>

#include <cmath>
#include <cstring>
#include <map>

#include "oryxlib/core/value.h"

namespace oryx {
namespace {

const std::map<std::string, int32_t>& TypeTable() {
  static const std::map<std::string, int32_t> table = [] {
    std::map<std::string, int32_t> t = {{"boolean", 5}, {"date", 7}, {"double", 3}, {"float", 4},
                                        {"int", 1},     {"long", 2}, {"string", 6}, {"binary", 8}};
    for (const char* name :
         {"text", "text_", "text_ar", "text_bg", "text_ca", "text_cjk", "text_cz", "text_da", "text_de", "text_el",
          "text_en", "text_en_splitting", "text_en_splitting_tight", "text_es", "text_eu", "text_fa", "text_fi",
          "text_fr", "text_ga", "text_general", "text_general_rev", "text_gl", "text_hi", "text_hu", "text_hy",
          "text_id", "text_it", "text_ja", "text_lv", "text_nl", "text_no", "text_pt", "text_ro", "text_ru",
          "text_sv", "text_th", "text_tr", "text_ws"}) {
      t[name] = kFullTextText;
    }
    return t;
  }();
  return table;
}

// Seconds since 1970 of an OLE date, to the nearest second.
constexpr double kOleUnixDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

std::string SolrTypeName(int32_t code, bool analysed) {
  switch (code) {
    case 1:
      return "int";
    case 2:
      return "long";
    case 3:
      return "double";
    case 4:
      return "float";
    case 5:
      return "boolean";
    case 6:
      return analysed ? "text_cz" : "string";
    case 7:
      return "date";
    case 8:
      return "binary";
    default:
      return std::string();
  }
}

int32_t SolrTypeTable(const std::string& name, bool* begins_with_text) {
  if (begins_with_text != nullptr) *begins_with_text = name.compare(0, 4, "text") == 0;
  const auto& table = TypeTable();
  auto it = table.find(name);
  // A name outside the table is no error: it counts as text.
  return it == table.end() ? kFullTextText : it->second;
}

void SolrFieldDefinition(const IVFullTextDocField& field, Json::Value* out) {
  Json::Value def(Json::objectValue);
  def["indexed"] = field.indexed ? "true" : "false";
  def["name"] = field.name;
  def["stored"] = field.stored ? "true" : "false";
  def["type"] = SolrTypeName(field.type, field.analysed);
  *out = def;
}

std::string SolrDateText(double date) { return OleDateToText(date, "%Y-%m-%dT%H:%M:%SZ"); }

double SolrDateToValue(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  struct tm tm;
  // strptime sets only the fields its format names, so the others must be zero before timegm reads
  // the struct.
  std::memset(&tm, 0, sizeof tm);
  const char* rest = strptime(text, "%Y-%m-%dT%H:%M:%S", &tm);
  if (rest == nullptr) return 0;
  if (*rest == '.') {
    ++rest;
    while (*rest >= '0' && *rest <= '9') ++rest;
  }
  // The Z must end the text: one with an offset such as +08:00, or with no zone, gives 0. The
  // valid date 1899-12-30T00:00:00Z gives 0 as well.
  if (std::strcmp(rest, "Z") != 0) return 0;
  const time_t seconds = timegm(&tm);
  // For 1970-01-02T00:00:00Z, seconds is 86400 and the result is 1 + 25569 = 25570.
  return static_cast<double>(seconds) / kSecondsPerDay + kOleUnixDays;
}

std::string SolrEscapeQueryText(const std::string& text) {
  static const char kSpecial[] = "+-&|!(){}[]^\"~*?:\\/ \t\r\n\f\v";
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && i + 1 < text.size()) {
      // A two-byte character: its trail byte may be 0x5C, which is no "\".
      out += text[i];
      out += text[++i];
      continue;
    }
    // strchr also matches the terminating zero of kSpecial, so without the first test a zero byte
    // would get a backslash.
    if (c != 0 && std::strchr(kSpecial, c) != nullptr) out += '\\';
    out += text[i];
  }
  return out;
}

std::string SolrJsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  return Json::writeString(builder, value) + "\n";
}

}  // namespace oryx
