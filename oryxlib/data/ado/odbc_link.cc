/*
 * Runs SQL over unixODBC and turns what the driver returns into buffered recordsets, counts or
 * AdoError. Run looks for a prepared statement kept for the text, and RunOnce binds, executes,
 * hands any rows to ResultReader and then puts the handle back for reuse. The connection handle,
 * the kept statements and the lost flag are shared through Impl, and driver work in Run and the
 * transaction calls passes through Guard so that a lost connection is remembered. Open has to
 * succeed before statements or transactions are used. The outermost transaction switches
 * autocommit off; deeper levels are savepoints sent through Run.
 */
#include "oryxlib/data/ado/odbc_link.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/data/ado/ado_error.h"
#include "oryxlib/data/ado/buffered_recordset.h"
#include "oryxlib/data/ado/ole_date.h"
#include "oryxlib/data/ado/value_conversion.h"

// The casts between SQLWCHAR and char16_t buffers below rely on equal unit sizes; a build with
// wider SQLWCHAR must stop here rather than misread every text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC wide characters are UTF-16 units");

namespace oryx {
namespace {

// ---- texts -------------------------------------------------------------------

// GBK to UTF-16; plain ASCII is widened without a converter.
std::u16string ToWide(const std::string& gbk) {
  if (!HasHighBitByte(gbk.data(), gbk.size())) {
    std::u16string w(gbk.size(), u'\0');
    for (size_t i = 0; i < gbk.size(); ++i) w[i] = static_cast<unsigned char>(gbk[i]);
    return w;
  }
  return AnsiToWide(gbk);
}

// Gives ODBC the non-const pointer its wide calls ask for. The string must outlive the call; for
// an empty string the pointer refers to its terminator and is still valid.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(&s[0]); }

// ---- environment and diagnostics --------------------------------------------

// SQLite keeps process-wide allocation statistics behind one mutex that
// every allocation of every connection takes; with several threads reading
// results (the SQLite driver allocates per row and per wide cell) that lock
// is the bottleneck. Nothing here reads the statistics, so they are turned
// off before the driver starts SQLite. The library is only looked up: where
// it is absent, or already started by the host, nothing changes.
void TurnOffSqliteStatistics() {
  void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return;
  constexpr int kConfigMemStatus = 9;  // SQLITE_CONFIG_MEMSTATUS
  if (auto config = reinterpret_cast<int (*)(int, ...)>(dlsym(lib, "sqlite3_config"))) config(kConfigMemStatus, 0);
  // The handle stays open: the driver loads the same library later.
}

// The process's ODBC 3 environment; made once, never freed (links may close
// during process exit).
SQLHENV Environment() {
  // The initialiser runs once even when several threads open links together. A failed allocation
  // is remembered as well: the null handle is what later callers get, and Open turns it into an
  // error.
  static SQLHENV env = [] {
    TurnOffSqliteStatistics();
    SQLHENV e = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) return SQLHENV(SQL_NULL_HENV);
    // The version has to be declared before a connection handle is allocated from the environment;
    // the driver manager rejects the allocation otherwise.
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return e;
  }();
  return env;
}

// The text with each run of line breaks and the blanks after it made one
// space, and no blanks at the ends: a description fits one log line.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Set from a line break until the next character that is kept. For example "syntax error\r\n
  // near x \n" becomes "syntax error near x": the break and the two blanks give one space, and the
  // blank after x is trimmed at the end.
  bool in_break = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      in_break = true;
      continue;
    }
    if (in_break && (c == ' ' || c == '\t')) continue;
    // A break before any kept character adds no space, so the result does not start with one on
    // its account.
    if (in_break && !out.empty()) out += ' ';
    in_break = false;
    out += c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// The diagnostic records of a handle as an error.
AdoError DiagError(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  std::string sqlstate, description;
  SQLINTEGER first_native = 0;
  // Diagnostic records are numbered from 1. Up to eight messages are joined with "; ", while the
  // SQLSTATE and native code come from the first record, which is the one callers decide on.
  for (SQLSMALLINT i = 1; i <= 8; ++i) {
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text, 1024, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // The driver reports the full length of the message even when it had to cut it to 1023 units
    // and a terminator. Without the clamp a longer message would make the conversion read past the
    // buffer.
    if (length > 1023) length = 1023;
    std::string message = OneLine(Utf16ToGbk(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)));
    if (i == 1) {
      sqlstate = Utf16ToGbk(reinterpret_cast<const char16_t*>(state), 5);
      first_native = native;
    }
    if (!description.empty()) description += "; ";
    description += message;
  }
  // A handle without records still yields a usable error: the general state HY000 and the caller's
  // fallback text.
  if (sqlstate.empty()) sqlstate = "HY000";
  if (description.empty()) description = fallback;
  return AdoError(sqlstate, "SQLSTATE " + sqlstate + ", native code " + std::to_string(first_native), description);
}

// ---- statements --------------------------------------------------------------

}  // namespace

namespace detail {

// One ODBC statement handle with the link's statement time-out.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    // There is no statement handle to ask when this fails, so the diagnostics are read from the
    // connection.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
      stmt_ = SQL_NULL_HSTMT;
      throw DiagError(SQL_HANDLE_DBC, dbc, "cannot allocate a statement");
    }
    // The result is not checked, so a driver that refuses the time-out still gives a usable
    // statement.
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{kQueryTimeoutSeconds}), 0);
  }
  ~Statement() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const { return stmt_; }
  // Ready for the next execution of the same prepared text.
  void Reset() const {
    // Closing the cursor drops unread rows but keeps the prepared plan. Parameters are released as
    // well because the driver holds addresses of BoundValue objects that go away when RunOnce
    // returns.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  void Check(SQLRETURN rc, const char* what) const {
    // SQL_NO_DATA is let through because it is an outcome, not an error: the end of the rows, or
    // an update that matched nothing. Callers that can meet it test for it themselves.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw DiagError(SQL_HANDLE_STMT, stmt_, what);
  }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

}  // namespace detail

