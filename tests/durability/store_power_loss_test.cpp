// The page's real store traffic (recorded from the notes repository: puts with
// the full-text index and tags, revisions, the trash, attachments, restarts,
// migrations, a wipe) replayed through the command layer on a database whose
// every write and sync is recorded. Then a power loss is struck at every sync
// of a short run and at random moments of a long one, in several ways; each
// time the files must open with their key, pass the integrity checks, hold
// every transaction that was acknowledged, and every acknowledged blob whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "app/command_handlers.h"
#include "app/data_directory.h"
#include "power_loss.h"
#include "recording_file_calls.h"
#include "recording_vfs.h"
#include "storage/blob_store.h"
#include "storage/database.h"
#include "storage/storage_test_host.h"

namespace iw::durability {
namespace {

namespace fs = std::filesystem;
using testing::StorageHost;
using testing::TempDir;

constexpr std::string_view kKey = "6f1c2b9a0d3e4f5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2";
// The long run is sampled: CI keeps to this many crash points, the benchmark
// command asks for more through IW_POWER_LOSS_SAMPLES.
constexpr int kDefaultSamples = 120;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

Json loadTrace(const std::string& kind) {
  const char* folder = std::getenv("IW_STORE_TRACE_DIR");
  if (!folder || !*folder)
    throw std::runtime_error("IW_STORE_TRACE_DIR is not set: CTest records the traces first; by hand, run "
                             "IW_STORE_TRACE_DIR=<folder> npx vitest run --config tests/durability/vitest.trace.config.ts");
  std::ifstream in(fs::path(folder) / ("store-" + kind + ".json"));
  if (!in) throw std::runtime_error(std::string("no store trace in ") + folder);
  return Json::parse(in).at("entries");
}

std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Runs sql and answers each row as one text: every value with its type.
std::vector<std::string> rowsOf(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  SqliteStatement stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      const int type = sqlite3_column_type(stmt.get(), i);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
      row += static_cast<char>('0' + type);
      if (text) row.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i)));
      row += '\x1f';
    }
    out.push_back(std::move(row));
  }
  return out;
}

// The first column of each row, as text.
std::vector<std::string> textsOf(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& row : rowsOf(db, sql)) out.push_back(row.substr(1, row.size() - 2));
  return out;
}

// Everything the page can read back: the schema, the version and every row
// of every table, the full-text index's rows included (its inner tables are
// left out: how the index lays itself out is not the page's data).
std::uint64_t contentDigest(sqlite3* db) {
  std::uint64_t h = fnv1a(textsOf(db, "PRAGMA user_version").at(0));
  for (const auto& row : rowsOf(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY type, name")) h = fnv1a(row, h);
  const auto tables = textsOf(db, "SELECT CASE WHEN wr THEN '' ELSE 'rowid, ' END || '* FROM \"' || name || '\"' "
                                  "FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'virtual') "
                                  "AND name NOT IN ('sqlite_schema', 'sqlite_temp_schema') ORDER BY name");
  for (const auto& table : tables) {
    auto rows = rowsOf(db, "SELECT " + table);
    std::sort(rows.begin(), rows.end());
    h = fnv1a(table, h);
    for (const auto& row : rows) h = fnv1a(row, h);
  }
  return h;
}

std::shared_ptr<Database> connectionOf(AppState& state) {
  std::lock_guard lock(state.database.mutex);
  return state.database.db;
}

void closeConnection(AppState& state) {
  std::lock_guard lock(state.database.mutex);
  state.database.db.reset();
}

// One step of the trace through the command layer, answered as it was answered
// to the page.
void replay(StorageHost& h, const Json& entry, std::size_t index) {
  const std::string where = "trace step " + std::to_string(index) + ": " + entry.dump().substr(0, 200);
  if (entry.contains("boot")) {
    auto booted = h.named("boot");
    if (!booted.ok()) throw std::runtime_error(where + ": " + booted.error());
  } else if (entry.contains("blob")) {
    const std::string id = entry["blob"];
    auto put = h.putBlob(id, blobContent(id, entry["size"].get<std::size_t>()));
    if (!put.ok()) throw std::runtime_error(where + ": " + put.error());
  } else {
    auto done = h.sql(entry["sql"], entry["params"]);
    if (done.ok() == entry.value("fails", false))
      throw std::runtime_error(where + (done.ok() ? ": succeeded here" : ": " + done.error()));
  }
}

// The database's content after each acknowledged change: states[stateAfter[i]]
// once step i of the trace has been answered.
struct ReferenceRun {
  std::vector<std::uint64_t> states;
  std::vector<std::size_t> stateAfter;
};

ReferenceRun runReference(const Json& entries) {
  TempDir dir;
  StorageHost h(dir.path());
  (void)h.secrets.keychainSet(kDatabaseKeyName, std::string(kKey));
  ReferenceRun ref;
  std::string lastKey;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    replay(h, entries[i], i);
    if (auto db = connectionOf(h.state); db && !entries[i].contains("blob")) {
      db->withConnection([&](sqlite3* c) {
        if (!sqlite3_get_autocommit(c)) return;
        // Reads change nothing; only look again when something may have.
        const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(c)) + " " +
                                std::to_string(sqlite3_total_changes64(c)) + " " +
                                textsOf(c, "PRAGMA schema_version").at(0) + textsOf(c, "PRAGMA user_version").at(0);
        if (key == lastKey) return;
        lastKey = key;
        const std::uint64_t digest = contentDigest(c);
        if (ref.states.empty() || ref.states.back() != digest) ref.states.push_back(digest);
      });
    }
    ref.stateAfter.push_back(ref.states.empty() ? 0 : ref.states.size() - 1);
  }
  closeConnection(h.state);
  return ref;
}

