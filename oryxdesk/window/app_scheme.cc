/*
 * Turns a request address into a SchemeAnswer, keeping nothing between calls but a MIME table
 * built on first use. For an archive address the prefix is stripped, the query cut and the escapes
 * decoded; the resulting item name selects both the bytes and the content type. An answer starts
 * as not found, so a path that finds nothing only fills in the reason.
 */
#include "oryxdesk/window/app_scheme.h"

#include "oryxlib/config/config_store.h"
#include "oryxlib/config/mime_map.h"

namespace oryx {
namespace desk {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes of a URL path become their bytes; a "%" without two
// hexadecimal digits stays as it is ("+" is no space in a path).
std::string DecodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie within the path, so a "%" among the last two bytes is copied as it is.
    // "a%20b" gives "a b"; there is a single pass, so "%2541" gives "%41" and not "A".
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = HexDigit(path[i + 1]);
      const int lo = HexDigit(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

const http_server::VServerConfig& MimeTable() {
  // Built once, also under concurrent first calls, and never freed, so the reference stays valid
  // until the process ends.
  static const http_server::VServerConfig* table = [] {
    auto* map = new http_server::VServerConfig();
    http_server::CopyBuiltinMimeTable(map);
    return map;
  }();
  return *table;
}

bool IsTextType(const std::string& type) {
  return type.compare(0, 5, "text/") == 0 || type == "application/javascript" || type == "application/json" ||
         type == "image/svg+xml";
}

}  // namespace

// sizeof counts the terminating zero: 12 - 1 = 11 characters. An address shorter than that
// compares unequal.
bool IsAppAddress(std::string_view uri) { return uri.substr(0, sizeof(kAppAddressPrefix) - 1) == kAppAddressPrefix; }

std::string AppItemName(std::string_view uri) {
  if (!IsAppAddress(uri)) return std::string();
  std::string_view item = uri.substr(sizeof(kAppAddressPrefix) - 1);
  if (item.substr(0, 2) == "//") item.remove_prefix(2);
  // Cut before decoding, so an escaped "%3F" stays part of the name: "a%3Fb.htm?v=1" asks for
  // "a?b.htm".
  item = item.substr(0, item.find_first_of("?#"));
  return DecodePath(item);
}

std::string ItemContentType(std::string_view item_name) {
  std::string type = http_server::LookupMimeType(MimeTable(), std::string(item_name));
  if (type.empty()) return "application/octet-stream";
  if (IsTextType(type)) type += "; charset=utf-8";
  return type;
}

SchemeAnswer AnswerAppAddress(std::string_view uri, const UiArchive& archive) {
  SchemeAnswer answer;
  const std::string item = AppItemName(uri);
  if (item.empty()) {
    answer.reason = "no item of the UI archive: " + std::string(uri);
    return answer;
  }
  if (!archive.is_open()) {
    answer.reason = "no UI archive is open (\"" + item + "\")";
    return answer;
  }
  const auto bytes = archive.Find(item);
  if (!bytes) {
    answer.reason = "the UI archive holds no \"" + item + "\"";
    return answer;
  }
  answer.outcome = SchemeAnswer::Outcome::kServed;
  answer.bytes = *bytes;
  answer.content_type = ItemContentType(item);
  return answer;
}

SchemeAnswer AnswerResAddress(std::string_view uri) {
  SchemeAnswer answer;
  std::string_view name = uri.substr(0, 4) == "res:" ? uri.substr(4) : uri;
  if (name.substr(0, 2) == "//") name.remove_prefix(2);
  // Characters, not bytes: count the UTF-8 lead bytes.
  size_t characters = 0;
  // A continuation byte has the form 10xxxxxx and adds nothing, so the bytes C3 A9 count as one
  // character. A name of 259 characters still gets the not-found answer, one of 260 is refused.
  for (char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters >= kResNameLimit) {
    answer.outcome = SchemeAnswer::Outcome::kRefused;
    answer.reason = "resource name too long (" + std::to_string(characters) + " characters)";
    return answer;
  }
  answer.reason = "the program carries no resource \"" + std::string(name) + "\"";
  return answer;
}

}  // namespace desk
}  // namespace oryx
