// inkwarden-server: the sync service and its operator commands.
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "service/api.h"
#include "service/backends.h"
#include "service/backup.h"
#include "service/crypto.h"
#include "service/upkeep.h"
#include "service/validation.h"
#include "storage/migrate.h"

namespace fs = std::filesystem;
using namespace iw::server;

namespace {

// Printed in two ways: --help sends it to stdout and exits 0, while usageError sends it to stderr
// after the reason and exits 2.
constexpr const char* kUsage = R"(usage:
  inkwarden-server --data DIR [--port N] [--host ADDR] [--trust-proxy ADDR]...
                   [--db URL] [--blobs URL] [--workers N] [--upkeep-every SECONDS]
                   [--sync-rate PER_SECOND] [--sync-burst N]
      Serves the sync API on http://ADDR:N (default 127.0.0.1:8787). DIR holds
      secret.key and, unless --db/--blobs name shared services, server.db and blobs/.
      Sync requests per account are limited to 20 a second with bursts of 100.
  inkwarden-server users list --data DIR
  inkwarden-server users show EMAIL --data DIR
  inkwarden-server users delete EMAIL --data DIR
  inkwarden-server users reset-totp EMAIL --data DIR
  inkwarden-server users set-limits EMAIL [--traffic BYTES] [--storage BYTES]
                   [--devices N] [--history-days N] --data DIR
      Per-user limits; the value "default" returns to the server's default.
  inkwarden-server signup [open|closed|allowlist] --data DIR
  inkwarden-server signup allow|disallow EMAIL --data DIR   who may sign up under allowlist
  inkwarden-server verify --data DIR     usage counters and blob objects against the rows
  inkwarden-server gc --data DIR         run the retention jobs once
  inkwarden-server backup DEST --data DIR   a consistent copy of an embedded data
                                            folder (database, secret.key, blobs), also while serving
  inkwarden-server migrate --data DIR --to URL [--to-blobs URL] [--db URL] [--blobs URL]
      Copies every account from --db (default DIR/server.db) into the database at
      URL keeping every seq and rev, with --to-blobs its blobs too (from --blobs,
      default DIR/blobs). Stop the server first; an interrupted run can be repeated.
)";

// The command line after parse: words keep their order, so words[0] is the command and words[1]
// its subcommand or argument. Options map a name without its dashes to the values given for it, in
// order.
struct Args {
  std::vector<std::string> words;                       // positional
  std::map<std::string, std::vector<std::string>> opts;  // --name value
  // Gives the last value when an option is repeated, so "--port 1 --port 2" yields "2". Options
  // that may add up, such as trust-proxy, must read opts directly instead.
  std::optional<std::string> one(const std::string& name) const {
    auto it = opts.find(name);
    if (it == opts.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
  }
};

// Exits with 2, whereas failures caught in main return 1, so scripts can tell a wrong call from a
// failed one. Being noreturn, it lets callers use an optional right after checking it and lets
// users() end without a return.
[[noreturn]] void usageError(const std::string& why) {
  std::cerr << "inkwarden-server: " << why << "\n" << kUsage;
  std::exit(2);
}

// Options may stand before, between or after the words. For "users show EMAIL --data d" the words
// are users, show and EMAIL, and opts["data"] holds "d". Option names are not checked here; each
// command looks up those it knows.
Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "--help" || w == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (w.rfind("--", 0) == 0) {
      if (i + 1 >= argc) usageError(w + " needs a value");
      // Takes the next argument as the value whatever it looks like, even one that begins with
      // dashes, and advances i so that it is not read again as a word.
      a.opts[w.substr(2)].push_back(argv[++i]);
    } else {
      a.words.push_back(w);
    }
  }
  return a;
}

// Wall-clock time in milliseconds since the Unix epoch. Api receives this function as its clock,
// so requests, upkeep and operator commands share one time scale.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t number(const std::string& text, const char* what) {
  auto v = parseSeq(text);
  if (!v) usageError(std::string(what) + " must be a non-negative integer");
  return *v;
}

