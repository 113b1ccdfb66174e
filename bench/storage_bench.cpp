// Host-side figures of the encrypted store, through the dispatcher as the page
// reaches it: db_execute round trips, a transaction of note inserts as the
// local store issues them, and blob put/get throughput. The webview bridge's
// own share comes on top of these.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "storage/storage_test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using iw::testing::StorageHost;
using iw::testing::TempDir;

// SkipWithError only marks the run as failed and does not leave the caller, so the statements
// after a failed call still execute until the benchmark loop next checks its state.
void require(const iw::CommandResult& r, benchmark::State& st) {
  if (!r.ok()) st.SkipWithError(r.error().c_str());
}

// The order of the members matters: the host is built from the directory's path, and on
// destruction it goes first, while the directory still exists.
struct BootedStore {
  TempDir dir;
  StorageHost host{dir.path()};
  explicit BootedStore(benchmark::State& st) { require(host.named("boot"), st); }
};

// The median of single calls, since a page measures calls one by one.
void BM_DbExecuteSelect1(benchmark::State& st) {
  BootedStore store(st);
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : st) {
    const auto start = Clock::now();
    auto r = store.host.sql("SELECT 1");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    require(r, st);
  }
  // Only the middle element needs its sorted place. For an even count this is the upper of the two
  // middle samples, index 2 of 4.
  std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2), micros.end());
  st.counters["median_us"] = micros[micros.size() / 2];
  st.counters["calls"] = static_cast<double>(micros.size());
}
BENCHMARK(BM_DbExecuteSelect1)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

constexpr const char* kSchema[] = {
    "CREATE TABLE items(rid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, type TEXT NOT NULL, deleted INTEGER NOT "
    "NULL, updated_at INTEGER NOT NULL, parent_id TEXT, current TEXT NOT NULL, base_rev INTEGER, base TEXT, pending "
    "TEXT, trashed_at INTEGER, pinned_at INTEGER)",
    "CREATE INDEX items_type ON items(type, deleted, parent_id)",
    "CREATE INDEX items_pending ON items(pending) WHERE pending IS NOT NULL",
    "CREATE INDEX items_list ON items(type, deleted, trashed_at, parent_id, updated_at)",
    "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')",
};

// Stops after the first word that reaches the size, so a body may run slightly over. The size is
// in bytes, and the Cyrillic words take two for each letter.
std::string noteBody(std::mt19937& random, std::size_t size) {
  static constexpr const char* words[] = {"meeting", "agenda", "garden", "invoice", "travel", "recipe", "budget",
                                          "draft",   "ideas",  "книга",  "заметка", "café",  "résumé", "project"};
  std::string body;
  while (body.size() < size) {
    body += words[random() % std::size(words)];
    body += random() % 12 == 0 ? "\n" : " ";
  }
  return body;
}

// 10,000 notes of about 2 KB, each an items row and its full-text row: two
// db_execute calls per note inside one BEGIN IMMEDIATE ... COMMIT.
void BM_InsertTenThousandNotesInOneTransaction(benchmark::State& st) {
  constexpr int kNotes = 10'000;
  std::mt19937 random(42);
  // The 64 bodies are made before timing and used in turn, so note 64 has the same body as note 0.
  // The fixed random seed keeps them the same from run to run.
  std::vector<std::string> bodies;
  for (int i = 0; i < 64; ++i) bodies.push_back(noteBody(random, 2000));
  std::int64_t statements = 0;
  for (auto _ : st) {
    // Each iteration gets a new, empty store. Booting it and creating the schema stay out of the
    // time.
    st.PauseTiming();
    auto store = std::make_unique<BootedStore>(st);
    for (auto sql : kSchema) require(store->host.sql(sql), st);
    st.ResumeTiming();
    require(store->host.sql("BEGIN IMMEDIATE"), st);
    for (int i = 0; i < kNotes; ++i) {
      // The number always has twelve digits, as the last group of a UUID needs: note 7 ends in
      // 100000000007.
      const std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
      const std::string& body = bodies[static_cast<std::size_t>(i) % bodies.size()];
      const std::string title = "Note " + std::to_string(i);
      // Built and serialized inside the timed part, so the figure includes this JSON work.
      nlohmann::json current{{"id", id}, {"type", "note"}, {"title", title}, {"body", body},
                             {"createdAt", 1700000000000 + i}, {"updatedAt", 1700000000000 + i}};
      require(store->host.sql("INSERT INTO items(id, type, deleted, updated_at, parent_id, current, pending) "
                              "VALUES (?1, 'note', 0, ?2, NULL, ?3, ?4)",
                              {id, 1700000000000 + i, current.dump(), R"({"changeId":null,"sent":[]})"}),
              st);
      // Gives the full-text row the rid of its items row, looked up by id, so the items insert
      // must come first.
      require(store->host.sql("INSERT INTO notes_fts(rowid, title, body) VALUES ((SELECT rid FROM items WHERE id = "
                              "?1), ?2, ?3)",
                              {id, title, body}),
              st);
    }
    require(store->host.sql("COMMIT"), st);
    // Two inserts per note plus BEGIN and COMMIT: 20,002 per iteration.
    statements += 2 * kNotes + 2;
    st.PauseTiming();
    // Destroyed here, while timing is paused; left to the end of the scope, closing the store
    // would be timed.
    store.reset();
    st.ResumeTiming();
  }
  st.counters["statements_per_s"] = benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
  st.counters["notes_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kNotes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertTenThousandNotesInOneTransaction)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A put (write, full flush, rename, folder flush) then a get of the same blob.
void BM_BlobPutThenGet(benchmark::State& st) {
  const auto size = static_cast<std::size_t>(st.range(0));
  BootedStore store(st);
  std::mt19937 random(7);
  std::string content(size, '\0');
  for (auto& c : content) c = static_cast<char>(random());
  double putSeconds = 0, getSeconds = 0;
  int n = 0;
  for (auto _ : st) {
    char id[65];
    // The counter as 64 hex digits gives every iteration an unused id, so a put does not meet an
    // earlier blob.
    std::snprintf(id, sizeof id, "%064x", n++);
    auto t0 = Clock::now();
    require(store.host.putBlob(id, content), st);
    auto t1 = Clock::now();
    auto got = store.host.named("blob_get", {{"id", id}});
    auto t2 = Clock::now();
    require(got, st);
    // The answer to blob_get is expected to be one byte longer than the content that was put.
    if (got.ok() && got->bytes.size() != size + 1) st.SkipWithError("blob_get answered the wrong size");
    putSeconds += std::chrono::duration<double>(t1 - t0).count();
    getSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Deleting untimed keeps the directory from growing with the number of iterations.
    st.PauseTiming();
    require(store.host.named("blob_delete", {{"id", id}}), st);
    st.ResumeTiming();
  }
  // Decimal megabytes: one blob of 1 << 20 bytes counts as about 1.05.
  const double megabytes = static_cast<double>(size) * n / 1e6;
  st.counters["put_MBps"] = megabytes / putSeconds;
  st.counters["get_MBps"] = megabytes / getSeconds;
  // Doubled because each byte is both written and read back.
  st.SetBytesProcessed(static_cast<std::int64_t>(size) * 2 * n);
}
BENCHMARK(BM_BlobPutThenGet)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
