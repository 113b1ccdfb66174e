#include "app/quit.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw {
namespace {

using namespace std::chrono_literals;
constexpr auto kDelay = 100ms;

struct Quit : ::testing::Test {
  AppState state{"/nonexistent"};
  MemorySecretStore secrets;
  testing::RecordingEvents events;
  testing::RecordingApp app;
  testing::NoDialogs dialogs;
  HostContext host{state, secrets, events, app, dialogs, {}};

  int quitEvents() const {
    int n = 0;
    for (const auto& e : events.events()) n += e.first == "quit-requested";
    return n;
  }
  void TearDown() override {
    // Let a watchdog of this test finish before the fixture goes away.
    std::this_thread::sleep_for(kDelay * 2);
    quitCancel(host);
  }
};

TEST_F(Quit, SystemRequestWaitsForThePageAndQuitNowEndsIt) {
  systemTerminationRequest(host, kDelay);
  systemTerminationRequest(host, kDelay);  // a second one adds nothing
  EXPECT_EQ(quitEvents(), 1);
  EXPECT_EQ(app.exits.load(), 0);
  quitNow(host);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(app.exits.load(), 1) << "the watchdog found nothing pending";
}

TEST_F(Quit, QuitCancelKeepsTheAppRunningPastTheWatchdog) {
  systemTerminationRequest(host, kDelay);
  quitCancel(host);
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(app.exits.load(), 0);
  EXPECT_FALSE(state.forceQuit.load());
  EXPECT_FALSE(terminationPending());
}

TEST_F(Quit, ASilentPageIsOverruledAfterTheDelay) {
  systemTerminationRequest(host, kDelay);
  std::this_thread::sleep_for(kDelay * 3);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_TRUE(state.forceQuit.load());
  // From now on quit requests go straight through.
  systemTerminationRequest(host, kDelay);
  EXPECT_EQ(app.exits.load(), 2);
  EXPECT_TRUE(shellExitRequest(host, std::nullopt, kDelay));
}

TEST_F(Quit, ShellExitRequestsAreHeldAndOnlyTheNewestWatchdogActs) {
  EXPECT_TRUE(shellExitRequest(host, 0, kDelay)) << "an exit the host asked for passes";
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, kDelay));
  quitCancel(host);
  std::this_thread::sleep_for(kDelay * 2);
  EXPECT_EQ(app.exits.load(), 0);
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, kDelay));
  std::this_thread::sleep_for(kDelay * 3);
  EXPECT_EQ(app.exits.load(), 1);
}

TEST_F(Quit, QuitNowWithoutARequestExitsWithZero) {
  quitNow(host);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
}

}  // namespace
}  // namespace iw
