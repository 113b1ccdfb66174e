#include "platform/shell.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/data_directory.h"
#include "app/quit.h"
#include "app/system_language.h"
#include "platform/bridge_protocol.h"
#include "platform/libsecret_store.h"
#include "platform/message_box.h"

namespace iw {
namespace {

constexpr std::size_t kCommandWorkers = 4;

}  // namespace

std::unique_ptr<Shell> Shell::create() {
  if (!g_application_id_is_valid(kApplicationId)) return nullptr;
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  {
    // The running instance is found on the session bus. Without one there is
    // nothing to find; running on our own beats not starting at all.
    GError* raw = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) flags = G_APPLICATION_NON_UNIQUE;
  }
  GtkApplication* app = gtk_application_new(kApplicationId, flags);
  if (!app) return nullptr;
  g_set_application_name("Inkwarden");
  return std::unique_ptr<Shell>(new Shell(app));
}

Shell::Shell(GtkApplication* app) : app_(GObjectPtr<GtkApplication>::adopt(app)) {
  g_signal_connect(app_.get(), "startup", G_CALLBACK(&Shell::onStartup), this);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(&Shell::onActivate), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(&Shell::onShutdown), this);
}

Shell::~Shell() {
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  window_.reset();
}

int Shell::run(int argc, char** argv) {
  // There are no command-line options; GApplication would otherwise take
  // arguments for files to open or options of its own.
  char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("inkwarden"), nullptr};
  const int status = g_application_run(G_APPLICATION(app_.get()), 1, args);
  const int code = exitCode_.load();
  return code == kNoExitCode ? status : code;
}

void Shell::onStartup(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (auto ready = shell->setUp(); !ready) shell->reportSetupFailure(ready.error());
}

Result<void> Shell::setUp() {
  auto dataDir = resolveDataDirectory();
  if (!dataDir) return std::move(dataDir).takeError();
  if (auto created = createDataDirectories(*dataDir); !created) return created;

  state_ = std::make_unique<AppState>(*dataDir);
  secrets_ = std::make_unique<LibsecretStore>(keychainServiceName());
  host_ = std::make_unique<HostContext>(
      HostContext{*state_, *secrets_, *this, *this, *this, processPreferredLanguages()});
  dispatcher_ = std::make_unique<Dispatcher>(*host_, kCommandWorkers);
  loopRunning_ = true;
  installSignalHandlers();

  window_ = std::make_unique<MainWindow>(
      app_.get(), queue_,
      [this](CommandCall call, Reply reply) { dispatcher_->dispatch(std::move(call), std::move(reply)); },
      [this] { emit("menu", "close-window"); });
  return success();
}

void Shell::reportSetupFailure(const std::string& message) {
  exitCode_ = 1;
  // The box is the report: standard error is reserved. Holding the box as an
  // application window keeps the app alive until it is dismissed; then the
  // app has no window left and ends.
  if (gdk_display_get_default())
    showMessageBox(nullptr, app_.get(), MessageBoxKind::Error, "Inkwarden cannot start", message, [](bool) {});
}

void Shell::onActivate(GApplication*, gpointer self) {
  // The first launch and every later one (a re-open) land here.
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_) shell->window_->present();
}

void Shell::installSignalHandlers() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->systemQuitRequested();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

void Shell::systemQuitRequested() {
  // The page hears "quit-requested" and answers quit_now or quit_cancel; a
  // page that stays silent is overruled after the answer delay.
  if (host_) systemTerminationRequest(*host_);
  else exitApplication(0);
}

void Shell::onShutdown(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->stopCommands();
  shell->window_.reset();
}

void Shell::stopCommands() {
  loopRunning_ = false;
  for (guint id : signalSources_) g_source_remove(id);
  signalSources_.clear();
  // Workers waiting for a dialog hear "cancelled" and can finish.
  choosers_.closeAll();
  if (window_) window_->page().closeBridge();
  if (dispatcher_) {
    // An authorisation wait blocks until it is cancelled; without this the
    // shutdown below would wait for a browser that may never answer.
    dispatcher_->dispatch(CommandCall{"oauth_cancel", nlohmann::json::object(), std::nullopt, {}}, [](CommandResult) {});
    // Running commands still reply, and their replies and dialog questions
    // need the main loop, so it keeps turning until the last one is done.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      dispatcher_->shutdown();
      done = true;
      g_main_context_wakeup(queue_.context());
    });
    while (!done) g_main_context_iteration(queue_.context(), TRUE);
    waiter.join();
  }
  queue_.close();
}

void Shell::emit(std::string_view name, const Json& payload) {
  queue_.post([this, script = hostEventScript(name, payload)] {
    if (window_) window_->page().runScript(script);
  });
}

void Shell::hideWindow() {
  queue_.post([this] {
    if (window_) window_->hide();
  });
}

void Shell::showWindow() {
  queue_.post([this] {
    if (window_) window_->present();
  });
}

void Shell::exitApplication(int code) {
  exitCode_ = code;
  // Once the loop has ended nothing would carry the request out.
  if (!loopRunning_) _exit(code);
  queue_.post([this] { g_application_quit(G_APPLICATION(app_.get())); });
}

std::optional<std::vector<std::string>> Shell::openFiles(std::string_view title, const std::vector<FileFilter>& filters,
                                                         bool multiple) {
  auto answer = askMainThread<FileChoosers::Paths>(
      queue_, [this, title = std::string(title), filters, multiple](FileChoosers::OpenAnswer answer) {
        choosers_.open(window_ ? window_->window() : nullptr, title, filters, multiple, std::move(answer));
      });
  return answer ? std::move(*answer) : std::nullopt;
}

std::optional<std::string> Shell::saveFile(std::string_view suggestedName) {
  auto answer = askMainThread<std::optional<std::string>>(
      queue_, [this, name = std::string(suggestedName)](FileChoosers::SaveAnswer answer) {
        choosers_.save(window_ ? window_->window() : nullptr, name, std::move(answer));
      });
  return answer ? std::move(*answer) : std::nullopt;
}

}  // namespace iw
