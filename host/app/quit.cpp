#include "app/quit.h"

#include <atomic>
#include <thread>

#include "app/command_handlers.h"

namespace iw {
namespace {

std::atomic<bool> terminatePending{false};

// Answers a waiting system request. Exactly one of quit_now, quit_cancel and
// the watchdog finds it pending; the others get false.
bool replyToTerminate(HostContext& host, bool terminate) {
  if (!terminatePending.exchange(false)) return false;
  if (terminate) host.app.exitApplication(0);
  return true;
}

}  // namespace

bool terminationPending() { return terminatePending.load(); }

void systemTerminationRequest(HostContext& host, std::chrono::milliseconds delay) {
  if (host.state.forceQuit) return host.app.exitApplication(0);
  if (terminatePending.exchange(true)) return;
  host.events.emit("quit-requested", nullptr);
  std::thread([&host, delay] {
    std::this_thread::sleep_for(delay);
    if (terminatePending.load()) {
      host.state.forceQuit = true;
      replyToTerminate(host, true);
    }
  }).detach();
}

bool shellExitRequest(HostContext& host, std::optional<int> code, std::chrono::milliseconds delay) {
  if (code || host.state.forceQuit) return true;
  const auto generation = ++host.state.quitGeneration;
  host.events.emit("quit-requested", nullptr);
  std::thread([&host, delay, generation] {
    std::this_thread::sleep_for(delay);
    if (host.state.quitGeneration.load() == generation) {
      host.state.forceQuit = true;
      host.app.exitApplication(0);
    }
  }).detach();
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
