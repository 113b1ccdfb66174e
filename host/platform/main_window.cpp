#include "platform/main_window.h"

#include "app/window_size.h"
#include "app/window_state.h"

namespace iw {
namespace {

// GTK 4.8 offers no work area on X11, so the whole first monitor stands in
// for it; its geometry is already in logical (scaled) pixels. The shrinking
// rule still leaves room for panels, since the window is made smaller than
// the screen by a margin.
std::optional<WorkArea> primaryWorkArea(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GListModel* monitors = gdk_display_get_monitors(display);
  if (!monitors || g_list_model_get_n_items(monitors) == 0) return std::nullopt;
  auto monitor = GObjectPtr<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor.get(), &geometry);
  return WorkArea{static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const std::filesystem::path& dataDir, MainQueue& queue, CommandSink sink,
                       Drawing drawing, std::function<void()> onCloseRequest)
    : dataDir_(dataDir),
      onCloseRequest_(std::move(onCloseRequest)),
      page_(std::make_unique<PageView>(queue, std::move(sink), drawing)) {
  // GTK's list of toplevels owns the window until it is destroyed; our
  // reference keeps the pointer valid however the window ends.
  window_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_application_window_new(app)));
  gtk_window_set_title(window_.get(), "Inkwarden");
  // GTK 4 windows leave the application's menu bar out unless asked.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_.get()), TRUE);

  const auto workArea = primaryWorkArea(gtk_widget_get_display(GTK_WIDGET(window_.get())));
  const auto saved = loadWindowState(dataDir_);
  const WindowSize size = restoredWindowSize(mainWindowSize(workArea), saved, workArea);
  gtk_window_set_default_size(window_.get(), size.width, size.height);
  if (saved && saved->maximized) gtk_window_maximize(window_.get());
  // The minimum belongs to the page's area, whatever the window adds around
  // it (a menu bar, decorations).
  gtk_widget_set_size_request(page_->widget(), size.minWidth, size.minHeight);

  gtk_window_set_child(window_.get(), page_->widget());
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(&MainWindow::onCloseRequest), this);
  page_->loadPage();
}

MainWindow::~MainWindow() {
  saveSize();
  drops_.reset();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  page_->closeBridge();
  gtk_window_destroy(window_.get());
}

gboolean MainWindow::onCloseRequest(GtkWindow*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->onCloseRequest_) window->onCloseRequest_();
  return TRUE;  // the window stays; the page decides whether to hide it
}

void MainWindow::acceptFileDrops(EventSink& events, FileTokenStore& store) {
  drops_ = std::make_unique<FileDropTarget>(page_->widget(), events, store);
}

void MainWindow::hide() {
  saveSize();
  gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

void MainWindow::saveSize() {
  // The default size follows the user's resizing and keeps the size from
  // before a maximise, which is the one to come back to.
  SavedWindowState state;
  gtk_window_get_default_size(window_.get(), &state.width, &state.height);
  state.maximized = gtk_window_is_maximized(window_.get());
  if (state.width <= 0 || state.height <= 0) return;
  // Losing the size costs the user one resize; it never keeps the app from
  // hiding or ending.
  (void)saveWindowState(dataDir_, state);
}

void MainWindow::present() {
  gtk_widget_set_visible(GTK_WIDGET(window_.get()), TRUE);
  gtk_window_unminimize(window_.get());
  gtk_window_present(window_.get());
}

}  // namespace iw
