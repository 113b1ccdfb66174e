#pragma once
// Handlers of the command table, one per command, grouped by the subsystem
// that owns them.
#include "app/command_table.h"

namespace iw {

// Database (storage/database_commands.cpp)
CommandResult boot(HostContext&, const CommandArgs&);
CommandResult resetLocalData(HostContext&, const CommandArgs&);
CommandResult dbExecute(HostContext&, const CommandArgs&);
CommandResult dbExecuteBatch(HostContext&, const CommandArgs&);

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

// OAuth loopback receiver (services/oauth_commands.cpp)
CommandResult oauthBegin(HostContext&, const CommandArgs&);
CommandResult oauthWait(HostContext&, const CommandArgs&);
CommandResult oauthCancel(HostContext&, const CommandArgs&);

// File dialogs and picked files (services/file_commands.cpp)
CommandResult pickFiles(HostContext&, const CommandArgs&);
CommandResult pickImport(HostContext&, const CommandArgs&);
CommandResult readPicked(HostContext&, const CommandArgs&);
CommandResult readImport(HostContext&, const CommandArgs&);
CommandResult saveFile(HostContext&, const CommandArgs&);

// Window (app/window_commands.cpp)
CommandResult hideWindow(HostContext&, const CommandArgs&);

// Menu (app/menu.cpp)
CommandResult setMenuLanguageCommand(HostContext&, const CommandArgs&);

// HTTP proxy (services/http_proxy.cpp)
CommandResult httpRequest(HostContext&, const CommandArgs&);

// Update check and links (services/update_check.cpp, services/links.cpp)
CommandResult checkLatest(HostContext&, const CommandArgs&);
CommandResult openExternal(HostContext&, const CommandArgs&);
CommandResult openHelp(HostContext&, const CommandArgs&);

// Quit (app/quit.cpp)
CommandResult quitNowCommand(HostContext&, const CommandArgs&);
CommandResult quitCancelCommand(HostContext&, const CommandArgs&);

}  // namespace iw
