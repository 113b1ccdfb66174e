/*
 * Runs the quit protocol against a fake host and a clock that moves only on demand, so the
 * four-second delay costs no real time. Each test makes a system or shell request, advances the
 * clock around the deadline and counts exits, releases and events. System requests are tracked by
 * a process-wide number and shell requests by a generation in the host state, so the two kinds are
 * tested apart. One test uses the real timer.
 */
#include "app/quit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <mutex>

#include "app/command_table.h"
#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when told; watchdogs run inside advance().
class FakeClock final : public QuitTimer {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    due_.emplace(now_ + delay, std::move(fn));
  }
  // Steps from one due time to the next, so a task sees the time it was due at, and a task it adds
  // within the span still runs. A task due exactly at the end runs as well: with one due at 4000
  // ms, advancing 3999 ms does nothing and 1 ms more runs it.
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (due_.empty() || due_.begin()->first > until) break;
        now_ = due_.begin()->first;
        fn = std::move(due_.begin()->second);
        due_.erase(due_.begin());
      }
      // Called with the mutex released, since a task that calls after() or waiting() would
      // otherwise lock it twice.
      fn();
    }
    now_ = until;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return due_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  // A multimap, so that two tasks due at the same moment are both kept.
  std::multimap<std::chrono::milliseconds, std::function<void()>> due_;
};

struct Quit : ::testing::Test, testing::FakeHost<> {
  FakeClock clock;

  int quitEvents() const {
    // The comparison adds 1 for a match and 0 otherwise.
    int n = 0;
    for (const auto& e : events.events()) n += e.first == "quit-requested";
    return n;
  }
  void TearDown() override {
    // terminatePending is process-wide: leave it clear for the next test.
    quitCancel(host);
  }
};

TEST_F(Quit, SystemRequestAnsweredAfterOneSecondExitsOnceWithOneEvent) {
  systemTerminationRequest(host, clock);
  EXPECT_EQ(quitEvents(), 1);
  EXPECT_TRUE(terminationPending());
  clock.advance(1s);
  EXPECT_EQ(app.exits.load(), 0);
  quitNow(host);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
  EXPECT_EQ(app.releases.load(), 1) << "the session hold is let go";
  EXPECT_FALSE(terminationPending());
  // Passes the deadline at 4 s: the watchdog still wakes, but its request number is no longer the
  // pending one.
  clock.advance(10s);
  EXPECT_EQ(app.exits.load(), 1) << "the watchdog found nothing pending";
  EXPECT_EQ(quitEvents(), 1);
}

TEST_F(Quit, QuitCancelKeepsTheAppRunningAndNothingHappensFourSecondsLater) {
  systemTerminationRequest(host, clock);
  clock.advance(1s);
  quitCancel(host);
  EXPECT_EQ(app.releases.load(), 1);
  // Reaches 5 s, beyond the cancelled request's deadline at 4 s.
  clock.advance(4s);
  clock.advance(10s);
  EXPECT_EQ(app.exits.load(), 0);
  EXPECT_FALSE(state.forceQuit.load());
  EXPECT_FALSE(terminationPending());
}

