#include "app/quit.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "app/command_handlers.h"

namespace iw {
namespace {

// terminatePending, with the number of the waiting request instead of true
// (0: none waits). A watchdog answers only the request it was started for,
// so one left over from a cancelled request cannot cut a later request short.
std::atomic<std::uint64_t> pendingRequest{0};
std::atomic<std::uint64_t> lastRequest{0};

void answer(HostContext& host, bool terminate) {
  host.app.releaseTermination();
  if (terminate) host.app.exitApplication(0);
}

// Answers the waiting system request. Exactly one of quit_now, quit_cancel and
// the watchdog finds it pending; the others get false.
bool replyToTerminate(HostContext& host, bool terminate) {
  if (pendingRequest.exchange(0) == 0) return false;
  answer(host, terminate);
  return true;
}

class SleepingThreadTimer final : public QuitTimer {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    std::thread([delay, fn = std::move(fn)] {
      std::this_thread::sleep_for(delay);
      fn();
    }).detach();
  }
};

}  // namespace

QuitTimer& sleepingThreadTimer() {
  static SleepingThreadTimer timer;
  return timer;
}

bool terminationPending() { return pendingRequest.load() != 0; }

void systemTerminationRequest(HostContext& host, QuitTimer& timer) {
  if (host.state.forceQuit) return host.app.exitApplication(0);
  const std::uint64_t request = ++lastRequest;
  std::uint64_t none = 0;
  if (!pendingRequest.compare_exchange_strong(none, request)) return;  // an earlier one waits
  host.events.emit("quit-requested", nullptr);
  timer.after(kQuitAnswerDelay, [&host, request] {
    std::uint64_t mine = request;
    if (!pendingRequest.compare_exchange_strong(mine, 0)) return;  // answered already
    host.state.forceQuit = true;
    answer(host, true);
  });
}

bool shellExitRequest(HostContext& host, std::optional<int> code, QuitTimer& timer) {
  if (code || host.state.forceQuit) return true;
  const auto generation = ++host.state.quitGeneration;
  host.events.emit("quit-requested", nullptr);
  timer.after(kQuitAnswerDelay, [&host, generation] {
    if (host.state.quitGeneration.load() != generation) return;  // cancelled, or a newer request
    // forceQuit already set: quit_now or the other watchdog has asked for the
    // exit, which is under way; a second one would only cut it short.
    if (!host.state.forceQuit.exchange(true)) host.app.exitApplication(0);
  });
  return false;
}

void quitNow(HostContext& host) {
  host.state.forceQuit = true;
  if (!replyToTerminate(host, true)) host.app.exitApplication(0);
}

void quitCancel(HostContext& host) {
  ++host.state.quitGeneration;
  (void)replyToTerminate(host, false);
}

CommandResult quitNowCommand(HostContext& host, const CommandArgs&) {
  quitNow(host);
  return Answer::null();
}

CommandResult quitCancelCommand(HostContext& host, const CommandArgs&) {
  quitCancel(host);
  return Answer::null();
}

}  // namespace iw
