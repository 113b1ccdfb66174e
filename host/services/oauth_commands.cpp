// oauth_begin, oauth_wait and oauth_cancel.
#include "app/command_handlers.h"
#include "services/oauth_receiver.h"

namespace iw {

CommandResult oauthBegin(HostContext& host, const CommandArgs& args) {
  auto port = beginOAuthFlow(host.state.oauth, args.str("expectedState"));
  if (!port) return std::move(port).takeError();
  return Answer::value(*port);
}

CommandResult oauthWait(HostContext& host, const CommandArgs&) {
  // Blocks this thread until the flow ends, so a cancel has to come in on another one.
  auto code = waitOAuthFlow(*host.state.oauth);
  if (!code) return std::move(code).takeError();
  return Answer::value(std::move(*code));
}

CommandResult oauthCancel(HostContext& host, const CommandArgs&) {
  // Raises a flag only and succeeds without a flow too; the waiter learns of it from the listener.
  cancelOAuthFlow(*host.state.oauth);
  return Answer::null();
}

}  // namespace iw