namespace {

using detail::Statement;

// What a bound parameter points at while the statement runs.
struct BoundValue {
  // Byte length of a text or byte string, or SQL_NULL_DATA. It stays 0 for fixed-size values,
  // whose length the driver takes from the C type.
  SQLLEN indicator = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f64 = 0;
  float f32 = 0;
  SQL_TIMESTAMP_STRUCT ts{};
  std::u16string text;
  std::string bytes;
};

// Converts the value to the parameter's ADO type, stores it in b and gives the driver its address.
// ODBC reads bound parameters at execution, not here, so b must neither move nor be destroyed
// until the statement has run.
void BindOne(const Statement& st, SQLUSMALLINT index, const AdoParameter& p, BoundValue* b) {
  const AdoVariant& v = p.value;
  SQLSMALLINT c_type = SQL_C_CHAR, sql_type = SQL_VARCHAR;
  SQLULEN column_size = 1;
  SQLPOINTER data = nullptr;
  SQLLEN buffer_length = 0;
  // Every kind of absent value, and type 0, is led to the default case, where the indicator
  // SQL_NULL_DATA makes the null data pointer acceptable.
  const bool null = p.type == 0 || v.IsNull() || v.IsEmpty() || v.kind() == AdoVariant::Kind::kMissing;
  switch (null ? 0 : p.type) {
    case 3:
    case 11:
      // Integers and booleans share one 32-bit buffer; the SQL type alone tells the driver that
      // type 11 is a bit.
      b->i32 = v.ToInt32();
      c_type = SQL_C_SLONG;
      sql_type = p.type == 11 ? SQL_BIT : SQL_INTEGER;
      column_size = p.type == 11 ? 1 : 10;
      data = &b->i32;
      break;
    case 20:
      b->i64 = v.ToInt64();
      c_type = SQL_C_SBIGINT;
      sql_type = SQL_BIGINT;
      column_size = 19;
      data = &b->i64;
      break;
    case 5:
      b->f64 = v.ToDouble();
      c_type = SQL_C_DOUBLE;
      sql_type = SQL_DOUBLE;
      column_size = 15;
      data = &b->f64;
      break;
    case 4:
      b->f32 = v.ToFloat();
      c_type = SQL_C_FLOAT;
      sql_type = SQL_REAL;
      column_size = 7;
      data = &b->f32;
      break;
    case 200:
    case 202:
      b->text = ToWide(v.kind() == AdoVariant::Kind::kText ? v.bytes() : v.ToText());
      c_type = SQL_C_WCHAR;
      sql_type = p.type == 202 ? SQL_WVARCHAR : SQL_VARCHAR;
      // The column size counts UTF-16 units while the indicator counts bytes: "abc" gives 3 and 6.
      // An empty text declares size 1 with an indicator of 0, so the declared size is not zero
      // although no data is sent.
      column_size = b->text.empty() ? 1 : b->text.size();
      b->indicator = static_cast<SQLLEN>(b->text.size() * sizeof(SQLWCHAR));
      buffer_length = b->indicator;
      // An empty text still passes a non-null address, to storage that is not read because the
      // length is 0. This keeps an empty string distinct from the null pointer of a NULL
      // parameter.
      data = b->text.empty() ? static_cast<SQLPOINTER>(&b->i32) : static_cast<SQLPOINTER>(&b->text[0]);
      break;
    case 135: {
      DateParts parts;
      // An unrepresentable date is refused before the statement is sent, so nothing has run when
      // this error is thrown.
      if (!OleDateToParts(v.ToDate(), &parts)) {
        throw EngineAdoError("22008", "\xC8\xD5\xC6\xDA\xB2\xCE\xCA\xFD\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7");  // 日期参数超出范围
      }
      b->ts.year = static_cast<SQLSMALLINT>(parts.year);
      b->ts.month = static_cast<SQLUSMALLINT>(parts.month);
      b->ts.day = static_cast<SQLUSMALLINT>(parts.day);
      b->ts.hour = static_cast<SQLUSMALLINT>(parts.hour);
      b->ts.minute = static_cast<SQLUSMALLINT>(parts.minute);
      b->ts.second = static_cast<SQLUSMALLINT>(parts.second);
      b->ts.fraction = 0;
      c_type = SQL_C_TYPE_TIMESTAMP;
      sql_type = SQL_TYPE_TIMESTAMP;
      // Nineteen is the width of "yyyy-mm-dd hh:mm:ss"; it fits the fraction of 0 set above, so
      // parameters carry whole seconds.
      column_size = 19;
      data = &b->ts;
      buffer_length = sizeof b->ts;
      break;
    }
    case 128:
      b->bytes = v.bytes();
      c_type = SQL_C_BINARY;
      sql_type = SQL_VARBINARY;
      column_size = b->bytes.empty() ? 1 : b->bytes.size();
      b->indicator = static_cast<SQLLEN>(b->bytes.size());
      buffer_length = b->indicator;
      data = b->bytes.empty() ? static_cast<SQLPOINTER>(&b->i32) : static_cast<SQLPOINTER>(&b->bytes[0]);
      break;
    default:
      b->indicator = SQL_NULL_DATA;
      break;
  }
  st.Check(SQLBindParameter(st.get(), index, SQL_PARAM_INPUT, c_type, sql_type, column_size, 0, data, buffer_length,
                            &b->indicator),
           "cannot bind a parameter");
}

// ---- reading results ---------------------------------------------------------

// How a column is fetched, after its normalised type.
enum class Fetch { kInt32, kInt64, kDouble, kFloat, kBool, kTimestamp, kTime, kText, kBinary };

Fetch FetchOf(int32_t ado_type) {
  // Tested on the raw type, before normalising, because a time of day arrives in its own C
  // structure and needs its own decoding.
  if (ado_type == 134) return Fetch::kTime;
  switch (NormalisedADOType(ado_type)) {
    case 3: return Fetch::kInt32;
    case 20: return Fetch::kInt64;
    case 5: return Fetch::kDouble;
    case 4: return Fetch::kFloat;
    case 11: return Fetch::kBool;
    case 135: return Fetch::kTimestamp;
    case 128: return Fetch::kBinary;
    // Whatever has no case of its own is asked for as wide text and left to the driver to convert.
    default: return Fetch::kText;
  }
}

bool IsIntegerSqlType(SQLSMALLINT t) {
  return t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_TINYINT || t == SQL_BIGINT;
}

// Result columns of at most this many characters (texts) or bytes
// (binary) are bound to buffers and fetched a block of rows at a time;
// longer, unbounded and long types are read with SQLGetData. A bound value
// that did not fit is read again whole with SQLGetData, so no value is
// ever cut short.
constexpr SQLULEN kBoundTextChars = 1024;
constexpr SQLULEN kBoundBinaryBytes = 4096;
// Bounds the buffers too: a text column of 1024 characters takes (2 * 1024 + 1) * 2 = 4098 bytes a
// row, so 64 rows need 262272 bytes.
constexpr SQLULEN kBlockRows = 64;

using CellKind = BufferedRecordset::Cell;

double TimestampToDate(const SQL_TIMESTAMP_STRUCT& ts) {
  DateParts p;
  p.year = ts.year;
  p.month = ts.month;
  p.day = ts.day;
  p.hour = ts.hour;
  p.minute = ts.minute;
  p.second = ts.second;
  // The ODBC fraction is in nanoseconds already, so it is passed on unscaled.
  p.nanos = ts.fraction;
  return OleDateFromParts(p);
}

// Gives the fraction of a day with no day part: 18:00:00 is 64800 / 86400 = 0.75.
double TimeToDate(const SQL_TIME_STRUCT& t) { return (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0; }

struct Column {
  Fetch fetch;
  SQLSMALLINT c_type = SQL_C_WCHAR;
  size_t width = 0;  // bound bytes per row; 0: read with SQLGetData
  // Values of consecutive rows lie width bytes apart, so row r starts at r * width. Both vectors
  // stay empty when the column is read with SQLGetData.
  std::vector<char> buffer;
  std::vector<SQLLEN> indicators;
};

// This mapping, FixedWidth and the copies in FixedCell must agree for each fixed kind: the driver
// writes the C type named here, and FixedCell reads back exactly that structure.
SQLSMALLINT CTypeOf(Fetch f) {
  switch (f) {
    case Fetch::kInt32: return SQL_C_SLONG;
    case Fetch::kInt64: return SQL_C_SBIGINT;
    case Fetch::kDouble: return SQL_C_DOUBLE;
    case Fetch::kFloat: return SQL_C_FLOAT;
    case Fetch::kBool: return SQL_C_BIT;
    case Fetch::kTimestamp: return SQL_C_TYPE_TIMESTAMP;
    case Fetch::kTime: return SQL_C_TYPE_TIME;
    case Fetch::kBinary: return SQL_C_BINARY;
    case Fetch::kText:
    default: return SQL_C_WCHAR;
  }
}

size_t FixedWidth(Fetch f) {
  switch (f) {
    case Fetch::kInt32: return sizeof(SQLINTEGER);
    case Fetch::kInt64: return sizeof(SQLBIGINT);
    case Fetch::kDouble: return sizeof(SQLDOUBLE);
    case Fetch::kFloat: return sizeof(SQLREAL);
    case Fetch::kBool: return sizeof(SQLCHAR);
    case Fetch::kTimestamp: return sizeof(SQL_TIMESTAMP_STRUCT);
    case Fetch::kTime: return sizeof(SQL_TIME_STRUCT);
    // Texts and byte strings have no width of their own; Read derives one from the column's size
    // or leaves 0.
    default: return 0;
  }
}

// Columns of these types are kept out of binding whatever size they report.
bool IsLongSqlType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}

// Reads one result into a BufferedRecordset: Read describes the columns, picks a way of fetching
// and fills the rows. A reader serves a single Read, since its column list and memory count are
// not reset. It borrows the statement, which must outlive it.
class ResultReader {
 public:
  // `reads_bound`: the driver reads a bound column of a block's row again
  // with SQLGetData (SQL_GD_BLOCK and SQL_GD_BOUND).
  ResultReader(const Statement& st, bool reads_bound) : st_(st), reads_bound_(reads_bound) {}
  ~ResultReader() {
    // The handle is reused for later statements, so nothing may stay bound to this reader. Its
    // column buffers are still alive while this body runs; if the binding stayed, a later fetch
    // would write into freed memory.
    if (!bound_) return;
    SQLFreeStmt(st_.get(), SQL_UNBIND);
    SQLSetStmtAttr(st_.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    SQLSetStmtAttr(st_.get(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st_.get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  }
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  std::shared_ptr<Recordset> Read(int32_t max_rows) {
    SQLSMALLINT count = 0;
    st_.Check(SQLNumResultCols(st_.get(), &count), "cannot read the result columns");
    std::vector<RecordsetField> fields;
    bool bindable = true;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLSMALLINT sql_type = 0;
      SQLULEN size = 0;
      fields.push_back(Describe(i, &sql_type, &size));
      Column c;
      c.fetch = FetchOf(fields.back().type);
      c.c_type = CTypeOf(c.fetch);
      c.width = FixedWidth(c.fetch);
      // Variable-width columns are bound only when a value that did not fit can be read again. A
      // text column of size 20 gets (2 * 20 + 1) * 2 = 82 bytes a row.
      if (c.width == 0 && !IsLongSqlType(sql_type) && reads_bound_) {
        if (c.fetch == Fetch::kBinary && size > 0 && size <= kBoundBinaryBytes) c.width = size;
        // A character may take two UTF-16 units; one more for the terminator.
        if (c.fetch == Fetch::kText && size > 0 && size <= kBoundTextChars) c.width = (2 * size + 1) * sizeof(SQLWCHAR);
      }
      // A single column without a width sends the whole result through ReadRows; the two ways are
      // not mixed within one result.
      bindable = bindable && c.width > 0;
      columns_.push_back(std::move(c));
    }
    auto rs = std::make_shared<BufferedRecordset>(std::move(fields));
    // One row at most (an identity read, a first row): binding would cost
    // more calls than it saves.
    if (bindable && !columns_.empty() && max_rows != 1) {
      ReadBlocks(rs.get(), max_rows);
    } else {
      ReadRows(rs.get(), max_rows);
    }
    return rs;
  }

 private:
  RecordsetField Describe(SQLUSMALLINT i, SQLSMALLINT* data_type, SQLULEN* size) {
    SQLWCHAR name[512];
    SQLSMALLINT name_length = 0, digits = 0, nullable = 0;
    st_.Check(SQLDescribeColW(st_.get(), i, name, 512, &name_length, data_type, size, &digits, &nullable),
              "cannot describe a result column");
    // The reported length is that of the full name, even when the name was cut to fit, so it is
    // limited to what the buffer holds.
    if (name_length > 511) name_length = 511;
    bool is_unsigned = false;
    if (IsIntegerSqlType(*data_type)) {
      // Preset to signed, so a driver that cannot answer leaves the column with its signed type.
      SQLLEN flag = SQL_FALSE;
      if (SQL_SUCCEEDED(SQLColAttributeW(st_.get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &flag)))
        is_unsigned = flag == SQL_TRUE;
    }
    RecordsetField f;
    f.name = Utf16ToGbk(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(name_length));
    f.type = OdbcLink::AdoTypeOfSqlType(*data_type, is_unsigned);
    return f;
  }

  void Charge(int64_t bytes) {
    // The count only grows, so the limit covers the whole result and not one row. Texts are
    // charged before they are appended, and each row adds the size of its fields as variants,
    // independent of the compact records they are stored in.
    used_ += bytes;
    if (used_ > kResultMemoryLimit) {
      // 查询结果超过内存上限（256 MiB）
      throw EngineAdoError("HY001",
                           "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xB3\xAC\xB9\xFD\xC4\xDA\xB4\xE6\xC9\xCF\xCF\xDE"
                           "\xA3\xA8" "256 MiB" "\xA3\xA9");
    }
  }

  // Row by row, every field with SQLGetData.
  void ReadRows(BufferedRecordset* rs, int32_t max_rows) {
    int64_t rows = 0;
    for (;;) {
      // Tested before fetching, so the driver is not asked for a row beyond the limit.
      if (max_rows > 0 && rows >= max_rows) break;
      SQLRETURN rc = SQLFetch(st_.get());
      if (rc == SQL_NO_DATA) break;
      st_.Check(rc, "cannot fetch a row");
      // Fields are read from left to right because drivers may refuse SQLGetData for a column
      // before the last one read.
      for (size_t c = 0; c < columns_.size(); ++c) ReadCell(static_cast<SQLUSMALLINT>(c + 1), columns_[c], rs);
      Charge(static_cast<int64_t>(sizeof(AdoVariant) * columns_.size()));
      rs->EndRow();
      ++rows;
    }
  }

  // A block of rows per fetch into the bound buffers.
  void ReadBlocks(BufferedRecordset* rs, int32_t max_rows) {
    // A limit below 64 shrinks the block: 10 rows are fetched as one block of 10. A limit of 100
    // takes two blocks of 64, and 36 rows of the second are used.
    const SQLULEN block = max_rows > 0 && static_cast<SQLULEN>(max_rows) < kBlockRows ? static_cast<SQLULEN>(max_rows)
                                                                                       : kBlockRows;
    // Set before the first attribute changes, so the destructor also undoes a setup that fails
    // halfway.
    bound_ = true;
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(block);
    st_.Check(SQLSetStmtAttr(st_.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0),
              "cannot set the row array size");
    st_.Check(SQLSetStmtAttr(st_.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "cannot set the rows fetched");
    st_.Check(SQLSetStmtAttr(st_.get(), SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), "cannot set the row status");
    for (size_t c = 0; c < columns_.size(); ++c) {
      Column& col = columns_[c];
      // Both vectors get their final size before binding. The driver keeps their addresses for all
      // later fetches, so resizing them afterwards would leave it writing to freed memory.
      col.buffer.resize(col.width * block);
      col.indicators.resize(block);
      st_.Check(SQLBindCol(st_.get(), static_cast<SQLUSMALLINT>(c + 1), col.c_type, col.buffer.data(),
                           static_cast<SQLLEN>(col.width), col.indicators.data()),
                "cannot bind a result column");
    }
    int64_t rows = 0;
    for (;;) {
      if (max_rows > 0 && rows >= max_rows) break;
      fetched = 0;
      SQLRETURN rc = SQLFetch(st_.get());
      if (rc == SQL_NO_DATA) break;
      st_.Check(rc, "cannot fetch a row");
      for (SQLULEN r = 0; r < fetched; ++r) {
        // The last block may hold more rows than the limit still allows; the surplus is ignored.
        if (max_rows > 0 && rows >= max_rows) break;
        // A block fetch can succeed as a whole while one of its rows failed, so the status of each
        // row is looked at before its buffers are used.
        if (status[r] == SQL_ROW_ERROR) throw DiagError(SQL_HANDLE_STMT, st_.get(), "cannot fetch a row");
        for (size_t c = 0; c < columns_.size(); ++c) BoundCell(r, static_cast<SQLUSMALLINT>(c + 1), columns_[c], rs);
        Charge(static_cast<int64_t>(sizeof(AdoVariant) * columns_.size()));
        rs->EndRow();
        ++rows;
      }
    }
  }

  // Row r's value of a bound column.
  void BoundCell(SQLULEN r, SQLUSMALLINT i, const Column& col, BufferedRecordset* rs) {
    const SQLLEN indicator = col.indicators[r];
    if (indicator == SQL_NULL_DATA) return rs->AddNull();
    const char* data = col.buffer.data() + r * col.width;
    switch (col.fetch) {
      case Fetch::kText:
      case Fetch::kBinary: {
        // The terminator is written into the same slot but is not data: a text width of 82 leaves
        // room for 80 bytes, or 40 units.
        const size_t room = col.width - (col.fetch == Fetch::kText ? sizeof(SQLWCHAR) : 0);
        // SQL_NO_TOTAL is negative and has to be tested before the cast to an unsigned size. For a
        // value that was cut, the cursor is placed on row r + 1, as ODBC counts from 1 within the
        // block, so that SQLGetData reads this row. Nothing has been added to the recordset yet,
        // which lets ReadCell add the one cell.
        if (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room) {
          // Cut short: read whole.
          st_.Check(SQLSetPos(st_.get(), static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                    "cannot read a field");
          return ReadCell(i, col, rs);
        }
        size_t n = static_cast<size_t>(indicator);
        if (col.fetch == Fetch::kText) n -= n % sizeof(SQLWCHAR);
        Charge(static_cast<int64_t>(n));
        rs->BeginBytes(col.fetch == Fetch::kText ? CellKind::kText16 : CellKind::kBytes);
        rs->AppendToLast(data, n);
        return;
      }
      default:
        return FixedCell(col.fetch, data, rs);
    }
  }

  // A fixed-width value as the driver wrote it.
  static void FixedCell(Fetch fetch, const void* data, BufferedRecordset* rs) {
    // The source is a plain char buffer, so each value is copied out with memcpy instead of being
    // read through a cast pointer.
    switch (fetch) {
      case Fetch::kInt32: {
        SQLINTEGER v;
        std::memcpy(&v, data, sizeof v);
        return rs->AddInteger(CellKind::kInt, v);
      }
      case Fetch::kInt64: {
        SQLBIGINT v;
        std::memcpy(&v, data, sizeof v);
        return rs->AddInteger(CellKind::kLong, v);
      }
      case Fetch::kDouble: {
        SQLDOUBLE v;
        std::memcpy(&v, data, sizeof v);
        return rs->AddReal(CellKind::kDouble, v);
      }
      case Fetch::kFloat: {
        SQLREAL v;
        std::memcpy(&v, data, sizeof v);
        return rs->AddReal(CellKind::kFloat, v);
      }
      case Fetch::kBool: {
        SQLCHAR v;
        std::memcpy(&v, data, sizeof v);
        return rs->AddInteger(CellKind::kBool, v != 0);
      }
      case Fetch::kTimestamp: {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, data, sizeof ts);
        return rs->AddReal(CellKind::kDate, TimestampToDate(ts));
      }
      case Fetch::kTime: {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, data, sizeof t);
        return rs->AddReal(CellKind::kDate, TimeToDate(t));
      }
      default:
        return rs->AddNull();
    }
  }

  // The field of the current row with SQLGetData.
  void ReadCell(SQLUSMALLINT i, const Column& col, BufferedRecordset* rs) {
    if (col.fetch == Fetch::kText || col.fetch == Fetch::kBinary) {
      // Whether the value is NULL is known only after the first piece is asked for. The cell is
      // therefore begun empty and turned back into a NULL cell when Long reports one, which keeps
      // one cell per field either way.
      rs->BeginBytes(col.fetch == Fetch::kText ? CellKind::kText16 : CellKind::kBytes);
      if (!Long(i, col.c_type, rs)) rs->NullLast();
      return;
    }
    // The timestamp structure is the largest of the fixed-width types, so one aligned buffer
    // serves them all.
    alignas(8) char data[sizeof(SQL_TIMESTAMP_STRUCT)];
    SQLLEN indicator = 0;
    st_.Check(SQLGetData(st_.get(), i, col.c_type, data, static_cast<SQLLEN>(FixedWidth(col.fetch)), &indicator),
              "cannot read a field");
    if (indicator == SQL_NULL_DATA) return rs->AddNull();
    FixedCell(col.fetch, data, rs);
  }

  // A long value read in pieces onto the last cell; false for NULL.
  bool Long(SQLUSMALLINT i, SQLSMALLINT c_type, BufferedRecordset* rs) {
    // Each wide piece ends with a terminator inside the buffer, so 8192 bytes carry at most 8190
    // bytes of text. Byte strings have none and use the whole buffer.
    const size_t terminator = c_type == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
    char buffer[8192];
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(st_.get(), i, c_type, buffer, sizeof buffer, &indicator);
      // The previous piece was the end of the value, so what has been appended is complete and not
      // NULL.
      if (rc == SQL_NO_DATA) return true;
      st_.Check(rc, "cannot read a field");
      if (indicator == SQL_NULL_DATA) return false;
      size_t got;
      // The indicator tells what was left before this call, not what was delivered. For a text of
      // 10000 bytes the first call reports 10000, of which 8190 are taken; the second reports 1810
      // and ends the loop. The unknown total is tested first because it is negative.
      if (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > sizeof buffer - terminator) {
        got = sizeof buffer - terminator;
      } else {
        got = static_cast<size_t>(indicator);
      }
      if (c_type == SQL_C_WCHAR) got -= got % sizeof(SQLWCHAR);
      Charge(static_cast<int64_t>(got));
      rs->AppendToLast(buffer, got);
      // Success with information means the piece was cut and more follows; plain success marks the
      // last piece.
      if (rc == SQL_SUCCESS) return true;
    }
  }

  const Statement& st_;
  const bool reads_bound_;
  bool bound_ = false;
  std::vector<Column> columns_;
  int64_t used_ = 0;
};

// A connection-string value in braces, each '}' doubled.
std::string Braced(const std::string& text) {
  // For example "a}b" becomes "{a}}b}"; an undoubled brace would end the value early.
  std::string out = "{";
  for (char c : text) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

const char kNoLink[] = "\xCA\xFD\xBE\xDD\xBF\xE2\xC1\xAC\xBD\xD3\xCE\xB4\xB4\xF2\xBF\xAA";  // 数据库连接未打开

}  // namespace

// Prepared statements kept for their texts, most recently used first.
constexpr size_t kPreparedStatements = 16;

struct OdbcLink::Impl {
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // Kept apart from connected: after a loss the handles still exist and have to be released by
  // Free.
  bool lost = false;
  std::list<std::pair<std::string, std::unique_ptr<Statement>>> prepared;
  std::unique_ptr<Statement> idle;  // for texts sent as they are

