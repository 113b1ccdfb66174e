#include "platform/message_box.h"

namespace iw {
namespace {

struct Waiting {
  std::function<void(bool)> done;
};

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  // Take the callback before the box goes: destroying the box frees waiting.
  auto done = std::move(waiting->done);
  gtk_window_destroy(GTK_WINDOW(dialog));
  if (done) done(response == GTK_RESPONSE_OK);
}

}  // namespace

void showMessageBox(GtkWindow* parent, GtkApplication* app, MessageBoxKind kind, const std::string& text,
                    const std::string& detail, std::function<void(bool ok)> done) {
  GtkMessageType type = kind == MessageBoxKind::Confirm ? GTK_MESSAGE_QUESTION
                        : kind == MessageBoxKind::Error ? GTK_MESSAGE_ERROR
                                                        : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = kind == MessageBoxKind::Confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // A top-level window belongs to GTK's list of toplevels, not to us; the
  // response handler destroys it, which also frees the waiting callback.
  GtkWidget* box = gtk_message_dialog_new(parent, flags, type, buttons, "%s", text.c_str());
  if (!detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Inkwarden");
  // Return answers OK, as it does in the page's own dialogs and in browsers.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (app) gtk_window_set_application(GTK_WINDOW(box), app);
  g_signal_connect_data(box, "response", G_CALLBACK(onResponse), new Waiting{std::move(done)},
                        [](gpointer data, GClosure*) { delete static_cast<Waiting*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(box));
}

}  // namespace iw
