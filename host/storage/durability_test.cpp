// A writer process is killed with SIGKILL at random moments, over and over; after
// each kill the store is reopened and everything the writer was told had
// succeeded must be there, complete, in an intact database.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "app/command_handlers.h"
#include "storage/blob_store.h"
#include "storage/storage_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CI keeps a short loop; the benchmark command sets IW_KILL_ROUNDS for a long one.
constexpr int kDefaultRounds = 220;
// The seed fixes the sequence of random delays, so each run draws the same ones; where a kill
// lands in the writer still depends on scheduling.
constexpr unsigned kSeed = 20240611;

int roundsToRun() {
  const char* text = std::getenv("IW_KILL_ROUNDS");
  if (!text || !*text) return kDefaultRounds;
  // atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all fall back to the
  // default, while "50" gives 50 rounds.
  const int rounds = std::atoi(text);
  return rounds > 0 ? rounds : kDefaultRounds;
}

// Turns an id into a generator seed. Writer and verifier both derive contents from it, so expected
// data never has to travel between them.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  // The unsigned loop variable keeps bytes above 0x7F, as in UTF-8 text, from being sign-extended
  // before the XOR.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Advances the caller's state and returns the next number; the unsigned arithmetic wraps by
// definition. Equal starting states give equal sequences.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Contents are a function of the id, so a reader can tell complete from partial.
std::string noteBody(const std::string& id) {
  static constexpr const char* words[] = {"meeting", "notes", "garden", "invoice", "travel", "recipe",
                                          "budget", "draft",  "ideas",  "reading", "список", "покупок"};
  std::uint64_t state = fnv1a(id);
  // A target of 150 to 1499 bytes. The loop stops at the first word that reaches it, so a body may
  // run over by part of a word and its separator.
  const std::size_t length = 150 + splitmix(state) % 1350;
  std::string body = "# " + id + "\n";
  while (body.size() < length) {
    body += words[splitmix(state) % std::size(words)];
    body += (splitmix(state) % 9 == 0) ? ".\n" : " ";
  }
  return body;
}

std::string blobContent(const std::string& id) {
  std::uint64_t state = fnv1a(id);
  // Sizes run from 0 to 131071 bytes, so an empty blob is a possible case too.
  std::string bytes(splitmix(state) % (128 << 10), '\0');
  for (auto& b : bytes) b = static_cast<char>(splitmix(state));
  return bytes;
}

std::string blobIdFor(int round, int k) {
  static constexpr char hex[] = "0123456789abcdef";
  // Round fills the upper 32 bits and k the lower, so no two pairs share a state: round 2, k 3
  // starts from 0x0000000200000003.
  std::uint64_t state = static_cast<std::uint64_t>(round) << 32 | static_cast<std::uint32_t>(k);
  std::string id;
  // Each draw yields 16 hex digits, lowest four bits first, so four draws make the 64 characters.
  while (id.size() < 64) {
    std::uint64_t v = splitmix(state);
    for (int i = 0; i < 16; ++i, v >>= 4) id.push_back(hex[v & 15]);
  }
  return id;
}

void ack(int fd, const std::string& line) {
  std::string out = line + "\n";
  // One write per line, under PIPE_BUF: the parent never sees half a line.
  (void)!::write(fd, out.data(), out.size());
}

// The writer: the command layer on its own dispatcher, as the app runs it.
[[noreturn]] void writeUntilKilled(const fs::path& dataDir, const std::string& key, int round, int ackFd) {
  // This host is separate from the parent's verifier, so it must be given the parent's database
  // key before boot opens the existing database.
  testing::StorageHost h(dataDir);
  (void)h.secrets.keychainSet("iw.dbKey.v1", key);
  const auto check = [&](const CommandResult& r) {
    // Reports the error for the parent to print, then leaves through _exit, which skips the exit
    // handlers and static destructors copied from the test process by fork.
    if (!r.ok()) {
      ack(ackFd, "e " + r.error());
      ::_exit(3);
    }
  };
  check(h.named("boot"));
  // Tells the parent that start-up is over; the parent's pump can stop at this line.
  ack(ackFd, "r");
  for (int k = 0;; ++k) {
    // Batch sizes cycle through 1, 2, 3, 4 as k grows, so transactions of several inserts are cut
    // off as well as single ones.
    const int notes = 1 + k % 4;
    check(h.sql("BEGIN IMMEDIATE"));
    std::vector<std::string> ids;
    for (int j = 0; j < notes; ++j) {
      // Round 7, k 5, j 1 gives "n7-5-1". The round keeps ids clear of those from earlier writers,
      // which the UNIQUE column would reject.
      ids.push_back("n" + std::to_string(round) + "-" + std::to_string(k) + "-" + std::to_string(j));
      const std::string body = noteBody(ids.back());
      check(h.sql("INSERT INTO notes(id, body, updated) VALUES (?1, ?2, ?3)", {ids.back(), body, k}));
      // The index row takes the rowid of its note, in the same transaction, so the verifier can
      // join the two and demand both or neither.
      check(h.sql("INSERT INTO notes_fts(rowid, body) VALUES ((SELECT rowid FROM notes WHERE id = ?1), ?2)",
                  {ids.back(), body}));
    }
    check(h.sql("COMMIT"));
    // Acknowledged only once COMMIT has succeeded. A kill between the two leaves notes that are
    // stored but never reported, which the verifier allows; the opposite order would report notes
    // that could still be lost.
    for (const auto& id : ids) ack(ackFd, "n " + id);
    const std::string blob = blobIdFor(round, k);
    check(h.putBlob(blob, blobContent(blob)));
    ack(ackFd, "b " + blob);
  }
}

