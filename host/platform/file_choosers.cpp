/*
 * Shows open and save dialogs and reports the chosen local paths through an answer callback. A
 * request goes to the desktop portal first and falls back to a GTK native dialog when there is no
 * portal or it reports a failure. Each GTK dialog lives in pending_ until its response or closeAll
 * takes it out and calls its finish function. Once closed_ is set, new requests and late portal
 * fallbacks are answered as cancelled without showing anything.
 */
#include "platform/file_choosers.h"

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <functional>

#include "platform/gobject_ptr.h"

namespace iw {

// One GTK dialog on screen. Its address is the signal's user data, so it is held by unique_ptr and
// does not move when the list changes.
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

// Adds one named filter to the chooser, which takes its own reference, so f may release the one
// held here.
void addFilter(GtkFileChooser* chooser, const FileFilter& filter) {
  auto f = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(f.get(), filter.name.c_str());
  for (const auto& pattern : filter.patterns) {
    // "*.md" as a suffix matches regardless of case, so NOTES.MD is offered
    // too; a pattern proper would only match the exact case.
    std::string_view p = pattern;
    // "*.md" becomes the suffix "md" and "*.tar.gz" becomes "tar.gz". "*.[ch]" has a further
    // wildcard and "*." has nothing after the dot, so both stay patterns.
    if (p.size() > 2 && p.substr(0, 2) == "*." && p.find_first_of("*?[", 2) == std::string_view::npos)
      gtk_file_filter_add_suffix(f.get(), std::string(p.substr(2)).c_str());
    else
      gtk_file_filter_add_pattern(f.get(), pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, f.get());
}

// The window as the portal names it, so that the dialog sits on it. Wayland
// needs an exported handle that GTK 4.8 hands out only asynchronously; there
// the dialog comes up unparented.
std::string portalParent(GtkWindow* parent) {
  if (!parent) return {};
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(parent));
  // A window that is not realized has no surface yet; an empty string then means no parent.
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return {};
  char handle[32];
  // The window id goes in as hexadecimal without a prefix: 0x2a00007 gives "x11:2a00007". Even 16
  // digits fit the buffer.
  g_snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(gdk_x11_surface_get_xid(surface)));
  return handle;
}

// Keeps the order of the URIs and leaves out those without a local path, so the result can be
// shorter than the input, or empty.
std::vector<std::string> localPaths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
    if (auto path = localPath(file.get())) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

FileChoosers::FileChoosers() = default;
FileChoosers::~FileChoosers() { closeAll(); }

// Connects on first use and remembers the outcome, so a failed attempt is not repeated and later
// dialogs go straight to GTK.
PortalFileChooser* FileChoosers::portal() {
  if (!portalProbed_) {
    portalProbed_ = true;
    portal_ = PortalFileChooser::connect();
  }
  return portal_.get();
}

void FileChoosers::open(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                        bool multiple, OpenAnswer answer) {
  if (closed_) return answer(std::nullopt);
  PortalFileChooser* chooser = portal();
  if (!chooser) return openWithGtk(parent, title, filters, multiple, std::move(answer));
  chooser->open(portalParent(parent), title, filters, multiple,
                [this, parent, title, filters, multiple, answer](Result<PortalFileChooser::Uris> got) {
                  // Three outcomes are told apart: an error shows GTK's dialog instead, an empty
                  // optional is a cancel, and a list is the user's choice. A cancel must not reach
                  // the fallback, or a second dialog would follow the one just dismissed.
                  if (!got) return openWithGtk(parent, title, filters, multiple, answer);
                  if (!*got) return answer(std::nullopt);
                  answer(localPaths(**got));
                });
}

