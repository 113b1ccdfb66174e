#pragma once
// One SQL statement from the page, run on the shared connection and answered
// as JSON rows.
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/app_state.h"
#include "app/command.h"
#include "common/result.h"
#include "storage/database.h"

namespace iw {

// Binds params (a JSON array) to ?1, ?2, … and answers an array with one
// object per result row, its members in column order. Exactly one statement; the page manages schema and
// transactions itself, so nothing is run besides sql.
Result<Json> executeSql(Database& db, std::string_view sql, const nlohmann::json& params);

// The same on the connection in the slot: "database is not open" when empty.
Result<Json> executeSql(DatabaseSlot& slot, std::string_view sql, const nlohmann::json& params);

// Several statements on one turn of the connection, in order: statements is
// an array of {sql, params}, each run exactly as executeSql runs one. Answers
// one row array per statement; the first failure stops the batch with that
// statement's error, leaving the statements before it done (the page's
// transaction decides what becomes of them).
Result<Json> executeSqlBatch(DatabaseSlot& slot, const nlohmann::json& statements);

}  // namespace iw
