#pragma once
// What the portable command layer needs from the platform around it. The GTK
// shell and the test host each provide these.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/command.h"
#include "app/link_opener.h"
#include "storage/secret_store.h"

namespace iw {

// Host-to-page events. May be called from any thread; delivery keeps the order
// of the calls.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

// The window and the application's life. Called from any thread; the
// implementation moves the work to its main thread where needed.
class AppControl {
 public:
  virtual ~AppControl() = default;
  virtual void hideWindow() = 0;
  virtual void showWindow() = 0;
  // Ends the event loop with this exit code (or the process, when there is no
  // loop any more).
  virtual void exitApplication(int code) = 0;
  // Builds the application menu for lang (app/menu.h) and installs it in
  // place of the old one; fails with the toolkit's text.
  virtual Result<void> setMenuLanguage(std::string_view lang) = 0;
  // A system termination request has its answer (quit_now, quit_cancel or the
  // watchdog): whatever the platform holds for it, such as a desktop session
  // kept from ending, is let go. Comes before the exit of a "terminate" answer.
  virtual void releaseTermination() = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // shell-style, e.g. "*.md"
};

// System file dialogs. Called from worker threads; they block until the user
// answers. std::nullopt means the dialog was cancelled.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::vector<std::string>> openFiles(std::string_view title,
                                                            const std::vector<FileFilter>& filters,
                                                            bool multiple) = 0;
  // Fails when the chosen location is not a file path the host can write.
  virtual Result<std::optional<std::string>> saveFile(std::string_view suggestedName) = 0;
};

// Stand-ins for Dropbox that only the test host points the HTTP proxy at:
// these hosts count as Dropbox's, and their certificates are checked against
// the authority in caFile instead of the system's. The application never sets
// one, so it reaches the real hosts with the system's verification alone.
struct ProxyTestTrust {
  std::vector<std::string> dropboxHosts;  // lower case
  std::string caFile;
};

struct HostContext {
  AppState& state;
  SecretStore& secrets;
  EventSink& events;
  AppControl& app;
  FileDialogs& dialogs;
  // The preferred-language list of the process, most preferred first.
  std::vector<std::string> preferredLanguages;
  LinkOpener& links;
  const ProxyTestTrust* proxyTestTrust = nullptr;
};

}  // namespace iw
