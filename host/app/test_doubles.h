#pragma once
// Platform stand-ins for tests and benchmarks: they record what the command
// layer asked of the platform.
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "app/host_context.h"

namespace iw::testing {

class RecordingEvents : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

class RecordingApp : public AppControl {
 public:
  void hideWindow() override { ++hides; }
  void showWindow() override { ++shows; }
  void exitApplication(int code) override {
    lastExitCode = code;
    ++exits;
  }
  std::atomic<int> hides{0}, shows{0}, exits{0}, lastExitCode{-1};
};

class NoDialogs : public FileDialogs {
 public:
  std::optional<std::vector<std::string>> openFiles(std::string_view, const std::vector<FileFilter>&,
                                                    bool) override {
    return std::nullopt;
  }
  std::optional<std::string> saveFile(std::string_view) override { return std::nullopt; }
};

}  // namespace iw::testing
