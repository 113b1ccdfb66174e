#pragma once
// The real dispatcher over a fresh data folder, with file dialogs answered by
// the test, for the service commands.
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"
#include "storage/storage_test_host.h"

namespace iw::testing {

// Answers each dialog with the next queued answer (cancelled when none is
// left) and remembers what it was asked.
class ScriptedFileDialogs : public FileDialogs {
 public:
  struct OpenRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple;
  };

  std::optional<std::vector<std::string>> openFiles(std::string_view title, const std::vector<FileFilter>& filters,
                                                    bool multiple) override {
    std::lock_guard lock(mutex_);
    opens_.push_back({std::string(title), filters, multiple});
    if (openAnswers_.empty()) return std::nullopt;
    auto answer = std::move(openAnswers_.front());
    openAnswers_.pop_front();
    return answer;
  }
  Result<std::optional<std::string>> saveFile(std::string_view suggestedName) override {
    std::lock_guard lock(mutex_);
    saves_.emplace_back(suggestedName);
    if (saveAnswers_.empty()) return std::optional<std::string>();
    auto answer = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return answer;
  }

  void answerOpen(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mutex_);
    openAnswers_.push_back(std::move(paths));
  }
  void answerSave(Result<std::optional<std::string>> path) {
    std::lock_guard lock(mutex_);
    saveAnswers_.push_back(std::move(path));
  }
  std::vector<OpenRequest> opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  std::vector<std::string> saves() {
    std::lock_guard lock(mutex_);
    return saves_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::vector<std::string>>> openAnswers_;
  std::deque<Result<std::optional<std::string>>> saveAnswers_;
  std::vector<OpenRequest> opens_;
  std::vector<std::string> saves_;
};

// Owns the data directory, so that it exists before the host that uses it.
struct OwnsTempDir {
  TempDir dataDir;
};

struct ServicesHost : OwnsTempDir, FakeHost<ScriptedFileDialogs>, CommandCalls<ServicesHost> {
  ServicesHost() : FakeHost(dataDir.path()) {}

  Dispatcher dispatcher{host, 4};
};

}  // namespace iw::testing
