#include "storage/sql_execute.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "storage/utf8.h"

namespace iw {
namespace {

using Parameter = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

Result<std::vector<Parameter>> convertParameters(const nlohmann::json& params) {
  std::vector<Parameter> out;
  out.reserve(params.size());
  for (const auto& value : params) {
    switch (value.type()) {
      case nlohmann::json::value_t::null: out.emplace_back(nullptr); break;
      case nlohmann::json::value_t::boolean: out.emplace_back(std::int64_t{value.get<bool>() ? 1 : 0}); break;
      case nlohmann::json::value_t::number_integer: out.emplace_back(value.get<std::int64_t>()); break;
      case nlohmann::json::value_t::number_unsigned: {
        auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX))
          out.emplace_back(static_cast<std::int64_t>(n));
        else
          out.emplace_back(static_cast<double>(n));
        break;
      }
      case nlohmann::json::value_t::number_float: out.emplace_back(value.get<double>()); break;
      case nlohmann::json::value_t::string: out.emplace_back(std::string_view(value.get_ref<const std::string&>())); break;
      default: return fail("unsupported parameter type");
    }
  }
  return out;
}

std::string lastError(sqlite3* db) { return sqlite3_errmsg(db); }

Result<void> bindAll(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Parameter>& params) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (static_cast<std::size_t>(expected) != params.size())
    return fail("wrong number of parameters: got " + std::to_string(params.size()) + ", the statement needs " +
                std::to_string(expected));
  for (int i = 0; i < expected; ++i) {
    const int position = i + 1;
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt, position);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt, position, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt, position, v);
          // The JSON arguments outlive the statement, so SQLite need not copy.
          else return sqlite3_bind_text64(stmt, position, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
        },
        params[static_cast<std::size_t>(i)]);
    if (rc != SQLITE_OK) return fail(lastError(db));
  }
  return success();
}

Result<Json> columnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return Json(nullptr);
    case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, column);
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      return Json(toValidUtf8(std::string_view(text ? text : "", text ? size : 0)));
    }
    default: return fail("BLOB columns are not used by the store");
  }
}

// A second statement in the text is refused; whitespace and comments after
// the first are not statements and are fine.
Result<void> refuseTrailingStatement(sqlite3* db, const char* tail, const char* end) {
  if (tail >= end) return success();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, nullptr);
  SqliteStatement next(raw);
  // Text that does not even prepare is still more than whitespace and
  // comments; naming the second statement as the cause beats an error such as
  // "no such table" for a table the first statement would have created.
  if (rc != SQLITE_OK || next) return fail("Multiple statements provided");
  return success();
}

Result<Json> run(sqlite3* db, std::string_view sql, const std::vector<Parameter>& params) {
  // SQLite reads the text only up to a NUL, so whatever follows one would be
  // silently dropped rather than checked.
  if (sql.find('\0') != std::string_view::npos) return fail("SQL text contains a NUL character");
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail("statement too long");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  SqliteStatement stmt(raw);
  if (rc != SQLITE_OK) return fail(lastError(db));
  if (auto single = refuseTrailingStatement(db, tail, sql.data() + sql.size()); !single)
    return std::move(single).takeError();
  auto rows = Json::array();
  // Only whitespace or comments: there is nothing to run.
  if (!stmt) return rows;
  if (auto bound = bindAll(db, stmt.get(), params); !bound) return std::move(bound).takeError();

  const int columns = sqlite3_column_count(stmt.get());
  if (columns == 0) {
    rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) return fail("Execute returned results");
    if (rc != SQLITE_DONE) return fail(lastError(db));
    return rows;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt.get(), c);
    if (!name) return fail("out of memory");
    names.push_back(toValidUtf8(name));
  }
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    auto row = Json::object();
    // Columns that share a name: the later one wins.
    for (int c = 0; c < columns; ++c) {
      auto value = columnValue(stmt.get(), c);
      if (!value) return std::move(value).takeError();
      row[names[static_cast<std::size_t>(c)]] = std::move(*value);
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return fail(lastError(db));
  return rows;
}

// Each element must be {sql: string, params: array}; checked for the whole
// batch before anything runs, as the shell checks a command's arguments.
Result<void> checkBatch(const nlohmann::json& statements) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto& s = statements[i];
    const auto sql = s.is_object() ? s.find("sql") : s.end();
    const auto params = s.is_object() ? s.find("params") : s.end();
    if (!s.is_object() || sql == s.end() || !sql->is_string() || params == s.end() || !params->is_array())
      return fail("statement " + std::to_string(i + 1) + " of the batch must be an object {sql: string, params: array}");
  }
  return success();
}

}  // namespace

Result<Json> executeSqlBatch(DatabaseSlot& slot, const nlohmann::json& statements) {
  if (!statements.is_array()) return fail("statements must be an array");
  if (auto checked = checkBatch(statements); !checked) return std::move(checked).takeError();
  std::shared_ptr<Database> db;
  {
    std::lock_guard lock(slot.mutex);
    db = slot.db;
  }
  if (!db) return fail("database is not open");
  // One turn on the connection for the whole batch: no other call's
  // statement can fall between two of its statements.
  return db->withConnection([&](sqlite3* connection) -> Result<Json> {
    auto answers = Json::array();
    for (const auto& statement : statements) {
      auto converted = convertParameters(statement["params"]);
      if (!converted) return std::move(converted).takeError();
      auto rows = run(connection, statement["sql"].get_ref<const std::string&>(), *converted);
      if (!rows) return std::move(rows).takeError();
      answers.push_back(std::move(*rows));
    }
    return answers;
  });
}

Result<Json> executeSql(Database& db, std::string_view sql, const nlohmann::json& params) {
  auto converted = convertParameters(params);
  if (!converted) return std::move(converted).takeError();
  return db.withConnection([&](sqlite3* connection) { return run(connection, sql, *converted); });
}

Result<Json> executeSql(DatabaseSlot& slot, std::string_view sql, const nlohmann::json& params) {
  auto converted = convertParameters(params);
  if (!converted) return std::move(converted).takeError();
  std::shared_ptr<Database> db;
  {
    // Held for the copy only: a long statement must not block boot or reset.
    std::lock_guard lock(slot.mutex);
    db = slot.db;
  }
  if (!db) return fail("database is not open");
  return db->withConnection([&](sqlite3* connection) { return run(connection, sql, *converted); });
}

}  // namespace iw