// The run whose every file change is recorded, the app's last close included.
std::vector<FileEvent> runRecorded(const Json& entries, const fs::path& dataDir) {
  StorageHost h(dataDir);
  (void)h.secrets.keychainSet(kDatabaseKeyName, std::string(kKey));
  FileEventLog log;
  {
    RecordingVfs vfs(log);
    RecordingFileCalls calls(log);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      replay(h, entries[i], i);
      log.mark(static_cast<std::int64_t>(i));
    }
    closeConnection(h.state);
  }
  return log.take();
}

// The reopening side: command handlers called directly, as boot runs them.
struct Reopened : testing::FakeHost<> {
  explicit Reopened(const fs::path& dataDir) : FakeHost(dataDir) {
    (void)secrets.keychainSet(kDatabaseKeyName, std::string(kKey));
  }
  CommandResult boot() { return iw::boot(host, CommandArgs{noArguments, {}, {}}); }
  CommandResult sql(const std::string& text) {
    const Json args{{"sql", text}, {"params", Json::array()}};
    return dbExecute(host, CommandArgs{args, {}, {}});
  }
  ~Reopened() { closeConnection(state); }

  // Boots and runs the integrity checks: empty, or what went wrong.
  std::string openAndCheck() {
    auto booted = boot();
    if (!booted.ok()) return "the database does not open: " + booted.error();
    auto checked = sql("PRAGMA integrity_check");
    if (!checked.ok() || checked->json != Json::parse(R"([{"integrity_check":"ok"}])"))
      return "integrity check: " + (checked.ok() ? checked->json.dump() : checked.error());
    const bool indexed = connectionOf(state)->withConnection(
        [](sqlite3* c) { return !rowsOf(c, "SELECT 1 FROM sqlite_schema WHERE name = 'notes_fts'").empty(); });
    if (indexed) {
      auto fts = sql("INSERT INTO notes_fts(notes_fts) VALUES ('integrity-check')");
      if (!fts.ok()) return "full-text index check: " + fts.error();
    }
    return {};
  }
  std::uint64_t digest() { return connectionOf(state)->withConnection(contentDigest); }

  const Json noArguments = Json::object();
};

struct StoreCheck {
  const Json& entries;
  const ReferenceRun& ref;
  const fs::path& runDir;
  const std::vector<FileEvent>& events;
  std::uint64_t seed;

