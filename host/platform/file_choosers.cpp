#include "platform/file_choosers.h"

#include <algorithm>
#include <functional>

#include "platform/gobject_ptr.h"

namespace iw {

struct FileChoosers::Pending {
  FileChoosers* owner;
  GObjectPtr<GtkFileChooserNative> chooser;
  // Called once with the chooser and whether the user accepted.
  std::function<void(GtkFileChooser*, bool accepted)> finish;
};

namespace {

std::optional<std::string> localPath(GFile* file) {
  if (!file) return std::nullopt;
  GCharPtr path(g_file_get_path(file));
  if (!path) return std::nullopt;  // not a local file: no path to hand over
  return std::string(path.get());
}

void addFilter(GtkFileChooser* chooser, const FileFilter& filter) {
  auto f = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(f.get(), filter.name.c_str());
  for (const auto& pattern : filter.patterns) {
    // "*.md" as a suffix matches regardless of case, so NOTES.MD is offered
    // too; a pattern proper would only match the exact case.
    std::string_view p = pattern;
    if (p.size() > 2 && p.substr(0, 2) == "*." && p.find_first_of("*?[", 2) == std::string_view::npos)
      gtk_file_filter_add_suffix(f.get(), std::string(p.substr(2)).c_str());
    else
      gtk_file_filter_add_pattern(f.get(), pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, f.get());
}

}  // namespace

FileChoosers::FileChoosers() = default;
FileChoosers::~FileChoosers() { closeAll(); }

void FileChoosers::open(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                        bool multiple, OpenAnswer answer) {
  if (closed_) return answer(std::nullopt);
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(fc, multiple);
  for (const auto& filter : filters) addFilter(fc, filter);
  show(std::make_unique<Pending>(Pending{this, std::move(chooser), [answer](GtkFileChooser* fc, bool accepted) {
                                           if (!accepted || !fc) return answer(std::nullopt);
                                           std::vector<std::string> paths;
                                           auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(fc));
                                           const guint n = files ? g_list_model_get_n_items(files.get()) : 0;
                                           for (guint i = 0; i < n; ++i) {
                                             auto file = GObjectPtr<GFile>::adopt(
                                                 G_FILE(g_list_model_get_item(files.get(), i)));
                                             if (auto path = localPath(file.get())) paths.push_back(std::move(*path));
                                           }
                                           answer(std::move(paths));
                                         }}));
}

void FileChoosers::save(GtkWindow* parent, const std::string& suggestedName, SaveAnswer answer) {
  if (closed_) return answer(std::optional<std::string>());
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.get()), suggestedName.c_str());
  show(std::make_unique<Pending>(Pending{this, std::move(chooser), [answer](GtkFileChooser* fc, bool accepted) {
                                           if (!accepted || !fc) return answer(std::optional<std::string>());
                                           auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(fc));
                                           if (auto path = localPath(file.get())) return answer(std::move(path));
                                           // A location the host cannot write as a file (a remote
                                           // share, say) is a failure the user should hear of.
                                           GCharPtr uri(file ? g_file_get_uri(file.get()) : nullptr);
                                           answer(fail(std::string("the chosen location is not a file path: ") +
                                                       (uri ? uri.get() : "none")));
                                         }}));
}

void FileChoosers::show(std::unique_ptr<Pending> pending) {
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&FileChoosers::onResponse), pending.get());
  pending_.push_back(std::move(pending));
  gtk_native_dialog_show(dialog);
}

void FileChoosers::onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  FileChoosers* owner = pending->owner;
  auto it = std::find_if(owner->pending_.begin(), owner->pending_.end(),
                         [&](const auto& p) { return p.get() == pending; });
  if (it == owner->pending_.end()) return;
  std::unique_ptr<Pending> done = std::move(*it);
  owner->pending_.erase(it);
  g_signal_handlers_disconnect_by_data(dialog, pending);
  done->finish(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
}

void FileChoosers::closeAll() {
  closed_ = true;
  auto open = std::move(pending_);
  pending_.clear();
  for (auto& pending : open) {
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
    g_signal_handlers_disconnect_by_data(dialog, pending.get());
    gtk_native_dialog_hide(dialog);
    pending->finish(nullptr, false);
  }
}

}  // namespace iw
