#pragma once
// Quitting never ends the process behind the page's back: the page hears
// "quit-requested" and answers quit_now or quit_cancel; a page that does not
// answer within the answer delay is overruled, so it cannot block a shutdown.
#include <chrono>
#include <functional>
#include <optional>

#include "app/host_context.h"

namespace iw {

inline constexpr std::chrono::milliseconds kQuitAnswerDelay{4000};

// Runs the watchdogs. The real one starts a plain thread that sleeps; tests
// use a fake clock.
class QuitTimer {
 public:
  virtual ~QuitTimer() = default;
  // Calls fn once, on any thread, delay from now.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};
QuitTimer& sleepingThreadTimer();

// A termination request of the system (SIGTERM, SIGINT, SIGHUP, the desktop
// session ending). Main thread. Ends the application at once when a quit is
// already under way (forceQuit); otherwise the request waits for the page, and
// while one waits a second request adds no event and no watchdog. The
// platform may hold something for the waiting request (the session); it lets
// go in AppControl::releaseTermination.
void systemTerminationRequest(HostContext& host, QuitTimer& timer = sleepingThreadTimer());

// An exit request of the shell's event loop. code is set when the host asked
// for the exit itself. Answers true when the exit may go ahead; false: it is
// refused and the page was asked.
bool shellExitRequest(HostContext& host, std::optional<int> code, QuitTimer& timer = sleepingThreadTimer());

// The page agrees to quit / refuses the pending quit.
void quitNow(HostContext& host);
void quitCancel(HostContext& host);

// Whether a system termination request waits for its answer
// (terminatePending).
bool terminationPending();

}  // namespace iw
