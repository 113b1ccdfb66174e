#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser):
// the desktop's own open and save dialogs, KDE's under Plasma, GNOME's under
// GNOME. GTK 4.8 uses the portal only inside a sandbox, or for everything at
// once (GDK_DEBUG=portals), which would also hand the session's end to the
// portal; so the host asks it for file dialogs itself.
#include <gio/gio.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "common/result.h"
#include "platform/gobject_ptr.h"

namespace iw {

class PortalFileChooser {
 public:
  // The chosen files' URIs; nullopt when the user cancelled. A failure means
  // the portal could not show a dialog: the caller shows its own instead.
  using Uris = std::optional<std::vector<std::string>>;
  using Done = std::function<void(Result<Uris>)>;

  // nullptr when no portal on the session bus offers a file chooser. Waits
  // for the portal's answer (it may be started for the question).
  static std::unique_ptr<PortalFileChooser> connect();
  ~PortalFileChooser();
  PortalFileChooser(const PortalFileChooser&) = delete;
  PortalFileChooser& operator=(const PortalFileChooser&) = delete;

  // parentWindow: the portal's window handle ("x11:<hex id>"), or empty.
  void open(const std::string& parentWindow, const std::string& title, const std::vector<FileFilter>& filters,
            bool multiple, Done done);
  void save(const std::string& parentWindow, const std::string& suggestedName, Done done);
  // Closes every open dialog and answers it as cancelled.
  void closeAll();

 private:
  struct Pending;
  explicit PortalFileChooser(GObjectPtr<GDBusConnection> bus);
  void request(const char* method, const std::string& parentWindow, const std::string& title,
               GVariantBuilder* options, Done done);
  static void onCalled(GObject* source, GAsyncResult* result, gpointer data);
  static void onResponse(GDBusConnection*, const char* sender, const char* path, const char* iface,
                         const char* signal, GVariant* parameters, gpointer self);
  void finish(std::list<std::unique_ptr<Pending>>::iterator it, Result<Uris> outcome);

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  guint subscription_ = 0;
  unsigned nextToken_ = 0;
  std::list<std::unique_ptr<Pending>> pending_;
};

// A shell pattern as the portal's case-sensitive glob: "*.md" also offers
// NOTES.MD, as GTK's own dialog does.
std::string portalGlob(const std::string& pattern);

}  // namespace iw
