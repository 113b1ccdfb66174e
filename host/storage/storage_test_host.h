/*
 * Gives a test a throwaway folder and a host whose commands can be called by name. The host
 * creates its data directories when constructed but does not boot, so a test that needs the
 * database must run the boot command first.
 */
#pragma once
// A command layer on a fresh data directory, for the storage tests and
// benchmarks: real SQLCipher files in a temporary folder, an in-memory secret
// store, the real dispatcher.
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data_directory.h"
#include "app/dispatcher.h"
#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "iw-storage-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct StorageHost : FakeHost<>, CommandCalls<StorageHost> {
  explicit StorageHost(std::filesystem::path dataDir, std::vector<std::string> languages = {})
      : FakeHost(std::move(dataDir), std::move(languages)) {
    if (!createDataDirectories(state.dataDir)) throw std::runtime_error("cannot create the data directory");
  }

  CommandResult sql(std::string text, nlohmann::json params = nlohmann::json::array()) {
    return named("db_execute", {{"sql", std::move(text)}, {"params", std::move(params)}});
  }
  CommandResult putBlob(const std::string& id, std::string bytes) {
    return raw("blob_put", std::move(bytes), {{"x-blob-id", id}});
  }

  std::filesystem::path databaseFile() const { return state.dataDir / "inkwarden.db"; }

  // Destroyed before the base classes, so the host it was given outlives it.
  Dispatcher dispatcher{host, 4};
};

}  // namespace iw::testing
