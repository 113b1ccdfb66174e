#include "platform/main_window.h"

#include "app/window_size.h"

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

MainWindow::MainWindow(GtkApplication* app, MainQueue& queue, CommandSink sink, std::function<void()> onCloseRequest)
    : onCloseRequest_(std::move(onCloseRequest)), page_(std::make_unique<PageView>(queue, std::move(sink))) {
  // GTK's list of toplevels owns the window until it is destroyed; our
  // reference keeps the pointer valid however the window ends.
  window_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_application_window_new(app)));
  gtk_window_set_title(window_.get(), "Inkwarden");
  // GTK 4 windows leave the application's menu bar out unless asked.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_.get()), TRUE);

  const WindowSize size = mainWindowSize(primaryWorkArea(gtk_widget_get_display(GTK_WIDGET(window_.get()))));
  gtk_window_set_default_size(window_.get(), size.width, size.height);
  // The minimum belongs to the page's area, whatever the window adds around
  // it (a menu bar, decorations).
  gtk_widget_set_size_request(page_->widget(), size.minWidth, size.minHeight);

  gtk_window_set_child(window_.get(), page_->widget());
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(&MainWindow::onCloseRequest), this);
  page_->loadPage();
}

MainWindow::~MainWindow() {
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

void MainWindow::hide() { gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE); }

void MainWindow::present() {
  gtk_widget_set_visible(GTK_WIDGET(window_.get()), TRUE);
  gtk_window_unminimize(window_.get());
  gtk_window_present(window_.get());
}

}  // namespace iw
