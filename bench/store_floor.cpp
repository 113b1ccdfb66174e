// The floor under the store benchmark: replays the statements and parameters
// that the page sent during the benchmark, as recorded by it, straight on a
// fresh database of the project's own SQLCipher build with the host's
// pragmas. Nothing of the bridge or the page is in it, so whatever the page
// takes beyond this is bridge and page work.
//
// Input: one JSON object per line, {"phase": "setup" | "put", "sql", "params"}.
// The setup statements (schema, notebooks, tags) run untimed.
// Output: one JSON line, {"statements", "sqlSeconds", "hostSeconds",
// "sqlCpuSeconds", "hostCpuSeconds"}:
//   sqlSeconds   prepare, bind, step and finalize per statement, the fewest
//                a command can do (the host prepares every statement afresh);
//   hostSeconds  the same statements through the host's SQL execution, from
//                the arguments' JSON text to the answer's, as a command runs;
//   ...CpuSeconds the processor time of each (user and system), which other
//                work on a shared machine disturbs far less than the clock.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "storage/database.h"
#include "storage/sql_execute.h"

namespace {

using Clock = std::chrono::steady_clock;
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct Statement {
  std::string sql;
  std::vector<Value> params;
  std::string argsText;  // {"sql", "params"} as the page sends it
};

struct Recording {
  std::vector<Statement> setup;
  std::vector<Statement> put;
};

[[noreturn]] void die(const std::string& why) {
  std::cerr << "store_floor: " << why << "\n";
  std::exit(1);
}

Value valueOf(const nlohmann::json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_boolean()) return std::int64_t{v.get<bool>() ? 1 : 0};
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  die("a recorded parameter is neither null, a number nor text");
}

Recording read(const std::string& path) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  Recording out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    Statement s;
    s.sql = entry.at("sql").get<std::string>();
    for (const auto& p : entry.at("params")) s.params.push_back(valueOf(p));
    s.argsText = nlohmann::json{{"sql", entry.at("sql")}, {"params", entry.at("params")}}.dump();
    (entry.at("phase") == "put" ? out.put : out.setup).push_back(std::move(s));
  }
  return out;
}

void runRaw(sqlite3* db, const Statement& s) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, s.sql.data(), static_cast<int>(s.sql.size()), &raw, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(db) + (": " + s.sql));
  iw::SqliteStatement stmt(raw);
  if (!stmt) return;
  for (std::size_t i = 0; i < s.params.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) sqlite3_bind_null(stmt.get(), at);
          else if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(stmt.get(), at, v);
          else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt.get(), at, v);
          else sqlite3_bind_text64(stmt.get(), at, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
        },
        s.params[i]);
  }
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) die(sqlite3_errmsg(db) + (": " + s.sql));
}

void runHost(iw::Database& db, const Statement& s) {
  auto args = nlohmann::json::parse(s.argsText);
  auto rows = iw::executeSql(db, args.at("sql").get_ref<const std::string&>(), args.at("params"));
  if (!rows) die(rows.error() + ": " + s.sql);
  // The answer travels as JSON text.
  volatile auto size = rows->dump().size();
  (void)size;
}

std::shared_ptr<iw::Database> freshDatabase(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto opened = iw::openDatabase(dir / "inkwarden.db", std::string(64, 'a'));
  if (!opened) die("open: " + opened.error());
  return opened->database;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
  double seconds;
  double cpuSeconds;
};

template <class Run>
Timing timed(iw::Database& db, const Recording& r, Run run) {
  for (const auto& s : r.setup) run(db, s);
  const auto start = Clock::now();
  const double cpuStart = cpuSeconds();
  for (const auto& s : r.put) run(db, s);
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: iw_store_floor RECORDING.jsonl");
  const Recording recording = read(argv[1]);
  if (recording.put.empty()) die("the recording holds no timed statements");
  const auto dir = std::filesystem::temp_directory_path() / ("iw-store-floor-" + std::to_string(::getpid()));

  auto db = freshDatabase(dir);
  const Timing sql = timed(*db, recording, [](iw::Database& d, const Statement& s) {
    d.withConnection([&](sqlite3* c) { runRaw(c, s); });
  });
  db.reset();
  db = freshDatabase(dir);
  const Timing host = timed(*db, recording, runHost);
  db.reset();
  std::filesystem::remove_all(dir);

  std::cout << nlohmann::json{{"statements", recording.put.size()},
                              {"sqlSeconds", sql.seconds},
                              {"hostSeconds", host.seconds},
                              {"sqlCpuSeconds", sql.cpuSeconds},
                              {"hostCpuSeconds", host.cpuSeconds}}
                   .dump()
            << "\n";
  return 0;
}