  // The prepared statement of the text, taken out of the cache; null when
  // none is kept.
  std::unique_ptr<Statement> TakePrepared(const std::string& text) {
    // Needs an exact match of the text. Taking the statement out of the list gives the caller sole
    // ownership, so one whose execution throws is destroyed and not offered again.
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
      if (it->first == text) {
        std::unique_ptr<Statement> st = std::move(it->second);
        prepared.erase(it);
        return st;
      }
    }
    return nullptr;
  }
  void KeepPrepared(const std::string& text, std::unique_ptr<Statement> st) {
    // Resets first, so a kept statement holds neither an open cursor nor parameter addresses. The
    // seventeenth entry pushes out the last in the list, the one unused for longest.
    st->Reset();
    prepared.emplace_front(text, std::move(st));
    if (prepared.size() > kPreparedStatements) prepared.pop_back();
  }
  SQLUINTEGER default_isolation = 0;  // 0: the driver did not say
  // SQLGetData reads a bound column of a row in a block again.
  bool reads_bound = false;
  std::string dbms_name;
  // Set by BeginTrans when it raises the level, and read by EndOutermost to know that the old
  // level must be restored.
  bool isolation_changed = false;

  void Free() {
    // Statements go before the connection: SQLDisconnect frees the handles still allocated on it,
    // and the Statement destructors would then free them a second time.
    prepared.clear();
    idle.reset();
    if (dbc == SQL_NULL_HDBC) return;
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
    connected = false;
  }