  bool operator()(const std::vector<DiskFile>& files, const LossCase& c) const {
    const std::string where = describe(events, c, seed);
    TempDir after;
    if (!createDataDirectories(after.path()).ok()) throw std::runtime_error("cannot create a data directory");
    layOut(files, runDir, after.path());
    Reopened r(after.path());
    if (auto problem = r.openAndCheck(); !problem.empty()) return failed(problem, where);
    // Every acknowledged transaction, and at most the one under way besides.
    const std::size_t acknowledged = c.lastMark < 0 ? 0 : ref.stateAfter[c.lastMark];
    const std::uint64_t found = r.digest();
    const bool expected = found == ref.states[acknowledged] ||
                          (acknowledged + 1 < ref.states.size() && found == ref.states[acknowledged + 1]);
    if (!expected) {
      const auto at = std::find(ref.states.begin(), ref.states.end(), found);
      return failed("the database holds " +
                        (at == ref.states.end() ? std::string("a state no run went through")
                                                : "the state after change " + std::to_string(at - ref.states.begin())) +
                        ", but change " + std::to_string(acknowledged) + " was acknowledged",
                    where);
    }

    std::map<std::string, std::size_t> sizes;
    std::set<std::string> ackedBlobs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].contains("blob")) continue;
      sizes[entries[i]["blob"]] = entries[i]["size"];
      if (static_cast<std::int64_t>(i) <= c.lastMark) ackedBlobs.insert(entries[i]["blob"]);
    }
    auto listed = listBlobs(r.state.blobsDir);
    if (!listed.ok()) return failed("blob list: " + listed.error(), where);
    const std::set<std::string> visible(listed->begin(), listed->end());
    for (const auto& id : visible) {
      std::string content;
      if (!readBlob(r.state.blobsDir, id, content).ok() || !sizes.contains(id) ||
          content != blobContent(id, sizes[id]))
        return failed("blob " + id + " is visible but not whole", where);
    }
    for (const auto& id : ackedBlobs)
      if (!visible.contains(id)) return failed("acknowledged blob " + id + " is lost", where);
    return true;
  }

  static bool failed(const std::string& what, const std::string& where) {
    ADD_FAILURE() << what << "; " << where;
    return false;
  }
};

// Before every flush and every change of a name (the moments after which the
// disk differs), and before each write of a blob; the writes of the database
// between two syncs are covered by the partial and torn losses.
std::vector<std::size_t> flushPoints(const std::vector<FileEvent>& events, const fs::path& blobsDir) {
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto op = events[i].op;
    const bool blobWrite = op == FileOp::Write && fs::path(events[i].path).parent_path() == blobsDir;
    if ((op != FileOp::Write && op != FileOp::Mark) || blobWrite) points.push_back(i);
  }
  points.push_back(events.size());
  return points;
}

// The rare moments a random sample would mostly miss: while the log is copied
// into the database file, when the log starts over, and through the wipe's VACUUM.
std::vector<std::size_t> checkpointPoints(const std::vector<FileEvent>& events, const fs::path& dataDir,
                                          const Json& entries) {
  const std::string db = (dataDir / kDatabaseFileName).string();
  const std::string wal = db + "-wal";
  std::set<std::int64_t> vacuumSteps;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].value("sql", "") == "VACUUM") vacuumSteps.insert(static_cast<std::int64_t>(i));
  std::vector<std::size_t> points;
  std::int64_t lastMark = -1;
  bool copying = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const FileEvent& e = events[i];
    if (e.op == FileOp::Mark) lastMark = e.offset;
    const bool first = e.op == FileOp::Write && e.path == db && !copying;
    if (e.op == FileOp::Write && e.path == db) copying = true;
    if (e.op == FileOp::Sync && e.path == db) copying = false;
    const bool flush = e.op != FileOp::Write && e.op != FileOp::Mark;
    if (first || (flush && (e.path == db || vacuumSteps.contains(lastMark + 1))) ||
        (e.op == FileOp::Write && e.path == wal && e.offset == 0))
      points.push_back(i);
  }
  return points;
}

struct RunFigures {
  std::size_t syncs = 0, folderSyncs = 0, checkpoints = 0, writes = 0;
};

