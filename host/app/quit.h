#pragma once
// Quitting never ends the process behind the page's back: the page hears
// "quit-requested" and answers quit_now or quit_cancel; a page that does not
// answer within the answer delay is overruled, so it cannot block a shutdown.
#include <chrono>
#include <optional>

#include "app/host_context.h"

namespace iw {

inline constexpr std::chrono::milliseconds kQuitAnswerDelay{4000};

// A termination request of the system (SIGTERM, SIGINT, SIGHUP, the session
// ending). While one waits, a second request adds no event and no watchdog.
void systemTerminationRequest(HostContext& host, std::chrono::milliseconds delay = kQuitAnswerDelay);

// An exit request of the shell's event loop. code is set when the host asked
// for the exit itself. Answers true when the exit may go ahead.
bool shellExitRequest(HostContext& host, std::optional<int> code,
                      std::chrono::milliseconds delay = kQuitAnswerDelay);

// The page agrees to quit / refuses the pending quit.
void quitNow(HostContext& host);
void quitCancel(HostContext& host);

// Whether a system termination request waits for its answer.
bool terminationPending();

}  // namespace iw