// Collects the writer's lines from the read end of the pipe, which it owns and closes.
class AckReader {
 public:
  explicit AckReader(int fd) : fd_(fd) {}
  ~AckReader() { ::close(fd_); }

  // Reads until the deadline, the end of the stream, or a line equal to stopAt.
  void pump(Clock::time_point deadline, std::string_view stopAt = {}) {
    while (!eof_) {
      if (!stopAt.empty() && std::find(lines.begin(), lines.end(), stopAt) != lines.end()) return;
      auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return;
      // tv_nsec must stay below one second, so longer waits are replaced by one second and the
      // loop works out the rest again: with 2.5 s left it waits 1 s first.
      timespec timeout{0, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())};
      if (left >= std::chrono::seconds(1)) timeout = {1, 0};
      pollfd p{fd_, POLLIN, 0};
      if (::ppoll(&p, 1, &timeout, nullptr) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        // Zero bytes means that every write end is closed. An interrupted read is retried, and
        // other errors end the stream.
        eof_ = n == 0 || errno != EINTR;
        continue;
      }
      // A read may stop in the middle of a line, so the tail stays in partial_ until its newline
      // arrives.
      partial_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos; partial_.erase(0, nl + 1))
        lines.push_back(partial_.substr(0, nl));
    }
  }
  void drain() { pump(Clock::now() + std::chrono::seconds(10)); }

  std::vector<std::string> lines;

 private:
  int fd_;
  std::string partial_;
  bool eof_ = false;
};

// The reopening side: command handlers called directly, without worker
// threads, so the next fork starts from a single-threaded process.
struct Verifier : testing::FakeHost<> {
  explicit Verifier(const fs::path& dataDir) : FakeHost(dataDir) {}
  const nlohmann::json noArguments = nlohmann::json::object();

  CommandResult boot() { return iw::boot(host, CommandArgs{noArguments, {}, {}}); }
  CommandResult sql(const std::string& text, nlohmann::json params = nlohmann::json::array()) {
    const nlohmann::json args{{"sql", text}, {"params", std::move(params)}};
    return dbExecute(host, CommandArgs{args, {}, {}});
  }
  // Drops the connection under the database mutex. This has to happen before each fork: an SQLite
  // connection must not be carried into a child process.
  void close() {
    std::lock_guard lock(state.database.mutex);
    state.database.db.reset();
  }
};

