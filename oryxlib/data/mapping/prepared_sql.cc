#include "oryxlib/data/mapping/prepared_sql.h"

#include <cstring>

namespace oryx {
namespace {

struct TypeWords {
  int32_t code;
  const char* canonical;
  std::vector<const char*> words;
};

// The accepted words per code, in the order they are tried.
const std::vector<TypeWords>& TypeTable() {
  static const std::vector<TypeWords>* table = new std::vector<TypeWords>{
      {1, "\xD5\xFB\xCA\xFD\xD0\xCD",  // 整数型
       {"\xD5\xFB\xCA\xFD", "\xD5\xFB\xCA\xFD\xD0\xCD", "int", "Integer"}},  // 整数, 整数型
      {2, "\xB3\xA4\xD5\xFB\xCA\xFD\xD0\xCD",  // 长整数型
       {"\xB3\xA4\xD5\xFB\xCA\xFD", "\xB3\xA4\xD5\xFB\xCA\xFD\xD0\xCD", "long", "Long"}},
      {3, "\xCB\xAB\xBE\xAB\xB6\xC8\xD0\xA1\xCA\xFD\xD0\xCD",  // 双精度小数型
       {"\xCB\xAB\xBE\xAB\xB6\xC8\xD0\xA1\xCA\xFD",              // 双精度小数
        "\xCB\xAB\xBE\xAB\xB6\xC8\xD0\xA1\xCA\xFD\xD0\xCD",      // 双精度小数型
        "double", "Double",
        "\xB8\xA1\xB5\xE3",                      // 浮点
        "\xB8\xA1\xB5\xE3\xD0\xCD",              // 浮点型
        "\xB8\xA1\xB5\xE3\xD0\xA1\xCA\xFD",      // 浮点小数
        "\xB8\xA1\xB5\xE3\xD0\xA1\xCA\xFD\xD0\xCD"}},  // 浮点小数型
      {4, "\xD0\xA1\xCA\xFD\xD0\xCD",  // 小数型
       {"\xD0\xA1\xCA\xFD", "\xD0\xA1\xCA\xFD\xD0\xCD", "float", "Float"}},
      {5, "\xC2\xDF\xBC\xAD\xD0\xCD",  // 逻辑型
       {"\xC2\xDF\xBC\xAD", "\xC2\xDF\xBC\xAD\xD0\xCD",  // 逻辑, 逻辑型
        "\xB2\xBC\xB6\xFB", "\xB2\xBC\xB6\xFB\xD0\xCD",  // 布尔, 布尔型
        "bool", "Bool", "Boolean", "boolean", "BOOL"}},
      {6, "\xCE\xC4\xB1\xBE\xD0\xCD",  // 文本型
       {"\xCE\xC4\xB1\xBE", "\xCE\xC4\xB1\xBE\xD0\xCD",  // 文本, 文本型
        "string", "String", "STRING", "text", "char", "Text", "TEXT"}},
      {kValueTypeWideText, "\xBF\xED\xCE\xC4\xB1\xBE\xD0\xCD",  // 宽文本型
       {"\xBF\xED\xCE\xC4\xB1\xBE", "\xBF\xED\xCE\xC4\xB1\xBE\xD0\xCD", "wchar"}},
      {7, "\xC8\xD5\xC6\xDA\xCA\xB1\xBC\xE4\xD0\xCD",  // 日期时间型
       {"\xC8\xD5\xC6\xDA", "\xC8\xD5\xC6\xDA\xD0\xCD",                      // 日期, 日期型
        "\xC8\xD5\xC6\xDA\xCA\xB1\xBC\xE4", "\xC8\xD5\xC6\xDA\xCA\xB1\xBC\xE4\xD0\xCD",  // 日期时间(型)
        "\xCA\xB1\xBC\xE4", "\xCA\xB1\xBC\xE4\xD0\xCD",                      // 时间, 时间型
        "Date", "DATE", "DateTime", "Datetime", "DATETIME", "Time", "TIME", "Timestamp", "TIMESTAMP"}},
      {8, "\xD7\xD6\xBD\xDA\xBC\xAF",  // 字节集
       {"\xD7\xD6\xBD\xDA\xBC\xAF", "Binary"}},
  };
  return *table;
}

bool IsBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Bytes that end the first word of the SELECT test.
bool EndsFirstWord(unsigned char c) { return IsBlank(c) || c == '"' || c == '\'' || c == '(' || c == '`'; }

// Bytes that end a parameter name or type word.
bool EndsName(unsigned char c) {
  return IsBlank(c) || (c != 0 && std::strchr("!#%&'()*+,-/:<=>[]^`{|}~", c) != nullptr);
}

// A GBK lead byte: with a byte after it, the two form one character.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

constexpr unsigned char kFullColon0 = 0xA3, kFullColon1 = 0xBA;  // '：'

bool IsSelectText(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && IsBlank(static_cast<unsigned char>(sql[i]))) ++i;
  size_t start = i;
  while (i < sql.size() && !EndsFirstWord(static_cast<unsigned char>(sql[i]))) ++i;
  if (i == sql.size() || i == start) return false;  // no delimiter after it, or an empty word
  if (i - start != 6) return false;
  static const char kSelect[] = "select";
  for (size_t k = 0; k < 6; ++k) {
    char c = sql[start + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSelect[k]) return false;
  }
  return true;
}

// Index just past the quoted run that opens at `i` and closes with
// `close` (a doubled `close` inside it stays part of it); the text's size
// when it is not closed.
size_t SkipQuoted(const std::string& sql, size_t i, char close) {
  size_t j = i + 1;
  while (j < sql.size()) {
    if (IsLeadByte(static_cast<unsigned char>(sql[j])) && j + 1 < sql.size()) {
      j += 2;
      continue;
    }
    if (sql[j] == close) {
      if (j + 1 < sql.size() && sql[j + 1] == close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return sql.size();
}

bool At(const std::string& sql, size_t i, const char* two) {
  return i + 1 < sql.size() && sql[i] == two[0] && sql[i + 1] == two[1];
}

// Index just past the "/*" comment that opens at `i`; nested ones count
// with `nested`.
size_t SkipBlockComment(const std::string& sql, size_t i, bool nested) {
  int depth = 1;
  size_t j = i + 2;
  while (j < sql.size()) {
    if (At(sql, j, "*/")) {
      j += 2;
      if (--depth == 0) return j;
    } else if (nested && At(sql, j, "/*")) {
      j += 2;
      ++depth;
    } else {
      ++j;
    }
  }
  return sql.size();
}

bool IsTagByte(unsigned char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 || (!first && c >= '0' && c <= '9');
}

// The length of the "$tag$" that opens at `i` (a tag may be empty, never
// starts with a digit); 0 when there is none ("$1" is a parameter).
size_t DollarTagLength(const std::string& sql, size_t i) {
  size_t j = i + 1;
  while (j < sql.size() && IsTagByte(static_cast<unsigned char>(sql[j]), j == i + 1)) ++j;
  return j < sql.size() && sql[j] == '$' ? j + 1 - i : 0;
}

// Where the text at `i` that the database reads as no place for a value
// (a quoted run, a comment, a dollar-quoted text) ends; `i` itself when
// none opens there.
size_t SkipUnscanned(const std::string& sql, size_t i, SqlDialect dialect) {
  const char c = sql[i];
  if (c == '\'' || c == '"') return SkipQuoted(sql, i, c);
  if (At(sql, i, "--")) {
    const bool comment = dialect != SqlDialect::kMySQL || i + 2 >= sql.size() ||
                         static_cast<unsigned char>(sql[i + 2]) <= ' ';
    if (comment) {
      const size_t end = sql.find('\n', i);
      return end == std::string::npos ? sql.size() : end;
    }
  }
  if (At(sql, i, "/*")) return SkipBlockComment(sql, i, dialect == SqlDialect::kPostgreSQL);
  if (c == '`' && dialect == SqlDialect::kMySQL) return SkipQuoted(sql, i, '`');
  if (c == '[' && dialect == SqlDialect::kBrackets) return SkipQuoted(sql, i, ']');
  if (c == '$' && dialect == SqlDialect::kPostgreSQL) {
    // A tag right after a name byte belongs to the name ("a$b$").
    if (i > 0 && IsTagByte(static_cast<unsigned char>(sql[i - 1]), false)) return i;
    const size_t tag = DollarTagLength(sql, i);
    if (tag == 0) return i;
    const size_t end = sql.find(sql.substr(i, tag), i + tag);
    return end == std::string::npos ? sql.size() : end + tag;
  }
  return i;
}

std::string AsciiLowerText(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

int32_t ParseTypeName(const std::string& word, int32_t default_code) {
  for (const TypeWords& t : TypeTable()) {
    for (const char* w : t.words) {
      if (word == w) return t.code;
    }
  }
  return default_code;
}

const std::string& TypeName(int32_t code) {
  static const std::string empty;
  static const std::vector<std::string>* names = [] {
    auto* v = new std::vector<std::string>(256);
    for (const TypeWords& t : TypeTable()) (*v)[static_cast<size_t>(t.code)] = t.canonical;
    return v;
  }();
  if (code < 0 || code > 255) return empty;
  return (*names)[static_cast<size_t>(code)];
}

int32_t TypeSize(int32_t code) {
  switch (code) {
    case 2:
    case 3:
    case 7:
      return 8;
    case 6:
    case 8:
    case kValueTypeWideText:
    case kValueTypeModel:
      return kRecordPointerWidth;
    default:
      return 4;
  }
}

SqlDialect SqlDialectOf(const std::string& database_type) {
  const std::string kind = AsciiLowerText(database_type);
  if (kind == "mysql" || kind == "mariadb") return SqlDialect::kMySQL;
  if (kind == "mssql" || kind == "sqlserver" || kind == "access" || kind == "sqlite") return SqlDialect::kBrackets;
  if (kind == "postgresql" || kind == "postgres" || kind == "pgsql") return SqlDialect::kPostgreSQL;
  return SqlDialect::kCommon;
}

PreparedSQL PrepareSQL(const std::string& sql, SqlDialect dialect) {
  PreparedSQL out;
  out.is_select = IsSelectText(sql);
  out.source = sql;
  out.text.reserve(sql.size());

  enum class Mode { kText, kName, kType } mode = Mode::kText;
  size_t p = 0;  // first byte not yet copied
  PreparedSQLParam param;
  size_t word_start = 0;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(sql[i]);
    switch (mode) {
      case Mode::kText: {
        const size_t skipped = SkipUnscanned(sql, i, dialect);
        if (skipped != i) {
          i = skipped;
          continue;
        }
        if (IsLeadByte(c) && i + 1 < n) {
          i += 2;
          continue;
        }
        if (c == '@') {
          out.text.append(sql, p, i - p);
          out.text.push_back('?');
          param = PreparedSQLParam();
          word_start = i + 1;
          mode = Mode::kName;
        }
        ++i;
        continue;
      }
      case Mode::kName:
        if (c == kFullColon0 && i + 1 < n && static_cast<unsigned char>(sql[i + 1]) == kFullColon1) {
          param.name.assign(sql, word_start, i - word_start);
          word_start = i + 2;
          i += 2;
          mode = Mode::kType;
          continue;
        }
        if (IsLeadByte(c) && i + 1 < n) {
          i += 2;
          continue;
        }
        if (EndsName(c)) {
          param.name.assign(sql, word_start, i - word_start);
          if (c == ':') {
            word_start = i + 1;
            mode = Mode::kType;
          } else {
            out.params.push_back(param);
            p = i;
            mode = Mode::kText;
            continue;  // the ending byte is read again as text (it may open a literal)
          }
        }
        ++i;
        continue;
      case Mode::kType:
        if (IsLeadByte(c) && i + 1 < n) {
          i += 2;
          continue;
        }
        if (EndsName(c)) {
          param.type = ParseTypeName(sql.substr(word_start, i - word_start), kValueTypeNone);
          out.params.push_back(param);
          p = i;
          mode = Mode::kText;
          continue;
        }
        ++i;
        continue;
    }
  }
  switch (mode) {
    case Mode::kText:
      out.text.append(sql, p, std::string::npos);
      break;
    case Mode::kName:
      if (word_start < n) {
        param.name.assign(sql, word_start, std::string::npos);
        out.params.push_back(param);
      }
      break;
    case Mode::kType:
      if (word_start < n) {
        param.type = ParseTypeName(sql.substr(word_start), kValueTypeNone);
        out.params.push_back(param);
      }
      break;
  }
  return out;
}

}  // namespace oryx
