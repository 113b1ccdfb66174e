/*
 * Sends SQL through the db_execute and db_execute_batch commands and checks the JSON rows or the
 * exact error text that comes back. Many tests then query the store again, because an error alone
 * does not show whether something was written. The fixture boots a host in its own temporary
 * folder before the test body runs, so tables and changed connection limits do not carry over from
 * one test to the next. The last test skips the fixture to see the commands before boot.
 */
#include "storage/sql_execute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "storage/storage_test_host.h"

namespace iw {
namespace {

using json = Json;
using testing::StorageHost;
using testing::TempDir;

// The order of the members matters: h is built from dir's path and destroyed before dir, so the
// folder is removed only after the host is gone.
struct DbExecute : ::testing::Test {
  TempDir dir;
  StorageHost h{dir.path()};

  void SetUp() override { ASSERT_TRUE(h.named("boot").ok()); }

  // A failed call is recorded but does not end the test, and gives a null value. Null has size 0,
  // so callers that index into the result assert the size first.
  json rows(const std::string& sql, json params = json::array()) {
    auto r = h.sql(sql, std::move(params));
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error();
    return r.ok() ? r->json : json();
  }
  // Nothing of a call may outlive it: no unfinished statement, the connection
  // unlocked, no transaction the page did not open.
  void expectNothingLeftOpen() {
    // Needs a booted host, and must not be called between a test's own BEGIN and COMMIT, since
    // autocommit is off there. With a null second argument sqlite3_next_stmt gives the
    // connection's first live statement, so null means that none is left.
    auto idle = h.state.database.db->withConnection([](sqlite3* db) -> Result<bool> {
      return sqlite3_next_stmt(db, nullptr) == nullptr && sqlite3_get_autocommit(db) != 0;
    });
    ASSERT_TRUE(idle.ok());
    EXPECT_TRUE(*idle);
  }
};

TEST_F(DbExecute, BindsEachJsonValueAsItsSqliteType) {
  struct Case {
    json param;
    std::string type;
    json value;
  };
  // The large integers sit on both sides of the int64 limit. 9223372036854775807 still binds as an
  // integer, while 9223372036854775808, one more, has to become a double. The last string is given
  // its length, 8 bytes with two for ё, so that the NUL and the text after it are part of the
  // value.
  const Case cases[] = {
      {nullptr, "null", nullptr},
      {true, "integer", 1},
      {false, "integer", 0},
      {0, "integer", 0},
      {-42, "integer", -42},
      {json::parse("9223372036854775807"), "integer", json::parse("9223372036854775807")},
      {json::parse("-9223372036854775808"), "integer", json::parse("-9223372036854775808")},
      {json::parse("9223372036854775808"), "real", 9223372036854775808.0},
      {json::parse("18446744073709551615"), "real", 18446744073709551615.0},
      {1.5, "real", 1.5},
      {json::parse("1e300"), "real", 1e300},
      {"x", "text", "x"},
      {"", "text", ""},
      {std::string("ё \0 nul", 8), "text", std::string("ё \0 nul", 8)},
  };
  for (const auto& c : cases) {
    // ?1 appears twice but counts as one parameter, since SQLite reports the highest index used.
    // typeof shows the type that was bound, which the value alone would not: true comes back as
    // the integer 1.
    auto r = rows("SELECT typeof(?1) AS type, ?1 AS value", {c.param});
    ASSERT_EQ(r.size(), 1u) << c.param;
    EXPECT_EQ(r[0]["type"], c.type) << c.param.dump();
    EXPECT_EQ(r[0]["value"], c.value) << c.param.dump();
  }
}

TEST_F(DbExecute, MapsEachStoredValueToJson) {
  // Null is reached in two ways: SQLite itself turns 1.0/0 into NULL, whereas 9e999 is a real
  // infinity that columnValue replaces, as JSON has no such number. In the bad text, ff is one
  // ill-formed byte, 41 is A, and e2 82 is the start of a three-byte sequence cut short, so it
  // yields a single U+FFFD and not two.
  auto r = rows(
      "SELECT NULL AS n, 7 AS i, 9223372036854775807 AS big, 2.5 AS f, 1.0/0, 9e999 AS inf, -9e999 AS ninf, "
      "'ёлка' AS t, CAST(x'ff41e282' AS TEXT) AS bad");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (json{{"n", nullptr},
                        {"i", 7},
                        {"big", json::parse("9223372036854775807")},
                        {"f", 2.5},
                        {"1.0/0", nullptr},
                        {"inf", nullptr},
                        {"ninf", nullptr},
                        {"t", "ёлка"},
                        {"bad", "\xEF\xBF\xBD" "A\xEF\xBF\xBD"}}));
  // Comparing a JSON integer with a JSON float goes through double, where a rounded value could
  // still compare equal. The printed digits settle it.
  EXPECT_EQ(r[0]["big"].dump(), "9223372036854775807") << "exact, not through a double";
}

TEST_F(DbExecute, AnswersRowsInOrderNamedByColumnWithTheLaterOfTwoNamesWinning) {
  rows("CREATE TABLE t(a INTEGER, b TEXT)");
  // Inserted from 3 down to 1, so the ascending order expected below must come from ORDER BY and
  // not from insertion.
  for (int i = 3; i >= 1; --i) rows("INSERT INTO t VALUES (?1, ?2)", {i, "v" + std::to_string(i)});
  EXPECT_EQ(rows("SELECT a, b AS label FROM t ORDER BY a"),
            json::parse(R"([{"a":1,"label":"v1"},{"a":2,"label":"v2"},{"a":3,"label":"v3"}])"));
  EXPECT_EQ(rows("SELECT 1 AS x, 2 AS x"), json::parse(R"([{"x":2}])"));
  EXPECT_EQ(rows("SELECT a FROM t WHERE a > 5"), json::array());
  EXPECT_EQ(rows("PRAGMA user_version"), json::parse(R"([{"user_version":0}])"));
}

TEST_F(DbExecute, AnswersAnEmptyArrayForStatementsWithoutResults) {
  // The order is part of the test: the table must exist before the INSERT, and COMMIT needs the
  // BEGIN before it. The last two texts prepare to no statement at all, which run answers with the
  // same empty array.
  for (auto sql : {"CREATE TABLE t(x)", "INSERT INTO t VALUES (1)", "UPDATE t SET x = 2", "BEGIN IMMEDIATE",
                   "DELETE FROM t", "COMMIT", "PRAGMA user_version = 3", "", "  -- nothing to run"})
    EXPECT_EQ(rows(sql), json::array()) << sql;
  EXPECT_EQ(rows("PRAGMA user_version"), json::parse(R"([{"user_version":3}])"));
}

TEST_F(DbExecute, RunsExactlyOneStatement) {
  rows("CREATE TABLE t(x)");
  // In the refused cases with u and garbage the second part does not even prepare, since u does
  // not exist yet, and the error must still name the second statement as the cause.
  const std::pair<const char*, bool> cases[] = {
      {"SELECT 1; SELECT 2", false},
      {"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", false},
      {"CREATE TABLE u(x); INSERT INTO u VALUES (1)", false},
      {"SELECT 1; garbage", false},
      {"SELECT 1;", true},
      {"SELECT 1;   \n\t ", true},
      {"SELECT 1; -- a comment", true},
      {"SELECT 1; /* a comment */ ", true},
  };
  for (const auto& [sql, allowed] : cases) {
    auto r = h.sql(sql);
    if (allowed) {
      EXPECT_TRUE(r.ok()) << sql << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), "Multiple statements provided") << sql;
    }
    expectNothingLeftOpen();
  }
  // The tail is checked before the first statement is stepped, so neither INSERT took effect, and
  // u was not created either.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])")) << "the first statement did not run";
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name = 'u'"), json::array());
  // The length of 24 covers the text past the NUL; without it the string would end after SELECT 1
  // and the case would pass as a plain query.
  EXPECT_EQ(h.sql(std::string("SELECT 1\0; DELETE FROM t", 24)).error(), "SQL text contains a NUL character");
}