// Every command passes through here before it opens anything, because this creates the data
// folder. The umask makes files created later in the process private to the owner, and the chmod
// also narrows a folder that existed before. Even commands that just read therefore need --data
// and may create the folder.
BackendChoice backends(const Args& a) {
  auto dir = a.one("data");
  if (!dir) usageError("--data DIR is required");
  ::umask(077);
  // With an error_code, create_directories reports failure without throwing, and a folder that is
  // already there is no error. The message can then name the path.
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) throw std::runtime_error("cannot create " + *dir + ": " + ec.message());
  ::chmod(dir->c_str(), 0700);
  return {*dir, a.one("db").value_or(""), a.one("blobs").value_or("")};
}

// Looks up the normalized address, so the operator need not type it exactly as stored. A missing
// account throws, which main turns into a message and exit code 1. The result is a copy and does
// not follow later changes in storage.
Account requireUser(Storage& s, const std::string& email) {
  auto a = s.accountByEmail(normalizeEmail(email));
  if (!a) throw std::runtime_error("no account for " + email);
  return *a;
}

// An unset limit prints as "default", the same word set-limits accepts to unset it.
std::string limitText(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "default"; }

// The "list" subcommand is handled first because it alone takes no address. The others share one
// account lookup, so an unknown subcommand is reported only after its address was found.
int users(const Args& a, Storage& s) {
  if (a.words.size() < 2) usageError("users needs list, show, delete, reset-totp or set-limits");
  const std::string& sub = a.words[1];
  if (sub == "list") {
    // Tab-separated for use in scripts; the columns must stay in the same order as the fields
    // printed in the loop below.
    std::cout << "id\temail\tdevices\titems\tblobBytes\ttotp\tcreated\n";
    for (const AccountSummary& u : s.listAccounts())
      std::cout << u.id << '\t' << u.email << '\t' << u.devices << '\t' << u.items << '\t' << u.blobBytes << '\t'
                << (u.totpEnabled ? "on" : "off") << '\t' << u.createdAt << '\n';
    return 0;
  }
  if (a.words.size() < 3) usageError("users " + sub + " needs an e-mail address");
  Account u = requireUser(s, a.words[2]);
  if (sub == "show") {
    // The traffic counter belongs to the month stored beside it. When that month is not the
    // current one the counter is stale and 0 is shown, by the same rule the API uses for its
    // limits.
    std::cout << "id: " << u.id << "\nuserId: " << u.publicId << "\nemail: " << u.email
              << "\ntotp: " << (u.totpSecret ? "on" : "off") << "\nseq: " << u.seq << "\nenvelopeVersion: "
              << u.envelopeVersion << "\nblobs: " << u.blobCount << " (" << u.blobBytes << " bytes)"
              << "\ntraffic this month: " << (u.trafficMonth == monthKey(nowMs()) ? u.trafficUsed : 0)
              << "\nlimits: traffic " << limitText(u.limits.maxTrafficBytesPerMonth) << ", storage "
              << limitText(u.limits.maxBlobBytesTotal) << ", devices " << limitText(u.limits.maxDevices)
              << ", history days " << limitText(u.limits.historyDays) << "\ndevices:\n";
    for (const Device& d : s.devices(u.id))
      std::cout << "  " << d.id << "  " << d.name << "  " << d.platform << "  last seen " << d.lastSeenAt << '\n';
    return 0;
  }
  if (sub == "reset-totp") {
    // For a user who lost the authenticator and the recovery key alike, once
    // the operator has made sure who is asking.
    s.disableTotp(u.id);
    std::cout << "two-factor authentication of " << u.email << " is off\n";
    return 0;
  }
  if (sub == "delete") {
    (void)s.deleteAccount(u.id, nowMs());
    std::cout << "deleted " << u.email << "; its devices are told at their next request\n";
    return 0;
  }
  if (sub == "set-limits") {
    // Starts from the present overrides, so an option that is not given leaves its limit as it
    // was.
    LimitOverrides l = u.limits;
    auto apply = [&](const char* opt, std::optional<std::int64_t>& field) {
      // "default" clears the override, while a number sets it, and 0 is a real limit rather than a
      // way to unset one. The explicit std::optional gives both branches of the conditional a
      // common type.
      if (auto v = a.one(opt)) field = *v == "default" ? std::nullopt : std::optional(number(*v, opt));
    };
    apply("traffic", l.maxTrafficBytesPerMonth);
    apply("storage", l.maxBlobBytesTotal);
    apply("devices", l.maxDevices);
    apply("history-days", l.historyDays);
    // Stored once after all four options were read. A malformed number exits in number() before
    // this, so no part of the change is saved.
    s.setLimits(u.id, l);
    std::cout << "limits of " << u.email << ": traffic " << limitText(l.maxTrafficBytesPerMonth) << ", storage "
              << limitText(l.maxBlobBytesTotal) << ", devices " << limitText(l.maxDevices) << ", history days "
              << limitText(l.historyDays) << '\n';
    return 0;
  }
  usageError("unknown users command " + sub);
}