// Linux lists one entry per thread in this directory.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Each round forks a writer, kills it after a random delay, collects its acknowledgements and
// checks the reopened store. The data directory and the sets persist across rounds, so later kills
// hit a store that has already been through earlier ones.
TEST(Durability, KeepsEveryAcknowledgedNoteAndBlobThroughRepeatedKills) {
  testing::TempDir dir;
  ASSERT_TRUE(createDataDirectories(dir.path()).ok());
  Verifier v(dir.path());
  {
    auto booted = v.boot();
    ASSERT_TRUE(booted.ok()) << booted.error();
    ASSERT_TRUE(v.sql("CREATE TABLE notes(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL, "
                      "updated INTEGER NOT NULL)")
                    .ok());
    ASSERT_TRUE(v.sql("CREATE VIRTUAL TABLE notes_fts USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')")
                    .ok());
    v.close();
  }
  const std::string dbKey = v.secrets.keychainGet("iw.dbKey.v1")->value_or("");
  ASSERT_EQ(dbKey.size(), 64u);

  const int rounds = roundsToRun();
  std::mt19937 random(kSeed);
  std::set<std::string> ackedNotes, ackedBlobs, checkedBlobs, cutOffPuts;
  int killedBeforeReady = 0, unacknowledgedCommits = 0;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(kSeed));
    // fork copies only the calling thread; a lock held by another thread would stay locked forever
    // in the child.
    ASSERT_EQ(threadCount(), 1) << "fork needs a single-threaded parent";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeUntilKilled(dir.path(), dbKey, round, fds[1]);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now. Left open, it would keep the stream from ending and
    // drain would wait out its ten seconds.
    AckReader reader(fds[0]);

    // Mostly while writing; now and then while the writer is still starting.
    const auto started = Clock::now();
    // About one round in ten kills within 3 ms of the fork, ready or not. The others wait for "r",
    // then up to 25 ms more.
    if (random() % 10 == 0) {
      reader.pump(started + std::chrono::microseconds(random() % 3000));
    } else {
      reader.pump(started + std::chrono::seconds(10), "r");
      reader.pump(Clock::now() + std::chrono::microseconds(random() % 25000));
    }
    ::kill(child, SIGKILL);
    // Lines written before the kill are still in the pipe, and they count as promises to check.
    reader.drain();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the exit status, so that a writer that failed by itself shows its message and
    // not just an unexpected status.
    for (const auto& line : reader.lines) ASSERT_FALSE(line.starts_with("e ")) << "the writer failed: " << line;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::vector<std::string> newNotes;
    bool ready = false;
    for (const auto& line : reader.lines) {
      if (line == "r") ready = true;
      if (line.starts_with("n ")) newNotes.push_back(line.substr(2));
      if (line.starts_with("b ")) ackedBlobs.insert(line.substr(2));
    }
    killedBeforeReady += !ready;
    ackedNotes.insert(newNotes.begin(), newNotes.end());

    auto booted = v.boot();
    ASSERT_TRUE(booted.ok()) << booted.error();
    // An intact database answers with exactly one "ok" row; problems come back as other rows.
    ASSERT_EQ(v.sql("PRAGMA integrity_check")->json, Json::parse(R"([{"integrity_check":"ok"}])"));
    // Bodies are compared only for this round's notes; older ones are covered by the count below
    // until the final pass.
    for (const auto& id : newNotes) {
      auto row = v.sql(
          "SELECT body, (SELECT count(*) FROM notes_fts WHERE rowid = notes.rowid) AS indexed FROM notes WHERE id = ?1",
          {id});
      ASSERT_TRUE(row.ok()) << row.error();
      ASSERT_EQ(row->json.size(), 1u) << "acknowledged note " << id << " is missing";
      ASSERT_EQ(row->json[0]["body"], noteBody(id)) << id;
      ASSERT_EQ(row->json[0]["indexed"], 1) << id;
    }
    auto total = v.sql("SELECT count(*) AS n FROM notes");
    // Both figures span all rounds so far: 12 stored and 10 acknowledged give 2. A negative result
    // means acknowledged notes have vanished.
    unacknowledgedCommits = static_cast<int>(total->json[0]["n"].get<std::int64_t>()) - static_cast<int>(ackedNotes.size());
    ASSERT_GE(unacknowledgedCommits, 0);

    auto listed = listBlobs(v.state.blobsDir);
    ASSERT_TRUE(listed.ok()) << listed.error();
    const std::set<std::string> visible(listed->begin(), listed->end());
    for (const auto& id : ackedBlobs) ASSERT_TRUE(visible.contains(id)) << "acknowledged blob " << id << " is missing";
    // Unacknowledged blobs are checked too, since a visible blob must be complete. Each is read
    // once here, which keeps long runs from rereading everything every round.
    for (const auto& id : visible) {
      if (checkedBlobs.contains(id)) continue;
      std::string content;
      ASSERT_TRUE(readBlob(v.state.blobsDir, id, content).ok());
      const std::string expected = blobContent(id);
      ASSERT_TRUE(content == expected) << "visible blob " << id << " holds " << content.size() << " of "
                                       << expected.size() << " bytes or different ones";
      checkedBlobs.insert(id);
    }
    // Names go into a set, so a leftover that survives several rounds counts once.
    for (const auto& entry : fs::directory_iterator(v.state.blobsDir))
      if (entry.path().extension() == ".tmp") cutOffPuts.insert(entry.path().filename());
    v.close();
  }

  // Once more over everything, the full-text index included.
  ASSERT_TRUE(v.boot().ok());
  auto all = v.sql("SELECT id, body FROM notes");
  ASSERT_TRUE(all.ok());
  std::set<std::string> present;
  for (const auto& row : all->json) {
    const std::string id = row["id"];
    ASSERT_EQ(row["body"], noteBody(id)) << id;
    present.insert(id);
  }
  for (const auto& id : ackedNotes) ASSERT_TRUE(present.contains(id)) << id;
  // FTS5 takes this command as an insert into the column named after the table; it fails if the
  // index is inconsistent.
  auto fts = v.sql("INSERT INTO notes_fts(notes_fts) VALUES ('integrity-check')");
  EXPECT_TRUE(fts.ok()) << fts.error();
  for (const auto& id : ackedBlobs) {
    std::string content;
    ASSERT_TRUE(readBlob(v.state.blobsDir, id, content).ok());
    ASSERT_TRUE(content == blobContent(id)) << id;
  }
  v.close();

  // The figures show where the kills landed; they vary with timing, so they
  // are reported rather than checked.
  std::cout << "[ durable  ] " << rounds << " kills: " << ackedNotes.size() << " notes and " << ackedBlobs.size()
            << " blobs acknowledged, " << unacknowledgedCommits << " notes committed but not yet acknowledged, "
            << cutOffPuts.size() << " puts cut off, " << killedBeforeReady << " kills during start-up\n";
}

}  // namespace
}  // namespace iw
