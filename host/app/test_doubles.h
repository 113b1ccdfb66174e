/*
 * Implements the platform interfaces in memory, recording calls or giving fixed answers. FakeHost
 * owns one of each and joins them into a HostContext, and CommandCalls turns the dispatcher's
 * callback into a returned result. The recorded lists are guarded by mutexes and the counters are
 * atomic, so one thread may record while another reads.
 */
#pragma once
// Platform stand-ins for tests and benchmarks: they record what the command
// layer asked of the platform.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <future>

#include "app/dispatcher.h"
#include "app/host_context.h"
#include "storage/memory_secret_store.h"

namespace iw::testing {

class RecordingEvents : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  // A copy made under the lock, so that the caller can walk through it while further events
  // arrive.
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
    // Stored before the count goes up, so a thread that sees the new count also sees this code or
    // a later one.
    lastExitCode = code;
    ++exits;
  }
  Result<void> setMenuLanguage(std::string_view lang) override {
    std::lock_guard lock(mutex_);
    menuLanguages_.emplace_back(lang);
    return success();
  }
  void releaseTermination() override { ++releases; }
  std::vector<std::string> menuLanguages() const {
    std::lock_guard lock(mutex_);
    return menuLanguages_;
  }
  // lastExitCode starts at -1, which tells "no exit yet" from an exit with code 0.
  std::atomic<int> hides{0}, shows{0}, exits{0}, lastExitCode{-1}, releases{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> menuLanguages_;
};

class NoDialogs : public FileDialogs {
 public:
  std::optional<std::vector<std::string>> openFiles(std::string_view, const std::vector<FileFilter>&,
                                                    bool) override {
    return std::nullopt;
  }
  // A successful result around an empty optional: the call itself worked, but there is no path.
  Result<std::optional<std::string>> saveFile(std::string_view) override { return std::optional<std::string>(); }
};

// Records the links instead of starting a handler; `failWith` makes every
// open fail with that text.
class RecordingLinks : public LinkOpener {
 public:
  Result<void> open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    // A failed open is not recorded, so opened() lists only the links that were answered with
    // success.
    if (!failWith.empty()) return fail(failWith);
    opened_.push_back(url);
    return success();
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Set this before other threads open links: open() reads it under the mutex, but a test writes
  // it without.
  std::string failWith;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// The stand-ins above and a HostContext over them: a command layer's
// surroundings without a window.
template <class Dialogs = NoDialogs>
struct FakeHost {
  explicit FakeHost(std::filesystem::path dataDir = "/nonexistent", std::vector<std::string> languages = {})
      : state(std::move(dataDir)), host{state, secrets, events, app, dialogs, std::move(languages), links} {}

  AppState state;
  MemorySecretStore secrets;
  RecordingEvents events;
  RecordingApp app;
  // A test that needs answers from dialogs passes its own type, which must be default
  // constructible.
  Dialogs dialogs;
  RecordingLinks links;
  // Declared last because members are initialised in order of declaration, and its initialiser
  // uses those above. It is also destroyed first.
  HostContext host;
};

// Calls commands through Self's `dispatcher` the way a transport does, and
// waits for each reply.
template <class Self>
struct CommandCalls {
  CommandResult call(CommandCall c) {
    std::promise<CommandResult> done;
    // The cast needs Self to derive from CommandCalls<Self>. The callback refers to the local
    // promise, which lives on because get() below blocks until a result is set; a command that
    // never replies would therefore block the test for good.
    static_cast<Self*>(this)->dispatcher.dispatch(std::move(c),
                                                  [&](CommandResult r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  }
  CommandResult named(std::string name, nlohmann::json args = nlohmann::json::object()) {
    // JSON arguments and no body; raw() does the reverse, with a body and headers but no JSON
    // arguments.
    return call({std::move(name), std::move(args), std::nullopt, {}});
  }
  CommandResult raw(std::string name, std::string body, HeaderList headers) {
    return call({std::move(name), std::nullopt, std::move(body), std::move(headers)});
  }
};

}  // namespace iw::testing
