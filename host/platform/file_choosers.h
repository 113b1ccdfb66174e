#pragma once
// The system's open and save dialogs, driven on the main thread. Each open
// dialog holds the answer its worker waits for, so that shutting down can
// release every waiting worker.
#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_context.h"
#include "platform/main_queue.h"
#include "platform/portal_file_chooser.h"

namespace iw {

class FileChoosers {
 public:
  using Paths = std::optional<std::vector<std::string>>;
  using OpenAnswer = MainAnswer<Paths>;
  using SaveChoice = Result<std::optional<std::string>>;
  using SaveAnswer = MainAnswer<SaveChoice>;

  FileChoosers();
  ~FileChoosers();
  FileChoosers(const FileChoosers&) = delete;
  FileChoosers& operator=(const FileChoosers&) = delete;

  // Main thread only. std::nullopt answers mean the user cancelled. Where
  // the desktop portal offers a file chooser, the dialog is the desktop's
  // own; else, or when the portal fails to show one, GTK's.
  void open(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters, bool multiple,
            OpenAnswer answer);
  void save(GtkWindow* parent, const std::string& suggestedName, SaveAnswer answer);

  // Hides every open dialog and answers it as cancelled; later requests are
  // cancelled at once.
  void closeAll();

 private:
  struct Pending;
  void openWithGtk(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters, bool multiple,
                   OpenAnswer answer);
  void saveWithGtk(GtkWindow* parent, const std::string& suggestedName, SaveAnswer answer);
  PortalFileChooser* portal();
  void show(std::unique_ptr<Pending> pending);
  static void onResponse(GtkNativeDialog* dialog, int response, gpointer data);

  std::list<std::unique_ptr<Pending>> pending_;
  bool closed_ = false;
  bool portalProbed_ = false;
  std::unique_ptr<PortalFileChooser> portal_;
};

}  // namespace iw