// Without a further word it just reports the mode; with one it changes the mode or the list first
// and then reports the result.
int signupCommand(const Args& a, Storage& s) {
  std::vector<std::string> allowed = splitAllowlist(s.setting(kSignupAllowlistSetting).value_or(""));
  if (a.words.size() >= 2) {
    const std::string& what = a.words[1];
    if (what == "open" || what == "closed" || what == "allowlist") {
      s.setSetting(kSignupSetting, what);
    } else if ((what == "allow" || what == "disallow") && a.words.size() >= 3) {
      std::string email = normalizeEmail(a.words[2]);
      // Checked before either setting is written, so a bad address leaves the stored list alone.
      if (!isValidEmail(email)) usageError("not an e-mail address: " + a.words[2]);
      // Removing the address first keeps the list free of duplicates: allowing the same address
      // twice leaves one entry, moved to the end. Disallowing an address that is not listed
      // changes nothing.
      std::erase(allowed, email);
      if (what == "allow") allowed.push_back(email);
      // The list is stored as one string with a newline after each address, and splitAllowlist
      // must be able to read that form back.
      std::string text;
      for (const auto& e : allowed) text += e + "\n";
      s.setSetting(kSignupAllowlistSetting, text);
    } else {
      usageError("signup takes open, closed, allowlist, allow EMAIL or disallow EMAIL");
    }
  }
  // Reads the setting again rather than echoing the argument, so the output shows what storage now
  // holds. An unset mode counts as open.
  std::cout << "sign-up is " << s.setting(kSignupSetting).value_or("open") << '\n';
  // The list is shown only while it has effect. Addresses can be prepared under another mode, but
  // they are not printed until allowlist is switched on.
  if (s.setting(kSignupSetting).value_or("open") == "allowlist") {
    std::cout << "allowed to sign up:" << (allowed.empty() ? " nobody" : "") << '\n';
    for (const auto& e : allowed) std::cout << "  " << e << '\n';
  }
  return 0;
}

// Used by the gc command. The upkeep thread in serve writes its own shorter line to stderr.
void printUpkeep(const UpkeepReport& r) {
  std::cout << "history versions removed: " << r.history << "\nidle sessions ended: " << r.sessions
            << "\nstale devices removed: " << r.devices << "\ndeleted-account tokens forgotten: " << r.deadTokens
            << "\nrate-limit counters dropped: " << r.attempts << "\ntrashed blobs removed: " << r.trashRemoved
            << "\norphan objects removed: " << r.orphansRemoved << '\n';
}