TEST_F(DbExecute, FailsWithItsTextAndLeavesNothingOpen) {
  rows("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  rows("INSERT INTO t VALUES (1, 'one')");
  struct Case {
    std::string sql;
    json params;
    std::string error;
  };
  // The failures come from different stages: converting the parameters, preparing, counting the
  // parameters, stepping, and reading a column. ?3 alone needs three values because SQLite counts
  // up to the highest index.
  const Case cases[] = {
      {"SELECT ?1", json::array({json::array({1})}), "unsupported parameter type"},
      {"SELECT ?1", json::array({json::object()}), "unsupported parameter type"},
      {"SELECT ?1, ?2", {1}, "wrong number of parameters: got 1, the statement needs 2"},
      {"SELECT 1", {1}, "wrong number of parameters: got 1, the statement needs 0"},
      {"SELECT ?3", {1, 2}, "wrong number of parameters: got 2, the statement needs 3"},
      {"SELEC 1", json::array(), "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", json::array(), "no such table: missing"},
      {"INSERT INTO t VALUES (1, 'again')", json::array(), "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (2, NULL)", json::array(), "NOT NULL constraint failed: t.v"},
      {"SELECT x'00' AS b", json::array(), "BLOB columns are not used by the store"},
      // Rows before the BLOB are not answered either.
      {"SELECT CASE WHEN value = 3 THEN x'00' ELSE value END AS v FROM json_each('[1,2,3,4]')", json::array(),
       "BLOB columns are not used by the store"},
  };
  for (const auto& c : cases) {
    auto r = h.sql(c.sql, c.params);
    ASSERT_FALSE(r.ok()) << c.sql;
    EXPECT_EQ(r.error(), c.error) << c.sql;
    expectNothingLeftOpen();
  }
  EXPECT_EQ(rows("SELECT id, v FROM t"), json::parse(R"([{"id":1,"v":"one"}])"));
  EXPECT_EQ(rows("PRAGMA integrity_check"), json::parse(R"([{"integrity_check":"ok"}])"));
}

TEST_F(DbExecute, RefusesOversizedInputWithoutHarmToTheStore) {
  rows("CREATE TABLE t(v TEXT)");
  auto limited = h.state.database.db->withConnection([](sqlite3* db) -> Result<void> {
    // These limits belong to the connection and make the oversized cases cheap: 1048576 bytes for
    // a value, 65536 for the SQL text, and ten parameters.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 10);
    return success();
  });
  ASSERT_TRUE(limited.ok());
  EXPECT_EQ(h.sql("INSERT INTO t VALUES (?1)", {std::string((1 << 20) + 1, 'x')}).error(), "string or blob too big");
  // The text is 65545 bytes, 9 over the limit. This message is SQLite's own, from prepare; run has
  // the same wording for texts beyond INT_MAX, which this does not reach.
  EXPECT_EQ(h.sql("SELECT '" + std::string(1 << 16, 'x') + "'").error(), "statement too long");
  EXPECT_EQ(h.sql("SELECT ?11", json::array()).error(), "variable number must be between ?1 and ?10");
  expectNothingLeftOpen();
  EXPECT_EQ(rows("INSERT INTO t VALUES (?1)", {"fits"}), json::array());
  EXPECT_EQ(rows("SELECT v FROM t"), json::parse(R"([{"v":"fits"}])"));
  EXPECT_EQ(rows("PRAGMA integrity_check"), json::parse(R"([{"integrity_check":"ok"}])"));
}

TEST_F(DbExecute, LeavesAFailedStatementsTransactionToThePage) {
  rows("CREATE TABLE t(id INTEGER PRIMARY KEY)");
  rows("BEGIN IMMEDIATE");
  rows("INSERT INTO t VALUES (1)");
  // A constraint failure undoes only its own statement and leaves the transaction open, so row 2
  // joins row 1 and both are committed.
  EXPECT_FALSE(h.sql("INSERT INTO t VALUES (1)").ok());
  rows("INSERT INTO t VALUES (2)");
  rows("COMMIT");
  EXPECT_EQ(rows("SELECT id FROM t ORDER BY id"), json::parse(R"([{"id":1},{"id":2}])"));
}

TEST_F(DbExecute, OffersFullTextSearchAndJsonFunctions) {
  // The tokenizer folds case beyond ASCII and strips diacritics, so creme finds Crème and вишней
  // finds ВИШНЕЙ.
  rows("CREATE VIRTUAL TABLE f USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')");
  rows("INSERT INTO f(rowid, body) VALUES (1, 'Crème brûlée recipe'), (2, 'Пирог с ВИШНЕЙ')");
  EXPECT_EQ(rows("SELECT rowid FROM f WHERE f MATCH 'creme brulee'"), json::parse(R"([{"rowid":1}])"));
  EXPECT_EQ(rows("SELECT rowid FROM f WHERE f MATCH 'вишней'"), json::parse(R"([{"rowid":2}])"));
  EXPECT_EQ(rows("SELECT snippet(f, 0, '[', ']', '…', 4) AS s, bm25(f) < 0 AS ranked FROM f WHERE f MATCH 'recipe'"),
            json::parse(R"([{"s":"Crème brûlée [recipe]","ranked":1}])"));
  EXPECT_EQ(rows("SELECT json_extract(?1, '$.a[1]') AS v", {R"({"a":[1,"two"]})"}), json::parse(R"([{"v":"two"}])"));
}

struct DbExecuteBatch : DbExecute {
  CommandResult batch(json statements) { return h.named("db_execute_batch", {{"statements", std::move(statements)}}); }
  static json statement(std::string sql, json params = json::array()) { return {{"sql", std::move(sql)}, {"params", std::move(params)}}; }
};

TEST_F(DbExecuteBatch, AnswersEachStatementsRowsInOrderAsSingleCallsWould) {
  // Later statements rely on earlier ones, as the inserts need the table. Statements without rows
  // still take a place in the answer, so positions match the batch.
  auto r = batch({statement("CREATE TABLE t(id INTEGER PRIMARY KEY, v)"), statement("INSERT INTO t VALUES (?1, ?2)", {1, "one"}),
                  statement("INSERT INTO t VALUES (?1, ?2)", {2, nullptr}), statement("SELECT id, v, 1.0/0 AS inf FROM t ORDER BY id"),
                  statement("SELECT 1 AS x; -- a comment after the statement")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json, json::parse(R"([[], [], [], [{"id":1,"v":"one","inf":null},{"id":2,"v":null,"inf":null}], [{"x":1}]])"));
  EXPECT_EQ(batch(json::array())->json, json::array());
  expectNothingLeftOpen();
}

TEST_F(DbExecuteBatch, StopsAtTheFirstFailureWithThatStatementsTextAndKeepsWhatRanBefore) {
  rows("CREATE TABLE t(id INTEGER PRIMARY KEY)");
  struct Case {
    json failing;
    std::string error;
  };
  // Only the shape of a statement is checked up front. Parameter types are converted when a
  // statement's turn comes, so even the unsupported type leaves the earlier INSERT done.
  const Case cases[] = {
      {statement("INSERT INTO t VALUES (1)"), "UNIQUE constraint failed: t.id"},
      {statement("SELECT ?1", {json::object()}), "unsupported parameter type"},
      {statement("SELECT ?1, ?2", {1}), "wrong number of parameters: got 1, the statement needs 2"},
      {statement("SELECT 1; SELECT 2"), "Multiple statements provided"},
      {statement("SELECT x'00' AS b"), "BLOB columns are not used by the store"},
  };
  int next = 10;
  for (const auto& c : cases) {
    rows("DELETE FROM t");
    rows("INSERT INTO t VALUES (1)");
    // Runs from 10 to 14, above the existing row 1, which fixes the expected order. Row 99 would
    // appear only if the batch went on after the failure.
    const int before = next++;
    auto r = batch({statement("INSERT INTO t VALUES (?1)", {before}), c.failing, statement("INSERT INTO t VALUES (99)")});
    ASSERT_FALSE(r.ok()) << c.failing;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(rows("SELECT id FROM t ORDER BY id"), json::parse("[{\"id\":1},{\"id\":" + std::to_string(before) + "}]"));
    expectNothingLeftOpen();
  }
}

TEST_F(DbExecuteBatch, RefusesAMalformedStatementBeforeRunningAny) {
  rows("CREATE TABLE t(id INTEGER)");
  // In turn: not an object, params absent, sql not a string, params not an array. The good INSERT
  // ahead of each makes the error say statement 2 and would leave a row if anything ran early.
  for (json bad : {json("SELECT 1"), json{{"sql", "SELECT 1"}}, json{{"sql", 1}, {"params", json::array()}},
                   json{{"sql", "SELECT 1"}, {"params", json::object()}}}) {
    auto r = batch({statement("INSERT INTO t VALUES (1)"), bad});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "statement 2 of the batch must be an object {sql: string, params: array}");
  }
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
  EXPECT_EQ(h.named("db_execute_batch", {{"statements", "SELECT 1"}}).error(),
            "command db_execute_batch: argument statements must be an array");
}

TEST_F(DbExecuteBatch, LetsNoOtherCallInBetweenItsStatements) {
  rows("CREATE TABLE t(n INTEGER)");
  json statements = json::array();
  // Each INSERT stores the number of rows before it. With five -1 rows already present, the batch
  // stores 5, 6, 7 and so on; a foreign row in between would make a jump of two.
  for (int i = 0; i < 200; ++i) statements.push_back(statement("INSERT INTO t SELECT count(*) FROM t"));
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) (void)h.sql("INSERT INTO t VALUES (-1)");
  });
  ASSERT_TRUE(rows("BEGIN IMMEDIATE").is_array());
  auto r = batch(statements);
  // The thread must be stopped and joined before the assertion below, which returns from the test
  // on failure; destroying a joinable thread ends the process.
  stop = true;
  other.join();
  ASSERT_TRUE(r.ok()) << r.error();
  // Within the batch each row counts exactly the rows before it: no -1 row
  // of the other thread landed between two of its statements.
  auto counted = rows("SELECT n FROM t WHERE n >= 0 ORDER BY rowid");
  for (std::size_t i = 1; i < counted.size(); ++i) EXPECT_EQ(counted[i]["n"], counted[i - 1]["n"].get<int>() + 1);
  rows("COMMIT");
}

TEST(DbExecuteBeforeBoot, FailsAsNotOpenAfterCheckingTheParameters) {
  TempDir dir;
  StorageHost h(dir.path());
  EXPECT_EQ(h.sql("SELECT 1").error(), "database is not open");
  // Parameters are converted before the slot is looked at, so their error wins over the missing
  // database.
  EXPECT_EQ(h.sql("SELECT ?1", {json::array()}).error(), "unsupported parameter type");
  EXPECT_EQ(h.named("db_execute_batch", {{"statements", json::array()}}).error(), "database is not open");
}

}  // namespace
}  // namespace iw