  void RequireOpen() const {
    if (!connected) throw EngineAdoError("08003", kNoLink);
  }

  // Runs fn; an error of class 08 marks the link lost before it goes on.
  template <typename Fn>
  auto Guard(Fn fn) -> decltype(fn()) {
    // Calls may nest, as when BeginTrans uses Run for a savepoint. The error then passes here
    // twice, which merely sets the same flag again.
    try {
      return fn();
    } catch (const AdoError& e) {
      if (e.IsConnectionLost()) lost = true;
      throw;
    }
  }

  void SetAutocommit(bool on) {
    SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) throw DiagError(SQL_HANDLE_DBC, dbc, "cannot switch autocommit");
  }

  // Ends the outermost transaction and returns to autocommit at the
  // link's own isolation level. When the end fails, the transaction is
  // rolled back as far as the driver can, autocommit comes back and the
  // error goes on.
  void EndOutermost(SQLSMALLINT kind) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, kind);
    // The diagnostics are taken at once, because the next call on the same handle replaces them.
    // The error is thrown at the very end, after the connection has been brought back to its
    // normal state.
    AdoError error = SQL_SUCCEEDED(rc) ? AdoError("", "", "") : DiagError(SQL_HANDLE_DBC, dbc, "cannot end the transaction");
    // After a failed commit the transaction may still be open, and switching autocommit on would
    // commit it. The rollback therefore has to come first.
    if (!SQL_SUCCEEDED(rc) && kind != SQL_ROLLBACK) SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (isolation_changed) {
      // The isolation level cannot be changed inside a transaction, so this waits until the
      // transaction has ended.
      SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQLULEN{default_isolation}), 0);
      isolation_changed = false;
    }
    if (!SQL_SUCCEEDED(rc)) throw error;
  }
};

