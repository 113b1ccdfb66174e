#pragma once
// The main window's size from the last run, kept in the data directory as
// window-state.json, so that the window opens as the user left it. The
// position is not kept: GTK 4 cannot place a window, and Wayland lets no
// application do so.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_size.h"
#include "common/result.h"

namespace iw {

struct SavedWindowState {
  int width = 0, height = 0;
  bool maximized = false;
};

inline constexpr const char* kWindowStateFile = "window-state.json";

// nullopt for anything but a well-formed state with positive sizes.
std::optional<SavedWindowState> parseWindowState(std::string_view text);
std::string windowStateText(const SavedWindowState& state);

// The size to open with: the saved one kept within the minimum and, when it
// is known, the work area; the defaults without a saved state.
WindowSize restoredWindowSize(const WindowSize& defaults, const std::optional<SavedWindowState>& saved,
                              std::optional<WorkArea> workArea);

std::optional<SavedWindowState> loadWindowState(const std::filesystem::path& dataDir);
// Written beside the target and renamed over it, so a crash leaves the old
// state or the new one, never half a file.
Result<void> saveWindowState(const std::filesystem::path& dataDir, const SavedWindowState& state);

}  // namespace iw
