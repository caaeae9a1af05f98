// SQL text with named parameters, and the value type codes the data
// services share.
//
// SQL in this system names its parameters inline, «@name» or «@name:type»
// where a value goes. PrepareSQL turns such a text into a PreparedSQL: the
// text with "?" in place of each parameter, the parameters in marker order
// with the type each one names, and whether the statement is a SELECT. The
// database connection binds each "?" to the caller's map entry of that
// name. What the database reads as no place for a value is copied as it
// is, so an '@' inside it is text: quoted literals and identifiers ('…' and
// "…", a doubled quote inside them included), "--" comments to the line's
// end and "/* */" comments in every dialect, and by the dialect of the
// pool `…` names (MySQL), […] names (SQL Server, Access, SQLite) and
// $tag$…$tag$ texts (PostgreSQL, whose block comments also nest).
//
// Texts are GBK byte strings; a two-byte GBK character is read as one unit,
// so its trail byte never starts or ends a name.
//
// Thread safety: pure functions on values; any thread.
#ifndef ORYX_DATA_MAPPING_PREPARED_SQL_H_
#define ORYX_DATA_MAPPING_PREPARED_SQL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace oryx {

// Value type codes: 1 to 8 are the VXValue tags (int32, int64, double,
// float, bool, text, date, bytes); 96 is wide text (bound as a Unicode text
// type), 255 a model reference (object mapping only), 0 unspecified.
enum : int32_t {
  kValueTypeNone = 0,
  kValueTypeWideText = 96,
  kValueTypeModel = 255,
};

// Bytes of a pointer slot in a module record: texts, byte arrays and model
// references hold a whole pointer.
constexpr int32_t kRecordPointerWidth = static_cast<int32_t>(sizeof(void*));

// The code of a type word ("整数型", "int", "Text", ...; exact, case-
// sensitive); `default_code` for any other word.
int32_t ParseTypeName(const std::string& word, int32_t default_code);
// The canonical GBK name of a code ("整数型" for 1); "" for 0, 255 and
// codes outside the table.
const std::string& TypeName(int32_t code);
// Bytes a field of the code occupies in a module record: 8 for int64,
// double and date, kRecordPointerWidth for text, bytes, wide text and model
// references, 4 for every other code.
int32_t TypeSize(int32_t code);

struct PreparedSQLParam {
  std::string name;  // the bytes after '@' up to the end of the name; may be empty
  int32_t type = kValueTypeNone;
};

struct PreparedSQL {
  bool is_select = false;
  std::string source;                   // the text as passed to PrepareSQL
  std::string text;                     // the text with "?" for every parameter
  std::vector<PreparedSQLParam> params;  // one per "?", in marker order
};

// The quoting rules of a database kind, beyond those every dialect shares.
enum class SqlDialect {
  kCommon,      // quotes and comments only
  kMySQL,       // `names`; "--" opens a comment only before a blank or control byte
  kBrackets,    // [names] ("]]" inside them is one "]")
  kPostgreSQL,  // $tag$ texts $tag$; nested /* */
};

// The dialect of a pool's database kind (ASCII case ignored): "mysql" and
// "mariadb" kMySQL; "mssql", "sqlserver", "access" and "sqlite"
// kBrackets; "postgresql", "postgres" and "pgsql" kPostgreSQL; any other
// kCommon.
SqlDialect SqlDialectOf(const std::string& database_type);

// Scans `sql` by the rules of `dialect`; never fails.
PreparedSQL PrepareSQL(const std::string& sql, SqlDialect dialect = SqlDialect::kCommon);

}  // namespace oryx

#endif  // ORYX_DATA_MAPPING_PREPARED_SQL_H_