OdbcLink::OdbcLink() : impl_(new Impl) {}

OdbcLink::~OdbcLink() {
  if (impl_->connected && level_ > 0) {
    SQLEndTran(SQL_HANDLE_DBC, impl_->dbc, SQL_ROLLBACK);
  }
  impl_->Free();
}

// Signedness matters for the integer types alone: SQL_INTEGER gives 3, or 19 when unsigned. Dates,
// times and timestamps are listed under both their ODBC 2 and ODBC 3 codes, and an unknown type
// gives 0.
int32_t OdbcLink::AdoTypeOfSqlType(int t, bool is_unsigned) {
  switch (t) {
    case SQL_CHAR: return 129;
    case SQL_VARCHAR: return 200;
    case SQL_LONGVARCHAR: return 201;
    case SQL_WCHAR: return 130;
    case SQL_WVARCHAR: return 202;
    case SQL_WLONGVARCHAR: return 203;
    case SQL_DECIMAL: return 14;
    case SQL_NUMERIC: return 131;
    case SQL_SMALLINT: return is_unsigned ? 18 : 2;
    case SQL_INTEGER: return is_unsigned ? 19 : 3;
    case SQL_REAL: return 4;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 5;
    case SQL_BIT: return 11;
    case SQL_TINYINT: return is_unsigned ? 17 : 16;
    case SQL_BIGINT: return is_unsigned ? 21 : 20;
    case SQL_BINARY: return 128;
    case SQL_VARBINARY: return 204;
    case SQL_LONGVARBINARY: return 205;
    case SQL_TYPE_DATE:
    case SQL_DATE: return 133;
    case SQL_TYPE_TIME:
    case SQL_TIME: return 134;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return 135;
    case SQL_GUID: return 72;
    default: return 0;
  }
}

