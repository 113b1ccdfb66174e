#pragma once
// The Linux application around the portable command layer: one GtkApplication
// (a second launch re-opens the running one), the main window with the page,
// and the platform side of HostContext.
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/host_context.h"
#include "platform/app_menu.h"
#include "platform/color_scheme.h"
#include "platform/desktop_links.h"
#include "platform/file_choosers.h"
#include "platform/gobject_ptr.h"
#include "platform/main_queue.h"
#include "platform/main_window.h"

namespace iw {

inline constexpr const char* kApplicationId = "com.inkwarden.desktop";

class Shell final : public EventSink, public AppControl, public FileDialogs {
 public:
  // nullptr when the application cannot be built.
  static std::unique_ptr<Shell> create();
  ~Shell() override;

  // Runs until the application ends; answers the process's exit status.
  int run(int argc, char** argv);

  // EventSink
  void emit(std::string_view name, const Json& payload) override;
  // AppControl
  void hideWindow() override;
  void showWindow() override;
  void exitApplication(int code) override;
  Result<void> setMenuLanguage(std::string_view lang) override;
  void releaseTermination() override;
  // FileDialogs
  std::optional<std::vector<std::string>> openFiles(std::string_view title, const std::vector<FileFilter>& filters,
                                                    bool multiple) override;
  Result<std::optional<std::string>> saveFile(std::string_view suggestedName) override;

 private:
  explicit Shell(GtkApplication* app);

  static void onStartup(GApplication*, gpointer self);
  static void onActivate(GApplication*, gpointer self);
  static void onShutdown(GApplication*, gpointer self);
  // The desktop session is about to end (GtkApplication's query-end).
  static void onQueryEnd(GtkApplication*, gpointer self);
  // GApplication lost its bus name and would quit: a quit the toolkit asks for.
  static gboolean onNameLost(GApplication*, gpointer self);

  Result<void> setUp();
  void reportSetupFailure(const std::string& message);
  void installSignalHandlers();
  // What a termination request of the system does.
  void systemQuitRequested();
  void stopCommands();

  MainQueue queue_;
  GObjectPtr<GtkApplication> app_;
  FileChoosers choosers_;
  DesktopLinks links_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<HostContext> host_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<AppMenu> menu_;
  std::unique_ptr<ColorSchemeFollower> colorScheme_;
  // Inhibitions of the session's end while the page answers; main thread.
  std::vector<guint> sessionHolds_;
  std::vector<guint> signalSources_;
  std::atomic<bool> loopRunning_{false};
  static constexpr int kNoExitCode = -1;
  std::atomic<int> exitCode_{kNoExitCode};  // set by exitApplication
};

}  // namespace iw
