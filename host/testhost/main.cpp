// inkwarden-testhost: the host's command layer without a window.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/data_directory.h"
#include "app/system_language.h"
#include "app/test_doubles.h"
#include "common/random.h"
#include "platform/libsecret_store.h"
#include "services/http_text.h"
#include "storage/memory_secret_store.h"
#include "testhost/testhost.h"

namespace {

// Builds the whole test host from environment variables, serves it on loopback and waits for a
// reason to end. Settings that cannot be used stop the process through die() with status 1 before
// anything listens. Once the server runs, a single line on standard output gives its address and
// token to whoever started it. Stop signals, the end of standard input and an exit asked for by
// the application all meet in requestExit, which stores the code and wakes the main thread to stop
// the server.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> splitCommaList(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

[[noreturn]] void die(const std::string& message) {
  std::cerr << "inkwarden-testhost: " << message << "\n";
  std::exit(1);
}

}  // namespace

int main() {
  // Signals are taken by sigwait below, so no other thread may receive them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto dataDir = iw::resolveDataDirectory();
  if (!dataDir) die(dataDir.error());
  if (auto made = iw::createDataDirectories(*dataDir); !made) die(made.error());

  int port = 0;
  if (auto p = env("IW_TESTHOST_PORT"); !p.empty()) {
    char* end = nullptr;
    long v = std::strtol(p.c_str(), &end, 10);
    // A leftover character, as in "80x", is refused. A number too large for long is clamped by
    // strtol and then fails the range test.
    if (*end != '\0' || v < 0 || v > 65535) die("IW_TESTHOST_PORT is not a port: " + p);
    port = static_cast<int>(v);
  }

  std::unique_ptr<iw::SecretStore> secrets;
  const std::string secretsKind = env("IW_TESTHOST_SECRETS");
  if (secretsKind.empty() || secretsKind == "memory") {
    secrets = std::make_unique<iw::MemorySecretStore>();
  } else if (secretsKind == "system") {
    secrets = std::make_unique<iw::LibsecretStore>(iw::keychainServiceName());
  } else {
    die("IW_TESTHOST_SECRETS must be memory or system, not " + secretsKind);
  }

  auto langs = env("IW_TESTHOST_LANGS");
  // Empty items are dropped, so "de,,en" gives two languages.
  std::vector<std::string> preferred = langs.empty() ? iw::processPreferredLanguages() : splitCommaList(langs);

  std::atomic<int> exitCode{-1};
  const pthread_t mainThread = pthread_self();
  // The exchange succeeds just once, from -1, so the first exit code wins. Codes must be 0 or
  // more, because the wait loop below takes a negative value to mean that no exit was requested.
  auto requestExit = [&](int code) {
    int expected = -1;
    if (exitCode.compare_exchange_strong(expected, code)) pthread_kill(mainThread, SIGUSR1);
  };

  iw::AppState state(*dataDir);
  iw::testhost::EventHub events;
  iw::testhost::ScriptedDialogs dialogs;
  iw::testhost::TestAppControl app(requestExit);
  // There is no desktop to open links on: they are only recorded.
  iw::testing::RecordingLinks links;
  iw::HostContext host{state, *secrets, events, app, dialogs, preferred, links};
  // Tests that stand in for Dropbox on loopback name their hosts and the
  // authority that signed their certificate.
  iw::ProxyTestTrust trust;
  trust.caFile = env("IW_TESTHOST_CA_FILE");
  for (auto& name : splitCommaList(env("IW_TESTHOST_DROPBOX_HOSTS"))) trust.dropboxHosts.push_back(iw::asciiLower(name));
  if (!trust.caFile.empty() || !trust.dropboxHosts.empty()) host.proxyTestTrust = &trust;

  auto token = iw::makeHexToken(16);
  if (!token) die(token.error());
  iw::testhost::TestHost server(host, events, dialogs, *token);
  auto bound = server.start(port);
  if (!bound) die(bound.error());

  // endl flushes, so a parent reading through a pipe gets the line at once. It carries the bound
  // port, which differs from the requested one when that was 0.
  std::cout << "inkwarden-testhost listening on http://127.0.0.1:" << *bound << " token " << *token << std::endl;

  // A closed standard input means the parent is gone.
  std::thread([&requestExit] {
    char buffer[256];
    // The input itself is ignored; end of file or a read error ends the loop.
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    requestExit(0);
  }).detach();

  int signal = 0;
  while (exitCode.load() < 0) {
    // The signals are blocked, so a SIGUSR1 sent before this call stays pending and is not lost.
    // One from outside leaves the code at -1, and the loop waits again.
    sigwait(&stopSignals, &signal);
    if (signal != SIGUSR1) requestExit(0);
  }
  server.stop();
  std::cout.flush();
  // Ends the process without running destructors, so the detached reader never sees main's
  // variables destroyed. It need not flush streams either, hence the explicit flush above.
  std::_Exit(exitCode.load());
}
