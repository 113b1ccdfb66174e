#pragma once
// Files dropped on the window. The target sits in the capture phase on the
// webview, so it sees the drag before WebKit does.
#include <gtk/gtk.h>

#include "platform/gobject_ptr.h"
#include "services/file_drop.h"

namespace iw {

class FileDropTarget {
 public:
  FileDropTarget(GtkWidget* widget, EventSink& events, FileTokenStore& store);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  static GdkDragAction onEnter(GtkDropTarget*, double x, double y, gpointer self);
  static void onLeave(GtkDropTarget*, gpointer self);
  static gboolean onDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self);

  FileDropSession session_;
  GObjectPtr<GtkWidget> widget_;
  GObjectPtr<GtkDropTarget> target_;
};

}  // namespace iw