std::string OdbcLink::ConnectionText(const std::string& connection, const std::string& user,
                                     const std::string& password) {
  if (user.empty() && password.empty()) return connection;
  // Some drivers (psqlodbc) take braces off PWD only: a user name goes in
  // braces only when it could not stand without them.
  const bool plain_user = !user.empty() && user.find_first_of(";{}=") == std::string::npos && user.front() != ' ' &&
                          user.back() != ' ';
  // The credentials stand in front because ODBC uses the first occurrence of a repeated keyword,
  // so they win over any in the connection text. User "app", password "a}b" and "DSN=main" give
  // "UID=app;PWD={a}}b};DSN=main".
  return "UID=" + (plain_user || user.empty() ? user : Braced(user)) + ";PWD=" + Braced(password) + ";" + connection;
}

void OdbcLink::Open(const std::string& connection, const std::string& user, const std::string& password) {
  Close();
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV) throw EngineAdoError("HY000", "ODBC environment unavailable");
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &impl_->dbc))) {
    impl_->dbc = SQL_NULL_HDBC;
    throw DiagError(SQL_HANDLE_ENV, env, "cannot allocate a connection");
  }
  // The login time-out takes effect only when set before connecting.
  SQLSetConnectAttr(impl_->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{kLoginTimeoutSeconds}), 0);
  std::u16string text = ToWide(ConnectionText(connection, user, password));
  SQLWCHAR out[1024];
  SQLSMALLINT out_length = 0;
  // No prompting: a connection text that lacks something makes the call fail instead of opening a
  // dialog.
  SQLRETURN rc = SQLDriverConnectW(impl_->dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), out, 1024,
                                   &out_length, SQL_DRIVER_NOPROMPT);
  // The connection text holds the password: overwrite our copies.
  std::fill(text.begin(), text.end(), u'\0');
  std::memset(out, 0, sizeof out);
  if (!SQL_SUCCEEDED(rc)) {
    // Freeing the handle discards its diagnostics, so the error is built first.
    AdoError e = DiagError(SQL_HANDLE_DBC, impl_->dbc, "cannot connect");
    impl_->Free();
    throw e;
  }
  impl_->connected = true;
  impl_->lost = false;
  SQLUINTEGER extensions = 0;
  // Both abilities are needed to read a cut value again from the middle of a block. Without them
  // ResultReader does not bind text and binary columns.
  impl_->reads_bound =
      SQL_SUCCEEDED(SQLGetInfo(impl_->dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)) &&
      (extensions & (SQL_GD_BLOCK | SQL_GD_BOUND)) == (SQL_GD_BLOCK | SQL_GD_BOUND);
  SQLWCHAR dbms[128];
  SQLSMALLINT dbms_bytes = 0;
  impl_->dbms_name.clear();
  if (SQL_SUCCEEDED(SQLGetInfoW(impl_->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbms_bytes)) && dbms_bytes > 0) {
    // The driver gives this length in bytes: "PostgreSQL" reports 20, which is 10 units. The cap
    // keeps a name that was cut from being read past the buffer.
    const size_t units = std::min<size_t>(static_cast<size_t>(dbms_bytes) / sizeof(SQLWCHAR), 127);
    impl_->dbms_name = Utf16ToGbk(reinterpret_cast<const char16_t*>(dbms), units);
  }
  impl_->isolation_changed = false;
  SQLUINTEGER isolation = 0;
  if (SQL_SUCCEEDED(SQLGetConnectAttr(impl_->dbc, SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr))) {
    impl_->default_isolation = isolation;
  }
  level_ = 0;
}

