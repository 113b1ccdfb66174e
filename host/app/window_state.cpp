/*
 * Keeps the window's size and maximized flag in a small JSON file and turns a saved state back
 * into an opening size. loadWindowState passes the text to parseWindowState; a missing file and a
 * damaged one both give nullopt, for which restoredWindowSize answers with the defaults. The
 * temporary file has a fixed name, so saves into one folder have to take turns.
 */
#include "app/window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/file_io.h"

namespace iw {
namespace {

// Larger than any screen; a saved size beyond it is a damaged file.
constexpr int kLargestSize = 100000;

}  // namespace

std::optional<SavedWindowState> parseWindowState(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the next check.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto width = json.find("width");
  const auto height = json.find("height");
  if (width == json.end() || height == json.end() || !width->is_number_integer() || !height->is_number_integer())
    return std::nullopt;
  // Read wider than int so that 9000000000 reaches the range check unchanged instead of being cut
  // to some plausible int.
  const auto w = width->get<long long>();
  const auto h = height->get<long long>();
  if (w <= 0 || h <= 0 || w > kLargestSize || h > kLargestSize) return std::nullopt;
  SavedWindowState state{static_cast<int>(w), static_cast<int>(h), false};
  // A missing flag, or one of another type, counts as false and does not cost the user the saved
  // size.
  if (const auto maximized = json.find("maximized"); maximized != json.end() && maximized->is_boolean())
    state.maximized = maximized->get<bool>();
  return state;
}

std::string windowStateText(const SavedWindowState& state) {
  return nlohmann::json{{"width", state.width}, {"height", state.height}, {"maximized", state.maximized}}.dump() +
         "\n";
}

WindowSize restoredWindowSize(const WindowSize& defaults, const std::optional<SavedWindowState>& saved,
                              std::optional<WorkArea> workArea) {
  if (!saved) return defaults;
  WindowSize size = defaults;
  int maxWidth = kLargestSize, maxHeight = kLargestSize;
  if (workArea && workArea->width > 0 && workArea->height > 0) {
    // std::clamp needs its lower bound not to exceed the upper one. With a work area 700 wide and
    // a minimum of 820, the upper bound becomes 820.
    maxWidth = std::max(static_cast<int>(workArea->width), defaults.minWidth);
    maxHeight = std::max(static_cast<int>(workArea->height), defaults.minHeight);
  }
  size.width = std::clamp(saved->width, defaults.minWidth, maxWidth);
  size.height = std::clamp(saved->height, defaults.minHeight, maxHeight);
  return size;
}

std::optional<SavedWindowState> loadWindowState(const std::filesystem::path& dataDir) {
  std::ifstream in(dataDir / kWindowStateFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parseWindowState(text.str());
}

Result<void> saveWindowState(const std::filesystem::path& dataDir, const SavedWindowState& state) {
  const auto target = dataDir / kWindowStateFile;
  const auto temporary = dataDir / (std::string(".") + kWindowStateFile + ".tmp");
  // O_TRUNC clears what an interrupted save may have left under this name.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("window state: " + systemError().message);
  auto written = writeAll(fd, windowStateText(state));
  // close can report a write error late. An earlier error is kept, since it is the first cause.
  if (::close(fd) != 0 && written) written = fail(systemError().message);
  // The rename happens only after a complete write and close, so a failure before it leaves the
  // old state in place.
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = fail(systemError().message);
  if (!written) {
    ::unlink(temporary.c_str());
    return fail("window state: " + written.error());
  }
  return success();
}

}  // namespace iw
