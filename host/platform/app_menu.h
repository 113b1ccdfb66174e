#pragma once
// The application menu on GTK: the menu bar built from
// app/menu.h, one action "app.menu" whose string target is the custom item's
// id, the standard items' own actions, and the accelerators. Main thread only.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

class AppMenu {
 public:
  struct Handlers {
    // A custom item was chosen (by the menu or its accelerator).
    std::function<void(const std::string& id)> custom;
    // The window and its web view, or nullptr while there is none.
    std::function<GtkWindow*()> window;
    std::function<WebKitWebView*()> webView;
  };

  // Registers the actions on app, once; the menu comes with install.
  AppMenu(GtkApplication* app, Handlers handlers);
  ~AppMenu();
  AppMenu(const AppMenu&) = delete;
  AppMenu& operator=(const AppMenu&) = delete;

  // Builds the whole menu for lang from scratch and installs it as the menu
  // bar, in place of the old one, with the accelerators of its custom items.
  Result<void> install(std::string_view lang);

  // The detailed action name a custom item's id is bound to ("app.menu::quit").
  static std::string detailedAction(std::string_view id);

 private:
  GtkApplication* app_;
  Handlers handlers_;
};

}  // namespace iw
