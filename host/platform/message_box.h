#pragma once
// Native message boxes: the page's alert and confirm, and the report of a
// start-up that cannot go on.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace iw {

enum class MessageBoxKind {
  Alert,    // the text and OK
  Confirm,  // the text with OK and Cancel
  Error,    // an error text and OK
};

// Shows the box modal to parent (may be null) without blocking; done hears
// true only when OK was pressed, false when the box was cancelled or closed.
// With app set, the application keeps running while the box is up, even
// without any other window.
void showMessageBox(GtkWindow* parent, GtkApplication* app, MessageBoxKind kind, const std::string& text,
                    const std::string& detail, std::function<void(bool ok)> done);

}  // namespace iw
