/*
 * Picks the host's data folder from environment variables or the user's passwd entry and, in a
 * separate call, creates it with its blobs folder, reporting failures as text.
 */
#include "app/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace iw {
namespace {

// Unset and empty variables both give an empty string, so callers need one test.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Result<std::filesystem::path> resolveDataDirectory() {
  if (auto dir = env("INKWARDEN_DATA_DIR"); !dir.empty()) return std::filesystem::path(dir);
  std::filesystem::path base;
  // XDG wants an absolute path; a relative one is to be ignored.
  if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    base = xdg;
  } else {
    std::string home = env("HOME");
    if (home.empty()) {
      // A user without a passwd entry gives null; home then stays empty and the call fails below.
      if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (home.empty()) return fail("the data directory cannot be determined: no home directory");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "com.inkwarden.desktop";
}

Result<void> createDataDirectories(const std::filesystem::path& dataDir) {
  for (const auto& dir : {dataDir, dataDir / "blobs"}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    // Success must mean a directory is there, even if an existing path of another kind raised no
    // error above.
    if (!std::filesystem::is_directory(dir, ec)) return fail("cannot create " + dir.string() + ": not a directory");
  }
  return success();
}

}  // namespace iw