std::string OdbcLink::DbmsName() const { return impl_->connected ? impl_->dbms_name : std::string(); }

bool OdbcLink::IsOpen() {
  // A loss stays recorded until Close or a successful Open clears it, even if the driver would
  // later call the connection alive.
  if (!impl_->connected || impl_->lost) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  // A driver that cannot answer is taken to be connected; only a definite report of a dead
  // connection marks the link lost.
  if (SQL_SUCCEEDED(SQLGetConnectAttr(impl_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE) {
    impl_->lost = true;
    return false;
  }
  return true;
}

void OdbcLink::Close() {
  // SQLDisconnect refuses to close a connection with an open transaction, so that is ended first.
  // The result is ignored, since the handles are released in any case.
  if (impl_->connected && level_ > 0) SQLEndTran(SQL_HANDLE_DBC, impl_->dbc, SQL_ROLLBACK);
  level_ = 0;
  impl_->Free();
  impl_->lost = false;
}

LinkResult OdbcLink::Run(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                         int32_t max_rows) {
  impl_->RequireOpen();
  if (!params) return impl_->Guard([&] { return RunOnce(text, nullptr, want_rows, max_rows, nullptr); });
  return impl_->Guard([&] {
    std::unique_ptr<Statement> cached = impl_->TakePrepared(text);
    if (!cached) return RunOnce(text, params, want_rows, max_rows, nullptr);
    // Only a statement from the cache gets a second try. Its handle was moved into RunOnce and is
    // destroyed when that throws, so the retry starts with nothing kept; the same state from a
    // freshly prepared statement goes to the caller.
    try {
      return RunOnce(text, params, want_rows, max_rows, std::move(cached));
    } catch (const AdoError& e) {
      // A plan the server dropped or can no longer use (the table changed):
      // the statement is prepared afresh; it had not run.
      if (e.sqlstate() != "0A000" && e.sqlstate() != "26000") throw;
      return RunOnce(text, params, want_rows, max_rows, nullptr);
    }
  });
}

LinkResult OdbcLink::RunOnce(const std::string& text, const std::vector<AdoParameter>* params, bool want_rows,
                             int32_t max_rows, std::unique_ptr<Statement> prepared) {
  std::unique_ptr<Statement> st = std::move(prepared);
  // A text sent as it is runs on the link's idle statement handle: making
  // a handle costs some drivers more than the statement.
  if (!params && impl_->idle) st = std::move(impl_->idle);
  // With parameters, this tells whether the text still has to be prepared on the handle; a handle
  // from the cache already carries its plan.
  const bool fresh = !st;
  if (!st) st = std::make_unique<Statement>(impl_->dbc);
  // A statement kept for its text is capped by the reader alone: the
  // SQLite driver, asked for fewer rows once, resumes the old cursor on
  // the next execution instead of starting afresh.
  if (!params) {
    // Written on every direct run, because the idle handle remembers the value of the run before.
    // Zero lifts the limit again.
    SQLSetStmtAttr(st->get(), SQL_ATTR_MAX_ROWS,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(max_rows > 0 ? max_rows : 0)), 0);
  }
  SQLRETURN rc;
  std::vector<BoundValue> bound;
  if (params) {
    if (fresh) {
      std::u16string sql = ToWide(text);
      st->Check(SQLPrepareW(st->get(), W(sql), static_cast<SQLINTEGER>(sql.size())), "cannot prepare the statement");
    }
    // Sized once, before the first bind: growing the vector later would move the elements whose
    // addresses the driver already holds.
    bound.resize(params->size());
    for (size_t i = 0; i < params->size(); ++i) BindOne(*st, static_cast<SQLUSMALLINT>(i + 1), (*params)[i], &bound[i]);
    rc = SQLExecute(st->get());
  } else {
    std::u16string sql = ToWide(text);
    rc = SQLExecDirectW(st->get(), W(sql), static_cast<SQLINTEGER>(sql.size()));
  }
  // When this throws, the handle is destroyed with st and reaches neither the cache nor the idle
  // slot, so a failed statement is not reused.
  st->Check(rc, "cannot run the statement");
  LinkResult result;
  // SQL_NO_DATA from an execution means an update or delete that matched no row, which is reported
  // as 0 changed rows and not as unknown.
  if (rc != SQL_NO_DATA) {
    SQLLEN affected = -1;
    if (SQL_SUCCEEDED(SQLRowCount(st->get(), &affected))) result.affected = affected;
    SQLSMALLINT columns = 0;
    if (want_rows && SQL_SUCCEEDED(SQLNumResultCols(st->get(), &columns)) && columns > 0) {
      // The reader is a temporary and is gone at the end of this statement, so its buffers are
      // unbound before the handle is put back for reuse.
      result.rows = ResultReader(*st, impl_->reads_bound).Read(max_rows);
    }
  } else {
    result.affected = 0;
  }
  if (params) {
    impl_->KeepPrepared(text, std::move(st));
  } else {
    st->Reset();
    impl_->idle = std::move(st);
  }
  return result;
}

int32_t OdbcLink::BeginTrans(TxnIsolation isolation) {
  impl_->RequireOpen();
  return impl_->Guard([&] {
    if (level_ == 0) {
      // The level has to change before autocommit goes off, since it is fixed once a transaction
      // is open. Nothing is sent when the link already runs at that level.
      if (isolation == TxnIsolation::kSerializable && impl_->default_isolation != SQL_TXN_SERIALIZABLE) {
        SQLRETURN rc = SQLSetConnectAttr(impl_->dbc, SQL_ATTR_TXN_ISOLATION,
                                         reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_TXN_SERIALIZABLE}), 0);
        if (!SQL_SUCCEEDED(rc)) throw DiagError(SQL_HANDLE_DBC, impl_->dbc, "cannot set the isolation level");
        // Without a level reported by the driver there is none to go back to, so no restoring is
        // noted.
        impl_->isolation_changed = impl_->default_isolation != 0;
      }
      impl_->SetAutocommit(false);
    } else {
      // Savepoints are numbered by the level they are made at: going from level 1 to 2 creates
      // oryx_sp1, and ending level 2 names it again as level_ - 1.
      Run("SAVEPOINT oryx_sp" + std::to_string(level_), nullptr, false, 0);
    }
    // Counted only after the driver has accepted the step, so a failed begin leaves the level as
    // it was.
    return ++level_;
  });
}

