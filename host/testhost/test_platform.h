#pragma once
// The platform pieces of the test host: events go to every open event stream,
// dialogs are answered from /control/pick and /control/save, and an
// application exit ends the test host with that code.
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host_context.h"

namespace iw::testhost {

class EventHub : public EventSink {
 public:
  struct Subscriber {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> frames;
    bool closed = false;
  };

  void emit(std::string_view name, const Json& payload) override;
  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& s);
  void closeAll();

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
};

class TestAppControl : public AppControl {
 public:
  explicit TestAppControl(std::function<void(int)> exit) : exit_(std::move(exit)) {}
  void hideWindow() override { visible_ = false; }
  void showWindow() override { visible_ = true; }
  void exitApplication(int code) override { exit_(code); }
  // The test host has no menu; any language is taken.
  Result<void> setMenuLanguage(std::string_view) override { return success(); }
  void releaseTermination() override {}

 private:
  std::function<void(int)> exit_;
  std::atomic<bool> visible_{true};
};

// Each queued answer serves the next dialog of its kind; a dialog that opens
// before its answer waits for it, as it would wait for a user.
class ScriptedDialogs : public FileDialogs {
 public:
  std::optional<std::vector<std::string>> openFiles(std::string_view title, const std::vector<FileFilter>& filters,
                                                    bool multiple) override;
  Result<std::optional<std::string>> saveFile(std::string_view suggestedName) override;

  void queueOpen(std::optional<std::vector<std::string>> answer);
  void queueSave(std::optional<std::string> answer);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<std::vector<std::string>>> opens_;
  std::deque<std::optional<std::string>> saves_;
  bool closed_ = false;
};

}  // namespace iw::testhost
