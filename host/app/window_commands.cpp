/*
 * Forwards a hide command to the host and answers null.
 */
#include "app/command_handlers.h"

namespace iw {

CommandResult hideWindow(HostContext& host, const CommandArgs&) {
  host.app.hideWindow();
  return Answer::null();
}

}  // namespace iw