// Two servers on one embedded data folder would each keep their own upload
// locks and upkeep; the second one refuses to start. The lock goes with the
// process, however it ends.
void lockDataFolder(const fs::path& dir) {
  // The descriptor is left open on purpose, since closing it would release the flock. O_CLOEXEC
  // keeps it from passing to a program started with exec, which could otherwise hold the lock
  // after the server ended. LOCK_NB makes a second server fail at once instead of waiting.
  int fd = ::open((dir / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error("another inkwarden-server is serving " + dir.string());
}

int serve(const Args& a) {
  // Proof hashes take 19 MiB each, request bodies up to 10 MiB. A fixed mmap
  // threshold hands such blocks back to the system when they are freed;
  // glibc's sliding one would keep them in every worker's arena.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // One malloc arena per worker thread kept two to five times the memory in
  // a push and pull run (155 MB resident against 31-73 MB with 2-4 arenas),
  // with no measurable gain in speed.
  mallopt(M_ARENA_MAX, 4);
  // The order of these steps matters: the folder must exist before the lock file can be made, and
  // the lock is taken before the secrets and the storage are opened, so a second server stops
  // before it touches them.
  BackendChoice choice = backends(a);
  // One embedded half is enough to need the lock. Only when both the database and the blobs are
  // shared services is it skipped.
  if (choice.db.empty() || choice.blobs.empty()) lockDataFolder(choice.dataDir);
  initCrypto();
  ServerSecrets secrets = loadOrCreateSecrets(choice.dataDir / "secret.key");
  auto storage = openStorage(choice);
  auto blobs = openBlobStore(choice);

  ApiConfig config;
  // Reads all values of the option, not just the last, because several proxies may be named.
  if (auto proxies = a.opts.find("trust-proxy"); proxies != a.opts.end())
    for (const auto& p : proxies->second) config.trustedProxies.push_back(p);
  if (auto v = a.one("sync-rate")) config.syncRatePerSecond = static_cast<double>(number(*v, "--sync-rate"));
  if (auto v = a.one("sync-burst")) config.syncBurst = static_cast<double>(number(*v, "--sync-burst"));
  // hardware_concurrency may return 0 when the count is unknown; the floor of 2 also keeps the
  // default worker count at 8 or more.
  unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  auto workers = static_cast<int>(number(a.one("workers").value_or(std::to_string(cores * 4)), "--workers"));
  if (workers < 2) usageError("--workers must be at least 2");
  // Proof hashing may hold at most half the workers (running or waiting), so
  // sign-in storms cannot starve sync requests.
  config.hashConcurrency = std::max(1, std::min(static_cast<int>(cores), workers / 4));
  config.hashQueue = std::max(0, workers / 2 - config.hashConcurrency);
  Api api(*storage, *blobs, secrets, config, nowMs);

  HttpOptions http;
  http.address = a.one("host").value_or("127.0.0.1");
  http.port = static_cast<std::uint16_t>(number(a.one("port").value_or("8787"), "--port"));
  http.ioThreads = static_cast<int>(std::min(cores, 4u));
  http.workerThreads = workers;
  HttpServer server(api, http, std::cerr);
  std::cout << "listening on http://" << http.address << ":" << server.port() << std::endl;

  // Parsed before the thread starts, so a bad value can still exit plainly. The first upkeep runs
  // after one full interval, not at startup.
  std::int64_t every = number(a.one("upkeep-every").value_or("3600"), "--upkeep-every");
  std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  std::thread upkeep([&] {
    std::unique_lock lock(m);
    // wait_for returns the predicate's value: false on a timeout, which runs upkeep, and true once
    // stopping is set, which ends the loop. The predicate is tested before sleeping too, so a stop
    // that arrives during an upkeep run is not missed.
    while (!cv.wait_for(lock, std::chrono::seconds(every), [&] { return stopping; })) {
      // The mutex is released while upkeep works, so the shutdown code can set stopping without
      // waiting for the run to end.
      lock.unlock();
      // An exception that left the thread function would terminate the whole server. A failed run
      // is logged instead and the next interval tries again.
      try {
        // Upkeep gets the same mutexes that the Api hands out for blobs, so both can lock a given
        // blob against each other within this process.
        UpkeepReport r = runUpkeep(*storage, *blobs, nowMs(), UpkeepConfig{}, [&](AccountId id, const std::string& b) {
          return &api.blobLock(id, b);
        });
        std::cerr << "upkeep: history " << r.history << ", sessions " << r.sessions << ", devices " << r.devices
                  << ", trash " << r.trashRemoved << ", orphans " << r.orphansRemoved << std::endl;
      } catch (const std::exception& e) {
        std::cerr << "upkeep failed: " << e.what() << std::endl;
      }
      lock.lock();
    }
  });
  server.run();
  {
    // The flag must change under the mutex. Otherwise the change and its notification could fall
    // between the thread's test and its sleep, and join would wait up to a whole interval.
    std::lock_guard lock(m);
    stopping = true;
  }
  cv.notify_all();
  // Waits for a run in progress. The thread uses api, storage, blobs and the condition variable by
  // reference, so they must not be destroyed before it has ended.
  upkeep.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a = parse(argc, argv);
  try {
    std::string cmd = a.words.empty() ? "serve" : a.words[0];
    // Handled before the shared setup below, because serve must take its lock and set malloc
    // options before it opens storage.
    if (cmd == "serve") return serve(a);
    if (cmd == "backup") {
      if (a.words.size() < 2) usageError("backup needs a destination folder");
      // Also handled before storage is opened here, as the copy works from the folder path. It
      // applies only when both halves are embedded, so naming either service is refused.
      BackendChoice choice = backends(a);
      if (!choice.db.empty() || !choice.blobs.empty())
        throw std::runtime_error("backup copies the embedded data folder; back up PostgreSQL with pg_dump and the "
                                 "bucket with the store's own tools");
      backupDataFolder(choice.dataDir, a.words[1], std::cout);
      return 0;
    }
    BackendChoice choice = backends(a);
    initCrypto();
    auto storage = openStorage(choice);
    if (cmd == "users") return users(a, *storage);
    if (cmd == "migrate") {
      auto to = a.one("to");
      if (!to) usageError("migrate needs --to postgresql://...");
      // The target reuses the source's data folder, and only the database and blob locations
      // differ.
      BackendChoice target{choice.dataDir, *to, a.one("to-blobs").value_or("")};
      auto toStorage = openStorage(target);
      // Both pointers stay null without --to-blobs, and migrateAccounts then gets no blob stores.
      // Otherwise both are opened, since copying needs a source and a target.
      std::unique_ptr<BlobStore> fromBlobs, toBlobs;
      if (!target.blobs.empty()) {
        fromBlobs = openBlobStore(choice);
        toBlobs = openBlobStore(target);
      }
      // The two setting names are passed along so that the sign-up mode and the allowlist are part
      // of the migration as well as the accounts.
      MigrationReport r = migrateAccounts(*storage, *toStorage, fromBlobs.get(), toBlobs.get(), {kSignupSetting, kSignupAllowlistSetting}, std::cout);
      std::cout << "copied " << r.accounts << " accounts (" << r.items << " items, " << r.blobs << " blobs of "
                << r.blobBytes << " bytes); " << r.skipped << " were there already\n";
      return 0;
    }
    if (cmd == "signup") return signupCommand(a, *storage);
    if (cmd == "verify") {
      auto blobs = openBlobStore(choice);
      // The exit code carries the result: 0 when verifyStorage returns true, 1 when it returns
      // false.
      return verifyStorage(*storage, *blobs, std::cout) ? 0 : 1;
    }
    if (cmd == "gc") {
      auto blobs = openBlobStore(choice);
      // No Api exists in this process, so there are no blob mutexes to offer and the lock lookup
      // is null.
      printUpkeep(runUpkeep(*storage, *blobs, nowMs(), UpkeepConfig{}, nullptr));
      return 0;
    }
    usageError("unknown command " + cmd);
  } catch (const std::exception& e) {
    std::cerr << "inkwarden-server: " << e.what() << '\n';
    return 1;
  }
}
