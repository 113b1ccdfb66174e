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

struct ServicesHost {
  ServicesHost() : state(dataDir.path()), host{state, secrets, events, app, dialogs, {}, links} {}

  CommandResult call(CommandCall c) {
    std::promise<CommandResult> done;
    dispatcher.dispatch(std::move(c), [&](CommandResult r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  }
  CommandResult named(std::string name, nlohmann::json args = nlohmann::json::object()) {
    return call({std::move(name), std::move(args), std::nullopt, {}});
  }
  CommandResult raw(std::string name, std::string body, HeaderList headers) {
    return call({std::move(name), std::nullopt, std::move(body), std::move(headers)});
  }

  TempDir dataDir;
  AppState state;
  MemorySecretStore secrets;
  RecordingEvents events;
  RecordingApp app;
  ScriptedFileDialogs dialogs;
  RecordingLinks links;
  HostContext host;
  Dispatcher dispatcher{host, 4};
};

}  // namespace iw::testing
