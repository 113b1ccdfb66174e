#pragma once
// The webview that runs the page: it serves the embedded page on the app
// scheme, carries commands over a script message handler (JSON in and out)
// and the ipc scheme (raw bodies and raw answers), keeps the page from navigating
// anywhere else, and shows the page's alert and confirm as native boxes.
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "platform/gobject_ptr.h"
#include "platform/main_queue.h"
#include "platform/rendering.h"

namespace iw {

// Hands a call to the command layer; the reply may come from any thread.
using CommandSink = std::function<void(CommandCall, Reply)>;

class PageView {
 public:
  // Replies are finished on the main thread through queue, which must outlive
  // every reply of sink.
  PageView(MainQueue& queue, CommandSink sink, Drawing drawing);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const;
  WebKitWebView* view() const { return view_.get(); }
  void loadPage();

  // Main thread only.
  void runScript(const std::string& script);

  // From now on every ipc request fails at once, without reaching the sink:
  // the command layer is shutting down.
  void closeBridge();

  // What the ipc scheme handler shares with the view; it lives as long as
  // the web context that calls the handler.
  struct Bridge;

 private:
  std::shared_ptr<Bridge> bridge_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitNetworkSession> session_;
  GObjectPtr<WebKitWebView> view_;
  gulong messageHandler_ = 0;
};

}  // namespace iw
