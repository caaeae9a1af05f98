// sitekeys: the reference table of the site keys, made from the engine's
// key table, as it stands in the README between the lines
// "<!-- site-keys:begin -->" and "<!-- site-keys:end -->".
//
//   sitekeys                 prints the table (Markdown, UTF-8)
//   sitekeys --check FILE    exit 0 when FILE holds exactly this table, else
//                            1 with a hint on standard error
//   sitekeys --write FILE    puts this table between the markers of FILE
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "oryxlib/config/site_keys.h"
#include "oryxlib/core/util/charset.h"

namespace {

using oryx::http_server::SiteKey;
using oryx::http_server::SiteKeyKind;

// Both markers include their newline, so a marker counts only where a plain line feed follows it
// directly. The table lies between the end of kBegin and the first character of kEnd.
const char kBegin[] = "<!-- site-keys:begin -->\n";
const char kEnd[] = "<!-- site-keys:end -->\n";

// The switch has no default case, so a compiler that checks enum switches can point at a kind
// added later. The return after it serves values outside the list.
const char* KindText(SiteKeyKind kind) {
  switch (kind) {
    case SiteKeyKind::kText: return "text";
    case SiteKeyKind::kBool: return "true / false";
    case SiteKeyKind::kInt: return "number";
    case SiteKeyKind::kKilobytes: return "number, KB";
    case SiteKeyKind::kDir: return "directory";
    case SiteKeyKind::kConfFile: return "file";
    case SiteKeyKind::kList: return "list (;)";
    case SiteKeyKind::kConfFileList: return "files (;)";
    case SiteKeyKind::kWebFile: return "file";
    case SiteKeyKind::kTemplateFile: return "template";
  }
  return "";
}

// Kinds whose value is not a path get an empty cell. A new path kind needs a case here as well as
// in KindText, or its base directory stays blank.
const char* RelativeTo(SiteKeyKind kind) {
  switch (kind) {
    case SiteKeyKind::kDir: return "site root";
    case SiteKeyKind::kConfFile:
    case SiteKeyKind::kConfFileList: return "`conf`";
    case SiteKeyKind::kWebFile: return "`web`";
    case SiteKeyKind::kTemplateFile: return "`tpl`";
    default: return "";
  }
}

// A table cell: UTF-8, "|" escaped, an empty text shown as "(empty)".
std::string Cell(const char* gbk, bool code = true) {
  // Null and empty text differ: null leaves the cell blank, while "" shows as "(empty)".
  if (gbk == nullptr) return "";
  std::string text = oryx::ConvertCharset(gbk, "GBK", "UTF-8");
  if (text.empty()) return "(empty)";
  std::string out;
  // The escaping must follow the conversion. In GBK the second byte of a character can equal "|",
  // while in UTF-8 that byte value stands only for the character itself. For example, "a|b"
  // becomes "a\|b".
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return code ? "`" + out + "`" : out;
}

std::string Table() {
  size_t count = 0;
  const SiteKey* keys = oryx::http_server::SiteKeys(&count);
  std::ostringstream out;
  out << "| English key | Chinese key | value | default | default of an English site | a relative path is taken from |\n"
      << "|---|---|---|---|---|---|\n";
  // Rows keep the order of the key table, so reordering the keys also makes --check report a
  // difference.
  for (size_t i = 0; i < count; ++i) {
    const SiteKey& k = keys[i];
    // A null default is tested here, before Cell, to print "none"; a null English default prints
    // "the same".
    out << "| " << Cell(k.english) << " | " << Cell(k.chinese, false) << " | " << KindText(k.kind) << " | "
        << (k.default_value ? Cell(k.default_value) : "none") << " | "
        << (k.english_default ? Cell(k.english_default) : "the same") << " | " << RelativeTo(k.kind) << " |\n";
  }
  return out.str();
}

bool Read(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = Table();
  if (argc == 1) {
    std::cout << table;
    return 0;
  }
  const std::string mode = argv[1];
  if (argc != 3 || (mode != "--check" && mode != "--write")) {
    std::cerr << "usage: sitekeys [--check FILE | --write FILE]\n";
    return 2;
  }
  std::string text;
  if (!Read(argv[2], &text)) {
    // Exit code 2 keeps an unusable call or file apart from 1, which means a table that differs.
    std::cerr << "sitekeys: cannot read " << argv[2] << "\n";
    return 2;
  }
  const size_t begin = text.find(kBegin);
  const size_t end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << "sitekeys: " << argv[2] << " has no " << kBegin << "... " << kEnd;
    return 2;
  }
  // sizeof counts the terminating zero, hence the - 1. An end marker found after the begin marker
  // cannot overlap it, so end - start does not wrap below zero.
  const size_t start = begin + sizeof(kBegin) - 1;
  if (mode == "--check") {
    if (text.compare(start, end - start, table) == 0) return 0;
    std::cerr << "sitekeys: the table of site keys in " << argv[2]
              << " differs from the key table; run build/bin/sitekeys --write " << argv[2] << "\n";
    return 1;
  }
  // Only the span between the markers changes. The file was read whole beforehand, which matters
  // because opening it for writing empties it.
  text.replace(start, end - start, table);
  std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << text;
  return 0;
}
