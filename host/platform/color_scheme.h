#pragma once
// Follows the desktop's light or dark style while the app runs. Where the
// settings portal answers, its org.freedesktop.appearance color-scheme
// decides GTK's gtk-application-prefer-dark-theme, which the menu bar and
// the webview's prefers-color-scheme both read; elsewhere GTK's own settings
// (the theme name, XSettings) stay as they are.
#include <gio/gio.h>

#include <optional>

#include "platform/gobject_ptr.h"

namespace iw {

class ColorSchemeFollower {
 public:
  // Asks the portal on the session bus, when there is one; never blocks.
  ColorSchemeFollower();
  ~ColorSchemeFollower();
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

 private:
  static void onRead(GObject* source, GAsyncResult* result, gpointer self);
  static void onSettingChanged(GDBusConnection*, const char* sender, const char* path, const char* iface,
                               const char* signal, GVariant* parameters, gpointer self);
  void apply(GVariant* value);

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  guint subscription_ = 0;
  // GTK's own choice from before the portal spoke, for "no preference".
  std::optional<bool> systemPrefersDark_;
};

}  // namespace iw
