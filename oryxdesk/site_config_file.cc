/*
 * Turns a site's configuration text into an ordered list of comment blocks and key/value entries,
 * and hands that list to the page. Text is read as GBK, split into lines, sorted line by line in
 * ParseLine and grouped in ParseSiteConfigEntries; LoadConfig then converts the entries for the
 * page. Saving bypasses the parser and writes the text it is given.
 */
#include "oryxdesk/site_config_file.h"

#include "oryxdesk/desk_texts.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace desk {
namespace {

constexpr char kFullWidthColon[] = "\xA3\xBA";  // ：

// What one line of the file is.
struct ParsedLine {
  enum Kind { kNeither, kComment, kEntry } kind = kNeither;
  std::string text;  // the comment as kept
  std::string key;
  std::string value;
};

ParsedLine ParseLine(const std::string& line) {
  ParsedLine out;
  std::string t = TrimSpacesAndTabs(line);
  if (!t.empty() && t.back() == '\r') t.pop_back();
  if (t.empty()) return out;
  if (t[0] == '#') {
    out.kind = ParsedLine::kComment;
    out.text = t;
    return out;
  }
  // An ASCII colon wins even over an earlier full-width one. The byte search cannot hit half of a
  // character, since ":" is never the second byte of a GBK pair. "a:b:c" gives key "a" and value
  // "b:c"; ":x" is still an entry, with an empty key.
  size_t sep = t.find(':');
  size_t sep_len = 1;
  if (sep == std::string::npos) {
    sep = FindGbkChar(t, kFullWidthColon);
    sep_len = 2;
    if (sep == std::string::npos) return out;
  }
  out.kind = ParsedLine::kEntry;
  out.key = TrimSpacesAndTabs(t.substr(0, sep));
  out.value = TrimSpacesAndTabs(t.substr(sep + sep_len));
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += lines[i];
  }
  return joined;
}

}  // namespace

std::vector<SiteConfigContentLine> ParseSiteConfigEntries(const std::string& text) {
  std::vector<SiteConfigContentLine> entries;
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> pending;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine line = ParseLine(lines[i]);
    if (line.kind == ParsedLine::kComment) pending.push_back(line.text);
    const bool last = i + 1 == lines.size();
    // The block is flushed before the entry is added below, so it lands directly above its key.
    // "#a", "#b", "k:v" give the block "#a\r\n#b" and then the entry, while a blank line between
    // the comments would give two blocks. The check for the last line keeps comments that end the
    // file.
    if (!pending.empty() && (line.kind != ParsedLine::kComment || last)) {
      entries.push_back(SiteConfigContentLine{SiteConfigContentLine::kComment, std::string(), JoinLines(pending)});
      pending.clear();
    }
    if (line.kind == ParsedLine::kEntry)
      entries.push_back(SiteConfigContentLine{SiteConfigContentLine::kEntry, line.key, line.value});
  }
  return entries;
}

std::vector<SiteConfigContentLine> LoadSiteConfigEntries(const std::string& path) {
  return ParseSiteConfigEntries(ReadTextFileAs(path, "GBK"));
}

ScriptValue LoadConfig(const std::string& path) {
  const std::vector<SiteConfigContentLine> entries = LoadSiteConfigEntries(path);
  if (entries.empty()) return ScriptValue::Undefined();
  ScriptValue list = ScriptValue::NewArray();
  for (const SiteConfigContentLine& e : entries) {
    ScriptValue item = ScriptValue::NewObject();
    item.Set("data", AnsiText(e.value));
    // Only entries carry a "name"; comment blocks have just "data" and "type".
    if (e.kind == SiteConfigContentLine::kEntry) {
      item.Set("type", ScriptValue::Text("config"));
      item.Set("name", AnsiText(e.key));
    } else {
      item.Set("type", ScriptValue::Text("desc"));
    }
    list.Append(std::move(item));
  }
  return list;
}

bool SaveConfig(const std::string& path, const std::string& content_gbk) {
  return WriteStringFile(path, content_gbk);
}

ScriptValue GetDefaultConfigTemplate(const DeskApp& app) {
  return AnsiText(ReadTextFileAs(app.AppPath("config/config-tpl.json"), "GBK"));
}

}  // namespace desk
}  // namespace oryx
