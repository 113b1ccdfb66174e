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
  // With a session manager on the bus, the end of the session asks first
  // (query-end); without one this does nothing.
  g_object_set(app_.get(), "register-session", TRUE, nullptr);
  g_signal_connect(app_.get(), "query-end", G_CALLBACK(&Shell::onQueryEnd), this);
  g_signal_connect(app_.get(), "name-lost", G_CALLBACK(&Shell::onNameLost), this);
}

Shell::~Shell() {
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  menu_.reset();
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
      HostContext{*state_, *secrets_, *this, *this, *this, processPreferredLanguages(), links_});
  dispatcher_ = std::make_unique<Dispatcher>(*host_, kCommandWorkers);
  loopRunning_ = true;
  installSignalHandlers();
  // Before the window, so that it opens in the desktop's style where the
  // portal answers in time.
  colorScheme_ = std::make_unique<ColorSchemeFollower>();

  // The menu in the system's language; the page switches it with
  // set_menu_language. Every custom item only tells the page.
  menu_ = std::make_unique<AppMenu>(
      app_.get(), AppMenu::Handlers{
                      [this](const std::string& id) { emit("menu", id); },
                      [this]() -> GtkWindow* { return window_ ? window_->window() : nullptr; },
                      [this]() -> WebKitWebView* { return window_ ? window_->page().view() : nullptr; },
                  });
  if (auto installed = menu_->install(systemLanguage(host_->preferredLanguages)); !installed) return installed;

  // The window after the menu: a GtkApplicationWindow takes the menu bar
  // the application has when it is created.
  window_ = std::make_unique<MainWindow>(
      app_.get(), state_->dataDir, queue_,
      [this](CommandCall call, Reply reply) { dispatcher_->dispatch(std::move(call), std::move(reply)); },
      chooseDrawing(gdk_display_get_default()), [this] { emit("menu", "close-window"); });
  window_->acceptFileDrops(*this, state_->pickedFiles);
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

void Shell::onQueryEnd(GtkApplication* app, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->host_) return;  // not started: nothing to keep
  // "Terminate later": the session waits while the page answers; the answer
  // (or the watchdog) lets it go in releaseTermination.
  if (!shell->state_->forceQuit) {
    GtkWindow* window = shell->window_ ? shell->window_->window() : nullptr;
    if (guint cookie = gtk_application_inhibit(app, window, GTK_APPLICATION_INHIBIT_LOGOUT, "Saving notes"))
      shell->sessionHolds_.push_back(cookie);
  }
  shell->systemQuitRequested();
}

gboolean Shell::onNameLost(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->host_) return FALSE;  // GApplication's own handler quits
  // TRUE: handled, GApplication does not quit; the page decides.
  return shellExitRequest(*shell->host_, std::nullopt) ? FALSE : TRUE;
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
  shell->menu_.reset();
  shell->window_.reset();
  shell->colorScheme_.reset();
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

Result<void> Shell::setMenuLanguage(std::string_view lang) {
  if (queue_.onMainThread()) return menu_ ? menu_->install(lang) : Result<void>(fail("menu: no menu yet"));
  auto answer = askMainThread<std::string>(queue_, [this, lang = std::string(lang)](MainAnswer<std::string> answer) {
    if (!menu_) return answer("menu: no menu yet");
    auto installed = menu_->install(lang);
    answer(installed ? std::string() : installed.error());
  });
  if (!answer) return fail("menu: the application is shutting down");
  if (!answer->empty()) return fail(*answer);
  return success();
}

void Shell::releaseTermination() {
  queue_.post([this] {
    for (guint cookie : sessionHolds_) gtk_application_uninhibit(app_.get(), cookie);
    sessionHolds_.clear();
  });
}

std::optional<std::vector<std::string>> Shell::openFiles(std::string_view title, const std::vector<FileFilter>& filters,
                                                         bool multiple) {
  auto answer = askMainThread<FileChoosers::Paths>(
      queue_, [this, title = std::string(title), filters, multiple](FileChoosers::OpenAnswer answer) {
        choosers_.open(window_ ? window_->window() : nullptr, title, filters, multiple, std::move(answer));
      });
  return answer ? std::move(*answer) : std::nullopt;
}

Result<std::optional<std::string>> Shell::saveFile(std::string_view suggestedName) {
  auto answer = askMainThread<FileChoosers::SaveChoice>(
      queue_, [this, name = std::string(suggestedName)](FileChoosers::SaveAnswer answer) {
        choosers_.save(window_ ? window_->window() : nullptr, name, std::move(answer));
      });
  if (!answer) return std::optional<std::string>();
  return std::move(*answer);
}

}  // namespace iw
