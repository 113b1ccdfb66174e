#pragma once
// A throw-away PostgreSQL cluster for tests: initdb into a temporary folder,
// listening on 127.0.0.1 on a free port with its socket in that folder, started
// on first use and stopped when the test process ends (or dies: a watchdog
// process stops it once the test's end of a pipe closes).
//
// initdb and the server refuse to run as root, and tests often run as root:
// then the cluster runs as the user "nobody" (override with IW_TEST_PG_USER).
// When the server binaries are missing this throws, so a machine without
// PostgreSQL fails these tests instead of skipping them.
//
// initdb runs once per PostgreSQL version and user: the result is kept as
// /tmp/iw-pg-template-<version>-<uid> (published whole by a rename, never
// changed after) and each test process starts from a copy of it.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pqxx/pqxx>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace iw::server::testing {

class TestPostgres {
 public:
  // durable: commits reach the disk (for benchmarks); tests skip that. Only
  // the first call's choice counts.
  static TestPostgres& shared(bool durable = false) {
    static TestPostgres instance(durable);
    return instance;
  }

  // A new, empty database on the cluster; answers its connection string.
  std::string createDatabase() { return conninfo(newDatabase()); }

  // The same, answering the database's name.
  std::string newDatabase() {
    static std::atomic<int> counter{0};
    std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    pqxx::connection admin(conninfo("postgres"));
    pqxx::nontransaction tx(admin);
    tx.exec("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    return name;
  }

  std::string conninfo(const std::string& db) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=" + db + " connect_timeout=10";
  }
  std::string url(const std::string& db) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  int port() const { return port_; }
  // The postmaster's process id (from its pid file), 0 when not running.
  pid_t postmasterPid() const {
    std::ifstream in(dir_ / "data" / "postmaster.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }
  const std::filesystem::path& bindir() const { return bindir_; }
  // Runs a server binary (pg_ctl, pg_dump, ...) as the cluster's user.
  int runTool(const std::string& tool, std::vector<std::string> args, const std::filesystem::path& log) const {
    args.insert(args.begin(), (bindir_ / tool).string());
    return run(args, log);
  }

  ~TestPostgres() {
    if (watchdogPipe_ >= 0) ::close(watchdogPipe_);  // the watchdog stops the cluster
    if (watchdog_ > 0) ::waitpid(watchdog_, nullptr, 0);
  }

 private:
  explicit TestPostgres(bool durable) {
    bindir_ = findBindir();
    char tmpl[] = "/tmp/iw-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("test postgres: cannot make a temporary folder");
    dir_ = tmpl;
    if (::geteuid() == 0) {
      const char* name = std::getenv("IW_TEST_PG_USER");
      passwd* pw = ::getpwnam(name && *name ? name : "nobody");
      if (!pw) throw std::runtime_error("test postgres: no unprivileged user to run the cluster as");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      if (::chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("test postgres: cannot hand over " + dir_.string());
    }
    auto data = (dir_ / "data").string();
    // Every test process needs a cluster; copying a finished one is several
    // times faster than initdb.
    auto made = sharedTemplate();
    bool copied = !made.empty() && run({"/bin/cp", "-a", made.string(), data}, dir_ / "initdb.log") == 0;
    auto fresh = [&] {
      std::error_code ec;
      std::filesystem::remove_all(data, ec);
      if (initdb(data, dir_ / "initdb.log") != 0) fail("initdb failed", dir_ / "initdb.log");
    };
    if (!copied) fresh();
    startWatchdog();
    // Another process may take the port between choosing and binding it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = freePort();
      std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_.string() +
                            " -c max_connections=200" +
                            (durable ? "" : " -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
      if (run({(bindir_ / "pg_ctl").string(), "-D", data, "-w", "-t", "60", "-l", (dir_ / "server.log").string(), "-o",
               options, "start"},
              dir_ / "pg_ctl.log") == 0)
        return;
      if (copied) {
        // Perhaps a damaged copy: make this one afresh. The template itself
        // stays, since other test processes may be copying it right now
        // (removing it under them could hand them a partial cluster).
        fresh();
        copied = false;
      }
    }
    fail("the server did not start", dir_ / "server.log");
  }

  int initdb(const std::string& data, const std::filesystem::path& log) const {
    return run({(bindir_ / "initdb").string(), "-D", data, "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8",
                "--locale=C"},
               log);
  }

  // A freshly made cluster kept for this PostgreSQL version and user, made
  // once under a lock and published by renaming; empty when it cannot be had.
  std::filesystem::path sharedTemplate() const {
    namespace fs = std::filesystem;
    std::string tag = bindir_.parent_path().filename().string() + "-" + std::to_string(::geteuid() == 0 ? uid_ : ::geteuid());
    fs::path ready = fs::path("/tmp") / ("iw-pg-template-" + tag);
    if (fs::exists(ready / "PG_VERSION")) return ready;
    fs::path lockFile = fs::path("/tmp") / ("iw-pg-template-" + tag + ".lock");
    int lock = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return {};
    struct Unlock {
      int fd;
      ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (::flock(lock, LOCK_EX) != 0) return {};
    if (fs::exists(ready / "PG_VERSION")) return ready;
    fs::path making = dir_ / "template";
    if (initdb(making.string(), dir_ / "template.log") != 0) return {};
    std::error_code ec;
    fs::rename(making, ready, ec);
    return ec ? fs::path() : ready;
  }

  [[noreturn]] void fail(const std::string& what, const std::filesystem::path& log) const {
    std::stringstream text;
    {
      std::ifstream in(log);
      text << in.rdbuf();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw std::runtime_error("test postgres: " + what + ":\n" + text.str());
  }

  static std::filesystem::path findBindir() {
    if (const char* d = std::getenv("IW_TEST_PG_BINDIR"); d && *d) {
      if (!std::filesystem::exists(std::filesystem::path(d) / "initdb"))
        throw std::runtime_error(std::string("test postgres: no initdb in IW_TEST_PG_BINDIR=") + d);
      return d;
    }
    std::filesystem::path best;
    int bestVersion = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      int v = std::atoi(e.path().filename().c_str());
      if (v > bestVersion && std::filesystem::exists(e.path() / "bin" / "initdb")) {
        bestVersion = v;
        best = e.path() / "bin";
      }
    }
    if (best.empty())
      throw std::runtime_error(
          "test postgres: no PostgreSQL server found under /usr/lib/postgresql (install postgresql-15, see "
          "scripts/setup.sh, or set IW_TEST_PG_BINDIR)");
    return best;
  }

  static int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    ::close(s);
    if (port == 0) throw std::runtime_error("test postgres: no free port");
    return port;
  }

  void dropPrivileges() const {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
  }

  // Runs argv as the cluster's user with output to log; answers the exit code.
  // The child only makes system calls: the test process may have threads.
  int run(const std::vector<std::string>& argv, const std::filesystem::path& log) const {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::string logFile = log.string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("test postgres: fork failed");
    if (pid == 0) {
      dropPrivileges();
      int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null >= 0) ::dup2(null, 0);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // A process of its own session that waits for the end of the pipe, then
  // stops the cluster and removes its folder.
  void startWatchdog() {
    std::string pgCtl = (bindir_ / "pg_ctl").string(), data = (dir_ / "data").string(), dir = dir_.string();
    const char* script = "cat >/dev/null; \"$0\" -D \"$1\" -m immediate -w stop; rm -rf \"$2\"";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("test postgres: pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("test postgres: fork failed");
    if (pid == 0) {
      ::setsid();
      dropPrivileges();
      ::dup2(fds[0], 0);
      int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execl("/bin/sh", "sh", "-c", script, pgCtl.c_str(), data.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    watchdogPipe_ = fds[1];
    watchdog_ = pid;
  }

  std::filesystem::path bindir_, dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int port_ = 0;
  int watchdogPipe_ = -1;
  pid_t watchdog_ = -1;
};

}  // namespace iw::server::testing
