#pragma once
// Checks a call against the command table and runs it in its mode. Every call
// ends in exactly one reply: an answer or a one-line failure text.
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>

#include "app/command_table.h"
#include "app/worker_pool.h"

namespace iw {

using Reply = std::function<void(CommandResult)>;

class Dispatcher {
 public:
  Dispatcher(HostContext& host, std::size_t workers);
  ~Dispatcher();

  // Sync commands reply before this returns; async and blocking ones reply
  // later from another thread. The transport moves the reply where it belongs.
  void dispatch(CommandCall call, Reply reply);

  // Argument and header checks alone: the failure text, or the checked input.
  static Result<CommandArgs> check(const CommandSpec& command, const CommandCall& call);

  // Waits for every running task; later dispatches fail.
  void shutdown();

 private:
  struct Task {
    Dispatcher* dispatcher;
    const CommandSpec* command;
    std::shared_ptr<CommandCall> call;  // owns what args points into
    CommandArgs args;
    Reply reply;
    void operator()() const;
  };

  HostContext& host_;
  WorkerPool pool_;
  std::mutex syncMutex_;
  std::mutex blockingMutex_;
  std::condition_variable blockingDone_;
  int blockingRunning_ = 0;
  bool stopping_ = false;
};

}  // namespace iw
