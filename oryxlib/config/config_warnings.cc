// The warnings a site's configuration gives at start: what was accepted
// but cannot be what the user meant.
#include <algorithm>
#include <vector>

#include "oryxlib/config/site_keys.h"
#include "oryxlib/config/site_settings.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace http_server {

namespace {

// The characters of a GBK text: one byte each, two for a lead byte and
// its trail.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c >= 0x81 && c <= 0xFE && i + 1 < text.size() ? 2 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Edits (insert, delete, replace, swap of two neighbours) between two
// texts, counted in characters.
size_t EditDistance(const std::string& text_a, const std::string& text_b) {
  const std::vector<std::string> a = Characters(text_a), b = Characters(text_b);
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The site key name nearest to `key` (English names for an ASCII key,
// Chinese ones otherwise), when it is near enough to be a slip: one edit
// for every three characters of the key, at least one and at most three.
std::string NearestKey(const std::string& key) {
  const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; });
  size_t count = 0;
  const SiteKey* keys = SiteKeys(&count);
  std::string best;
  size_t best_distance = std::string::npos;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = ascii ? keys[i].english : keys[i].chinese;
    const size_t d = EditDistance(key, name);
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  const size_t limit = std::min<size_t>(3, std::max<size_t>(1, Characters(key).size() / 3));
  return best_distance <= limit ? best : std::string();
}

// Keys the engine reads beside the key table: "page-" and a status code
// (the status pages) and the template editor's "关闭编辑模式自动切换".
bool IsOtherEngineKey(const std::string& key) {
  if (key == "\xB9\xD8\xB1\xD5\xB1\xE0\xBC\xAD\xC4\xA3\xCA\xBD\xD7\xD4\xB6\xAF\xC7\xD0\xBB\xBB") return true;
  if (key.compare(0, 5, "page-") != 0 || key.size() == 5) return false;
  return key.find_first_not_of("0123456789", 5) == std::string::npos;
}

// A whole decimal integer, blanks around it allowed.
bool IsNumberText(const std::string& text) {
  const std::string t = TrimBlanks(text);
  size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
  return i < t.size() && t.find_first_not_of("0123456789", i) == std::string::npos;
}

// What a number key's value means, for its warning: the text for 0 when 0
// means something of its own, else the unit after the number.
struct NumberMeaning {
  const char* key;
  const char* zero;
  const char* unit;
};

constexpr NumberMeaning kNumberMeanings[] = {
    {"port", "a free port the system chooses", "the port listened on"},
    {"timeout", "60 s for connections and 6000 s for handlers", "seconds for connections and handlers"},
    {"thread-count", "2 worker threads, the fewest that run", "worker threads (at least 2 run)"},
    {"upload-maxsize", "no upload size limit", "bytes at most per upload"},
    {"gzip-compress-max-size", "nothing is compressed", "KB: larger answers are not compressed"},
    {"session-time", "sessions end at once", "seconds a session lives"},
    {"session-storage-type", "sessions in memory (and files)", "the session store (0 memory, 1 memcached)"},
    {"session-memory-max-size", "sessions are also kept in files under temp", "MB of sessions in memory"},
    {"tpl-update-time", "templates are looked at on every request", "seconds between looks at the template files"},
    {"static-file-age", "browsers ask again every time (max-age=0)", "seconds browsers keep static files"},
    {"log-store-days", nullptr, "days archived logs are kept"},
    {"cache-type", nullptr, "the page cache's eviction mode"},
    {"cache-expire", nullptr, "seconds a cached page lives"},
    {"cache-max-size", nullptr, "bytes of the page cache"},
    {"static-cache-max-size", nullptr, "the static-file cache's size limit"},
    {"static-cache-time", nullptr, "seconds a static file stays cached"},
    {"static-cache-file-max-size", "no file is cached", "KB: larger files are not cached"},
    {"fireware-check-time", nullptr, "seconds per firewall period"},
    {"fireware-max-connected-times", nullptr, "requests an address may make per period"},
    {"fireware-blacking-time", nullptr, "seconds an address stays blocked"},
    {"ws-fireware-conn-check-time", nullptr, "seconds per WebSocket connection period"},
    {"ws-fireware-conn-max-connected-times", nullptr, "connections an address may open per period"},
    {"ws-fireware-req-check-time", nullptr, "seconds per WebSocket message period"},
    {"ws-fireware-req-max-connected-times", nullptr, "messages a client may send per period"},
    {"ws-fireware-blacking-time", nullptr, "seconds an address stays blocked"},
};

// "N is used: what N means" for a number key.
std::string UsedNumber(const char* key, int32_t used) {
  std::string text = FormatInt(used) + " is used";
  for (const NumberMeaning& m : kNumberMeanings) {
    if (std::string(m.key) != key) continue;
    text += ": ";
    text += used == 0 && m.zero != nullptr ? std::string(m.zero) : FormatInt(used) + " " + m.unit;
    break;
  }
  return text;
}

// The texts a boolean key takes (GBK): true and 真, false and 假.
bool IsBooleanText(const std::string& value) {
  return value == "true" || value == "\xD5\xE6" || value == "false" || value == "\xBC\xD9";
}

}  // namespace

std::vector<std::string> VHTTPServerConfig::ConfigurationWarnings() const {
  std::vector<std::string> warnings;
  if (!config_file_found_) warnings.push_back("no configuration file: serving with the defaults");

  for (const std::string& key : key_order()) {
    if (FindSiteKey(key) != nullptr || IsOtherEngineKey(key) || variables_.count(key) != 0) continue;
    const std::string nearest = NearestKey(key);
    warnings.push_back("unknown key \"" + key + "\": " +
                       (nearest.empty() ? std::string("not a site setting, kept as a custom value")
                                        : "did you mean \"" + nearest + "\"?"));
  }

  size_t count = 0;
  const SiteKey* keys = SiteKeys(&count);
  for (size_t i = 0; i < count; ++i) {
    const SiteKey& k = keys[i];
    const bool number = k.kind == SiteKeyKind::kInt || k.kind == SiteKeyKind::kKilobytes;
    if (!number && k.kind != SiteKeyKind::kBool) continue;
    const std::string* value = Find(k.english);
    if (value == nullptr) continue;
    const std::string name = english_names_ == 1 ? k.english : k.chinese;
    if (!number) {
      // Only the four texts are booleans: "yes" or "on" read as false.
      if (!IsBooleanText(*value)) {
        warnings.push_back(name + ": \"" + *value + "\" is neither true nor false (\xD5\xE6 / \xBC\xD9); " +
                           (GetBool(k.english) ? "true" : "false") + " is used");
      }
      continue;
    }
    const int32_t used = GetInt(k.english);
    if (!IsNumberText(*value)) {
      warnings.push_back(name + ": \"" + *value + "\" is not a number; " + UsedNumber(k.english, used));
    } else if (std::string(k.english) == "port" && (used < 0 || used > 65535)) {
      warnings.push_back(name + ": " + FormatInt(used) + " is not a port (0-65535); " +
                         UsedNumber(k.english, static_cast<uint16_t>(used)));
    }
  }

  if (!typed_.web_root.empty() && !files().IsDirectory(typed_.web_root)) {
    warnings.push_back("the web directory does not exist: " + typed_.web_root +
                       " (every static file answers 404)");
  }
  return warnings;
}

}  // namespace http_server
}  // namespace oryx
