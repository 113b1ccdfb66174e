#include "platform/drop_target.h"

#include <string>
#include <vector>

namespace iw {

FileDropTarget::FileDropTarget(GtkWidget* widget, EventSink& events, FileTokenStore& store)
    : session_(events, store),
      widget_(GObjectPtr<GtkWidget>::retain(widget)),
      target_(GObjectPtr<GtkDropTarget>::adopt(gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY))) {
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target_.get()), GTK_PHASE_CAPTURE);
  g_signal_connect(target_.get(), "enter", G_CALLBACK(&FileDropTarget::onEnter), this);
  g_signal_connect(target_.get(), "leave", G_CALLBACK(&FileDropTarget::onLeave), this);
  g_signal_connect(target_.get(), "drop", G_CALLBACK(&FileDropTarget::onDrop), this);
  // The widget takes a reference of its own; ours lets us take it off again.
  gtk_widget_add_controller(widget_.get(), GTK_EVENT_CONTROLLER(GObjectPtr<GtkDropTarget>(target_).release()));
}

FileDropTarget::~FileDropTarget() {
  g_signal_handlers_disconnect_by_data(target_.get(), this);
  gtk_widget_remove_controller(widget_.get(), GTK_EVENT_CONTROLLER(target_.get()));
}

GdkDragAction FileDropTarget::onEnter(GtkDropTarget*, double, double, gpointer self) {
  static_cast<FileDropTarget*>(self)->session_.enter();
  return GDK_ACTION_COPY;
}

void FileDropTarget::onLeave(GtkDropTarget*, gpointer self) { static_cast<FileDropTarget*>(self)->session_.leave(); }

gboolean FileDropTarget::onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer self) {
  std::vector<std::filesystem::path> paths;
  if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    GSList* files = list ? gdk_file_list_get_files(list) : nullptr;  // the list is ours, the files are not
    for (GSList* item = files; item; item = item->next) {
      // Items without a local path (a remote location) cannot be read by token.
      GCharPtr path(g_file_get_path(G_FILE(item->data)));
      if (path) paths.emplace_back(path.get());
    }
    g_slist_free(files);
  }
  static_cast<FileDropTarget*>(self)->session_.drop(paths);
  return TRUE;
}

}  // namespace iw
