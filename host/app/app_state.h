#pragma once
// The host's one shared object. Every member guards itself (its own mutex or an
// atomic) and no command holds two of these at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "services/file_tokens.h"

namespace iw {

class Database;   // the open SQLCipher connection, with a mutex of its own
class OAuthFlow;  // one running loopback authorisation

struct OAuthSlot {
  std::mutex mutex;
  std::shared_ptr<OAuthFlow> flow;
};

struct DatabaseSlot {
  std::mutex mutex;
  std::shared_ptr<Database> db;  // empty until boot, emptied by reset_local_data
};

struct AppState {
  AppState(std::filesystem::path dataDirectory)
      : dataDir(std::move(dataDirectory)), blobsDir(dataDir / "blobs") {}

  const std::filesystem::path dataDir;
  const std::filesystem::path blobsDir;
  std::shared_ptr<OAuthSlot> oauth = std::make_shared<OAuthSlot>();
  DatabaseSlot database;
  FileTokenStore pickedFiles{10'485'760};
  FileTokenStore importFiles{209'715'200};
  std::atomic<std::uint64_t> quitGeneration{0};
  std::atomic<bool> forceQuit{false};
};

}  // namespace iw