void FileChoosers::save(GtkWindow* parent, const std::string& suggestedName, SaveAnswer answer) {
  if (closed_) return answer(std::optional<std::string>());
  PortalFileChooser* chooser = portal();
  if (!chooser) return saveWithGtk(parent, suggestedName, std::move(answer));
  chooser->save(portalParent(parent), suggestedName,
                [this, parent, suggestedName, answer](Result<PortalFileChooser::Uris> got) {
                  if (!got) return saveWithGtk(parent, suggestedName, answer);
                  // An accepted dialog with no URI has nothing to save to, so it counts as a
                  // cancel. This check also makes front() below valid.
                  if (!*got || (*got)->empty()) return answer(std::optional<std::string>());
                  const std::string& uri = (*got)->front();
                  auto paths = localPaths({uri});
                  if (!paths.empty()) return answer(std::optional<std::string>(std::move(paths.front())));
                  answer(fail("the chosen location is not a file path: " + uri));
                });
}

void FileChoosers::openWithGtk(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                               bool multiple, OpenAnswer answer) {
  // Checked again because the portal's failure can arrive after closeAll, when a new dialog would
  // have nobody left to close it.
  if (closed_) return answer(std::nullopt);
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(fc, multiple);
  for (const auto& filter : filters) addFilter(fc, filter);
  show(std::make_unique<Pending>(Pending{this, std::move(chooser), [answer](GtkFileChooser* fc, bool accepted) {
                                           // closeAll passes a null chooser; that and any response
                                           // other than accept are answered as cancelled.
                                           if (!accepted || !fc) return answer(std::nullopt);
                                           std::vector<std::string> paths;
                                           auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(fc));
                                           const guint n = files ? g_list_model_get_n_items(files.get()) : 0;
                                           for (guint i = 0; i < n; ++i) {
                                             // g_list_model_get_item returns a new reference for
                                             // each item, which adopt releases at the end of the
                                             // pass.
                                             auto file = GObjectPtr<GFile>::adopt(
                                                 G_FILE(g_list_model_get_item(files.get(), i)));
                                             if (auto path = localPath(file.get())) paths.push_back(std::move(*path));
                                           }
                                           answer(std::move(paths));
                                         }}));
}

void FileChoosers::saveWithGtk(GtkWindow* parent, const std::string& suggestedName, SaveAnswer answer) {
  if (closed_) return answer(std::optional<std::string>());
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.get()), suggestedName.c_str());
  show(std::make_unique<Pending>(Pending{this, std::move(chooser), [answer](GtkFileChooser* fc, bool accepted) {
                                           if (!accepted || !fc) return answer(std::optional<std::string>());
                                           auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(fc));
                                           // Three answers are possible here: a path, the empty
                                           // optional above for a cancel, and the failure below
                                           // for a location without a local path.
                                           if (auto path = localPath(file.get())) return answer(std::move(path));
                                           // A location the host cannot write as a file (a remote
                                           // share, say) is a failure the user should hear of.
                                           GCharPtr uri(file ? g_file_get_uri(file.get()) : nullptr);
                                           answer(fail(std::string("the chosen location is not a file path: ") +
                                                       (uri ? uri.get() : "none")));
                                         }}));
}

// Stores the entry before the dialog is shown, so that onResponse and closeAll can find it. The
// native dialog is not owned by GTK, and the reference in pending keeps it alive while it is on
// screen.
void FileChoosers::show(std::unique_ptr<Pending> pending) {
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&FileChoosers::onResponse), pending.get());
  pending_.push_back(std::move(pending));
  gtk_native_dialog_show(dialog);
}

// Takes the entry out of the list before calling finish, so that a closeAll started from the
// answer cannot answer it a second time. The local done keeps the chooser alive until finish has
// read its files.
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

// Sets closed_ before anything is answered, so that a portal error or a new request arriving
// meanwhile cannot open another dialog.
void FileChoosers::closeAll() {
  closed_ = true;
  if (portal_) portal_->closeAll();
  // The entries move to a local list first, because finish runs callbacks that could come back to
  // this object while the loop is still going.
  auto open = std::move(pending_);
  pending_.clear();
  for (auto& pending : open) {
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser.get());
    // Disconnected before hiding, so that no response can reach an entry that is being answered
    // here.
    g_signal_handlers_disconnect_by_data(dialog, pending.get());
    gtk_native_dialog_hide(dialog);
    pending->finish(nullptr, false);
  }
}

}  // namespace iw
