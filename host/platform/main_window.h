#pragma once
// The one window, "main": the page's webview, sized to the primary display,
// or as the last run left it. It is never closed while the app runs; a close
// request goes to the page.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/drop_target.h"
#include "platform/gobject_ptr.h"
#include "platform/page_view.h"

namespace iw {

class MainWindow {
 public:
  // onCloseRequest runs on the main thread instead of closing the window.
  // The window's size is kept in dataDir between runs.
  MainWindow(GtkApplication* app, const std::filesystem::path& dataDir, MainQueue& queue, CommandSink sink,
             Drawing drawing, std::function<void()> onCloseRequest);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_.get(); }
  PageView& page() { return *page_; }

  // From now on files dragged onto the page are offered to it as one-time
  // tokens of store.
  void acceptFileDrops(EventSink& events, FileTokenStore& store);

  void hide();
  // Shows the window, un-minimised and focused (also when it was hidden).
  void present();

 private:
  static gboolean onCloseRequest(GtkWindow*, gpointer self);
  void saveSize();

  std::filesystem::path dataDir_;

  std::function<void()> onCloseRequest_;
  std::unique_ptr<PageView> page_;
  GObjectPtr<GtkWindow> window_;
  std::unique_ptr<FileDropTarget> drops_;
};

}  // namespace iw