TEST_F(Quit, AFrozenPageIsOverruledAfterFourSeconds) {
  systemTerminationRequest(host, clock);
  clock.advance(3999ms);
  EXPECT_EQ(app.exits.load(), 0);
  clock.advance(1ms);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
  EXPECT_EQ(app.releases.load(), 1);
  EXPECT_TRUE(state.forceQuit.load());
  EXPECT_FALSE(terminationPending());
  // From now on quit requests go straight through, without asking the page.
  systemTerminationRequest(host, clock);
  // With forceQuit set the system request calls for an exit itself, hence the second one; the
  // shell request below only answers true and adds none.
  EXPECT_EQ(app.exits.load(), 2);
  EXPECT_TRUE(shellExitRequest(host, std::nullopt, clock));
  EXPECT_EQ(quitEvents(), 1);
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(Quit, TwoSystemRequestsBeforeAnAnswerGiveOneEventAndOneWatchdog) {
  systemTerminationRequest(host, clock);
  clock.advance(2s);
  systemTerminationRequest(host, clock);
  EXPECT_EQ(quitEvents(), 1);
  // The second request returned early, so the deadline still counts from the first.
  EXPECT_EQ(clock.waiting(), 1u);
  clock.advance(2s);  // four seconds after the first request
  EXPECT_EQ(app.exits.load(), 1);
  clock.advance(10s);
  EXPECT_EQ(app.exits.load(), 1);
}

TEST_F(Quit, AWatchdogOfACancelledRequestDoesNotCutALaterOneShort) {
  systemTerminationRequest(host, clock);
  clock.advance(1s);
  quitCancel(host);
  clock.advance(2s);
  systemTerminationRequest(host, clock);  // at 3 s; the first watchdog wakes at 4 s
  EXPECT_EQ(quitEvents(), 2);
  // Now at 4 s: the first watchdog finds the second request's number pending and leaves it alone.
  // The second is due at 3 + 4 = 7 s.
  clock.advance(1s);
  EXPECT_EQ(app.exits.load(), 0) << "the first request's watchdog has nothing to answer";
  clock.advance(3s);
  EXPECT_EQ(app.exits.load(), 1) << "the second request's own watchdog, 4 s after it";
}

TEST_F(Quit, QuitNowAloneExitsWithZero) {
  quitNow(host);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
  // The release belongs to answering a system request, so a direct quit does without it.
  EXPECT_EQ(app.releases.load(), 0) << "no system request was waiting";
  EXPECT_TRUE(state.forceQuit.load());
}

TEST_F(Quit, AnExitTheHostAskedForPasses) {
  // An exit code of 0 counts as given: what matters is that the optional holds a value, not which
  // one.
  EXPECT_TRUE(shellExitRequest(host, 0, clock));
  EXPECT_TRUE(shellExitRequest(host, 3, clock));
  EXPECT_EQ(quitEvents(), 0);
  EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(Quit, ShellRequestOfASilentPageExitsAfterFourSeconds) {
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, clock));
  EXPECT_EQ(quitEvents(), 1);
  clock.advance(3999ms);
  EXPECT_EQ(app.exits.load(), 0);
  clock.advance(1ms);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
  EXPECT_TRUE(state.forceQuit.load());
}

TEST_F(Quit, QuitCancelDisarmsAShellWatchdog) {
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, clock));
  clock.advance(1s);
  // No system request waits here; it is the raised quitGeneration that makes the watchdog give up.
  quitCancel(host);
  clock.advance(10s);
  EXPECT_EQ(app.exits.load(), 0);
  EXPECT_FALSE(state.forceQuit.load());
}

TEST_F(Quit, OnlyTheNewestShellWatchdogActs) {
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, clock));
  clock.advance(2s);
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, clock));
  // Unlike system requests, each shell request asks the page again and starts its own delay. The
  // second, made at 2 s, is due at 6 s.
  EXPECT_EQ(quitEvents(), 2);
  clock.advance(2s);  // the first watchdog wakes and finds a newer generation
  EXPECT_EQ(app.exits.load(), 0);
  clock.advance(2s);
  EXPECT_EQ(app.exits.load(), 1);
}

TEST_F(Quit, QuitNowAnswersAShellRequest) {
  EXPECT_FALSE(shellExitRequest(host, std::nullopt, clock));
  quitNow(host);
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_TRUE(shellExitRequest(host, std::nullopt, clock)) << "forceQuit lets the following exit through";
  // quitNow leaves the generation as it was, so the watchdog gets past that check and is stopped
  // only by forceQuit being set already.
  clock.advance(10s);
  EXPECT_EQ(app.exits.load(), 1) << "the exit is under way; the watchdog does not ask a second time";
}

TEST_F(Quit, TheRealTimerRunsItsTaskOnAnotherThreadAfterTheDelay) {
  std::atomic<bool> ran{false};
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsedMs{0};
  sleepingThreadTimer().after(50ms, [&] {
    elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Set last, so that whoever sees it true also sees the measured time.
    ran = true;
  });
  // Polls for about two seconds at least before giving up, which leaves a slow machine ample room
  // for a 50 ms delay.
  for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ran.load());
  EXPECT_GE(elapsedMs.load(), 50);
}

TEST_F(Quit, TheCommandsAreInTheTableAndSynchronous) {
  for (const char* name : {"quit_now", "quit_cancel", "hide_window", "set_menu_language"}) {
    const CommandSpec* command = findCommand(name);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->mode, Mode::Sync) << name;
  }
}

}  // namespace
}  // namespace iw