RunFigures figuresOf(const std::vector<FileEvent>& events, const fs::path& dataDir) {
  RunFigures f;
  const std::string db = (dataDir / kDatabaseFileName).string();
  for (const auto& e : events) {
    f.syncs += e.op == FileOp::Sync;
    f.folderSyncs += e.op == FileOp::SyncFolder;
    f.checkpoints += e.op == FileOp::Sync && e.path == db;
    f.writes += e.op == FileOp::Write;
  }
  return f;
}

struct StorePowerLoss : ::testing::Test {
  const std::uint64_t seed = lossSeed();
  void SetUp() override { std::cout << "[ seed     ] IW_POWER_LOSS_SEED=" << seed << "\n"; }
};

TEST_F(StorePowerLoss, KeepsEveryAcknowledgedChangeAtEverySyncOfAShortRun) {
  const Json entries = loadTrace("short");
  const ReferenceRun ref = runReference(entries);
  TempDir dir;
  const auto events = runRecorded(entries, dir.path());
  const auto points = flushPoints(events, dir.path() / "blobs");
  const auto figures =
      scanLosses(events, points, seed, 2, StoreCheck{entries, ref, dir.path(), events, seed});
  EXPECT_EQ(figures.points, points.size()) << "stopped early";
  const auto run = figuresOf(events, dir.path());
  std::cout << "[ store    ] short run: " << entries.size() << " steps, " << ref.states.size() - 1 << " changes, "
            << run.syncs << " syncs (" << run.checkpoints << " of the database file), " << run.folderSyncs
            << " folder syncs; " << figures.points << " crash points, " << figures.states << " disk states checked\n";
}

TEST_F(StorePowerLoss, KeepsEveryAcknowledgedChangeThroughTheCheckpointsAndAtRandomMomentsOfALongRun) {
  const Json entries = loadTrace("long");
  const ReferenceRun ref = runReference(entries);
  TempDir dir;
  const auto events = runRecorded(entries, dir.path());
  const auto samples = envNumber("IW_POWER_LOSS_SAMPLES", kDefaultSamples);
  std::mt19937_64 random(seed);
  std::set<std::size_t> picked;
  while (picked.size() < std::min<std::size_t>(samples, events.size())) picked.insert(random() % (events.size() + 1));
  const auto notable = checkpointPoints(events, dir.path(), entries);
  picked.insert(notable.begin(), notable.end());
  const std::vector<std::size_t> points(picked.begin(), picked.end());
  const auto figures = scanLosses(events, points, seed, 1, StoreCheck{entries, ref, dir.path(), events, seed});
  EXPECT_EQ(figures.points, points.size()) << "stopped early";
  const auto run = figuresOf(events, dir.path());
  EXPECT_GE(run.checkpoints, 2u) << "the long run should copy its log into the database file more than once";
  std::cout << "[ store    ] long run: " << entries.size() << " steps, " << ref.states.size() - 1 << " changes, "
            << run.writes << " writes, " << run.syncs << " syncs (" << run.checkpoints
            << " of the database file); " << figures.points << " crash points, " << figures.states
            << " disk states checked\n";
}

// Events that put the files of a disk state in place, flushed, as the start
// of a new run.
std::vector<FileEvent> alreadyOnDisk(const std::vector<DiskFile>& files, const fs::path& from, const fs::path& to) {
  std::vector<FileEvent> events;
  std::set<std::string> folders;
  for (const auto& f : files) {
    const std::string path = (to / fs::path(f.path).lexically_relative(from)).string();
    events.push_back({FileOp::Create, path, 0, {}, {}});
    events.push_back({FileOp::Write, path, 0, f.content, {}});
    events.push_back({FileOp::Sync, path, 0, {}, {}});
    folders.insert(fs::path(path).parent_path().string());
  }
  for (const auto& folder : folders) events.push_back({FileOp::SyncFolder, folder, 0, {}, {}});
  return events;
}