void OdbcLink::CommitTrans() {
  impl_->RequireOpen();
  impl_->Guard([&] {
    if (level_ <= 0) throw EngineAdoError("25000", "no transaction is open");
    if (level_ == 1) {
      // Cleared before the call because EndOutermost ends the transaction one way or the other;
      // when it throws, no level may remain for a second attempt.
      level_ = 0;
      impl_->EndOutermost(SQL_COMMIT);
    } else {
      Run("RELEASE SAVEPOINT oryx_sp" + std::to_string(level_ - 1), nullptr, false, 0);
      // Lowered only once the release has worked; after a failure the level is still open and can
      // be rolled back.
      --level_;
    }
    return 0;
  });
}

void OdbcLink::RollbackTrans() {
  impl_->RequireOpen();
  impl_->Guard([&] {
    if (level_ <= 0) throw EngineAdoError("25000", "no transaction is open");
    if (level_ == 1) {
      level_ = 0;
      impl_->EndOutermost(SQL_ROLLBACK);
    } else {
      const std::string name = "oryx_sp" + std::to_string(level_ - 1);
      // The name is taken before the level drops. The level counts as ended even when one of the
      // two statements throws, so the next rollback reaches the enclosing level.
      --level_;
      Run("ROLLBACK TO SAVEPOINT " + name, nullptr, false, 0);
      // Rolling back to a savepoint undoes the work after it but keeps the savepoint itself; the
      // release removes it so that the name is free for the next inner level.
      Run("RELEASE SAVEPOINT " + name, nullptr, false, 0);
    }
    return 0;
  });
}

std::unique_ptr<DataLink> MakeOdbcLink() { return std::make_unique<OdbcLink>(); }

}  // namespace oryx
