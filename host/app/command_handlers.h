#pragma once
// Handlers of the command table, one per command, grouped by the subsystem
// that owns them.
#include "app/command_table.h"

namespace iw {

// Database (storage/database_commands.cpp)
CommandResult boot(HostContext&, const CommandArgs&);
CommandResult resetLocalData(HostContext&, const CommandArgs&);
CommandResult dbExecute(HostContext&, const CommandArgs&);

// Blob store (storage/blob_commands.cpp)
CommandResult blobHas(HostContext&, const CommandArgs&);
CommandResult blobPut(HostContext&, const CommandArgs&);
CommandResult blobGet(HostContext&, const CommandArgs&);
CommandResult blobDelete(HostContext&, const CommandArgs&);
CommandResult blobList(HostContext&, const CommandArgs&);

// Secrets (storage/secret_commands.cpp)
CommandResult secretGet(HostContext&, const CommandArgs&);
CommandResult secretSet(HostContext&, const CommandArgs&);
CommandResult secretDelete(HostContext&, const CommandArgs&);

// Window (app/window_commands.cpp)
CommandResult hideWindow(HostContext&, const CommandArgs&);

// Quit (app/quit.cpp)
CommandResult quitNowCommand(HostContext&, const CommandArgs&);
CommandResult quitCancelCommand(HostContext&, const CommandArgs&);

}  // namespace iw