// Power fails, the app starts again and writes on, and power fails again: the
// second loss must keep what the restarted app acknowledged, whatever the
// first one left (torn log frames above all).
TEST_F(StorePowerLoss, KeepsWhatTheRestartedAppAcknowledgesThroughASecondLoss) {
  const Json entries = loadTrace("short");
  const ReferenceRun ref = runReference(entries);
  TempDir dir;
  const auto events = runRecorded(entries, dir.path());
  const std::string wal = (dir.path() / kDatabaseFileName).string() + "-wal";
  std::vector<std::size_t> firstLosses;
  for (std::size_t i = 0, syncs = 0; i < events.size(); ++i)
    if (events[i].op == FileOp::Sync && events[i].path == wal && syncs++ % 5 == 0) firstLosses.push_back(i);

  std::size_t points = 0, states = 0;
  scanLosses(events, firstLosses, seed, 1, [&](const std::vector<DiskFile>& files, const LossCase& first) {
    if (first.loss != Loss::TornSectors) return true;
    const std::string where = "after a first loss at " + describe(events, first, seed);
    TempDir restarted;
    if (!createDataDirectories(restarted.path()).ok()) throw std::runtime_error("cannot create a data directory");
    layOut(files, dir.path(), restarted.path());

    // The restarted app: it recovers, then commits a few changes of its own.
    FileEventLog log;
    auto onDisk = alreadyOnDisk(files, dir.path(), restarted.path());
    const std::size_t restartedAt = onDisk.size();
    for (auto& e : onDisk) log.add(std::move(e));
    std::vector<std::uint64_t> acknowledged;
    {
      RecordingVfs vfs(log);
      Reopened r(restarted.path());
      if (auto problem = r.openAndCheck(); !problem.empty()) return StoreCheck::failed(problem, where);
      acknowledged.push_back(r.digest());
      log.mark(0);
      const std::string statements[] = {
          "CREATE TABLE IF NOT EXISTS after_restart (n INTEGER PRIMARY KEY, body TEXT NOT NULL)",
          "INSERT INTO after_restart (body) VALUES (replace(hex(zeroblob(3000)), '0', 'a'))",
          "INSERT INTO after_restart (body) VALUES (replace(hex(zeroblob(150)), '0', 'b'))",
          "UPDATE after_restart SET body = replace(hex(zeroblob(4500)), '0', 'c') WHERE n = 1",
          "DELETE FROM after_restart WHERE n = 2",
      };
      for (const auto& statement : statements) {
        auto done = r.sql(statement);
        if (!done.ok()) return StoreCheck::failed(statement + ": " + done.error(), where);
        acknowledged.push_back(r.digest());
        log.mark(static_cast<std::int64_t>(acknowledged.size() - 1));
      }
    }
    const auto secondEvents = log.take();
    std::vector<std::size_t> secondPoints;
    for (std::size_t i = restartedAt; i <= secondEvents.size(); ++i)
      if (i == secondEvents.size() || (secondEvents[i].op != FileOp::Write && secondEvents[i].op != FileOp::Mark))
        secondPoints.push_back(i);
    const auto figures = scanLosses(secondEvents, secondPoints, seed, 2, [&](const auto& again, const LossCase& second) {
      const std::string both = where + "; then at " + describe(secondEvents, second, seed);
      TempDir after;
      if (!createDataDirectories(after.path()).ok()) throw std::runtime_error("cannot create a data directory");
      layOut(again, restarted.path(), after.path());
      Reopened r(after.path());
      if (auto problem = r.openAndCheck(); !problem.empty()) return StoreCheck::failed(problem, both);
      // Before the restarted app recovered, the first loss's state must come back.
      const std::size_t k = second.lastMark < 0 ? 0 : static_cast<std::size_t>(second.lastMark);
      const std::uint64_t found = r.digest();
      if (found == acknowledged[k] || (k + 1 < acknowledged.size() && found == acknowledged[k + 1])) return true;
      return StoreCheck::failed("the restarted app's change " + std::to_string(k) + " was acknowledged but is not there",
                                both);
    });
    points += figures.points;
    states += figures.states;
    return figures.points == secondPoints.size();
  });
  EXPECT_GT(points, 0u);
  std::cout << "[ store    ] second losses: " << firstLosses.size() << " first losses, then " << points
            << " crash points, " << states << " disk states checked\n";
}

}  // namespace
}  // namespace iw::durability
