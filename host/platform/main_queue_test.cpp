/*
 * Checks the order, thread and lifetime rules of MainQueue and askMainThread against a private
 * GLib context. The test thread acts as the main thread: tasks run only while it turns the loop
 * through turnUntil or turnBriefly, and worker threads post tasks or ask questions meanwhile.
 * Shared pointers watched through weak ones show when captures are released, and optionals show
 * whether a question was answered or dropped.
 */
#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace iw {
namespace {

// Each test owns a main context and plays its main thread.
class MainQueueTest : public ::testing::Test {
 protected:
  MainQueueTest() : context_(g_main_context_new()), queue_(context_) {}
  ~MainQueueTest() override {
    // Closing twice is harmless: the queue's own destructor closes it again and finds no tasks and
    // no source left.
    queue_.close();
    g_main_context_unref(context_);
  }

  // Turns the loop until done() holds; false after 5 s.
  template <class F>
  bool turnUntil(F done) {
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done()) {
      if (g_get_monotonic_time() > deadline) return false;
      // FALSE keeps the turn from blocking, so the deadline is checked again even when no event
      // arrives.
      g_main_context_iteration(context_, FALSE);
      std::this_thread::yield();
    }
    return true;
  }
  void turnBriefly() {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(context_, FALSE);
  }

  GMainContext* context_;
  MainQueue queue_;
};

TEST_F(MainQueueTest, RunsTasksFromManyThreadsOnTheMainThreadInTheOrderEachPosted) {
  constexpr int kThreads = 4, kPerThread = 500;
  const auto mainThread = std::this_thread::get_id();
  // seen and ran need no lock because only tasks change them, and those are expected on this
  // thread alone; offMain is atomic as it counts the breaches of that.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  int ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        queue_.post([&, t, i] {
          if (std::this_thread::get_id() != mainThread) ++offMain;
          seen[t].push_back(i);
          ++ran;
        });
    });
  }
  ASSERT_TRUE(turnUntil([&] { return ran == kThreads * kPerThread; }));
  for (auto& p : posters) p.join();
  EXPECT_EQ(offMain, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    // Order is checked per poster only, since how the four threads interleave is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(MainQueueTest, NeverRunsATaskInlineSoAMainThreadPostCannotOvertakeEarlierOnes) {
  std::vector<std::string> order;
  // The join makes sure that the worker's task is queued before the next post.
  std::thread([&] { queue_.post([&] { order.push_back("from a worker, first"); }); }).join();
  queue_.post([&] {
    order.push_back("posted on the main thread");
    queue_.post([&] { order.push_back("posted by a running task"); });
    order.push_back("the running task ends");
  });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(turnUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"from a worker, first", "posted on the main thread",
                                             "the running task ends", "posted by a running task"}));
}

TEST_F(MainQueueTest, CloseDropsWaitingAndLaterTasksWithoutRunningThem) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  queue_.post([&ran, token] { ran = true; });
  // Leaves the queued task as the only owner, so watch expires exactly when its captures are
  // destroyed.
  token.reset();
  queue_.close();
  EXPECT_TRUE(watch.expired()) << "the captures of a dropped task must be released by close";
  auto later = std::make_shared<int>(0);
  std::weak_ptr<int> watchLater = later;
  queue_.post([&ran, later] { ran = true; });
  later.reset();
  EXPECT_TRUE(watchLater.expired());
  turnBriefly();
  EXPECT_FALSE(ran);
}

TEST_F(MainQueueTest, AWorkerWaitsForAnAnswerTheMainThreadGivesLater) {
  // The outer optional is empty when the question was dropped, the inner one when the answer
  // itself was "nothing".
  std::optional<std::optional<std::string>> heard;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    heard = askMainThread<std::optional<std::string>>(queue_, [this](MainAnswer<std::optional<std::string>> answer) {
      // Answered from a later turn of the loop, as a dialog's response is.
      GSource* later = g_timeout_source_new(20);
      // The heap copy keeps the answer alive after this callback returns; without it the promise
      // would break before the timer fires. The destroy function frees the copy along with the
      // source.
      g_source_set_callback(
          later,
          [](gpointer p) {
            (*static_cast<MainAnswer<std::optional<std::string>>*>(p))("/tmp/chosen.md");
            return G_SOURCE_REMOVE;
          },
          new MainAnswer<std::optional<std::string>>(answer),
          [](gpointer p) { delete static_cast<MainAnswer<std::optional<std::string>>*>(p); });
      g_source_attach(later, context_);
      g_source_unref(later);
    });
    finished = true;
  });
  ASSERT_TRUE(turnUntil([&] { return finished.load(); }));
  worker.join();
  ASSERT_TRUE(heard->has_value());
  EXPECT_EQ(**heard, "/tmp/chosen.md");
}

TEST_F(MainQueueTest, AWorkerHearsNothingInsteadOfHangingWhenTheQuestionIsDropped) {
  // Dropped unanswered by the main side (a dialog torn down at shutdown).
  std::optional<std::optional<int>> dropped;
  std::atomic<bool> finished{false};
  std::thread first([&] {
    dropped = askMainThread<int>(queue_, [](MainAnswer<int>) {});
    finished = true;
  });
  ASSERT_TRUE(turnUntil([&] { return finished.load(); }));
  first.join();
  EXPECT_FALSE(dropped->has_value());

  // Never asked at all: the queue closed first.
  queue_.close();
  // Nobody is iterating the context here, so this call waits on the future directly. It still
  // returns, because the closed queue destroys the task and with it the last copy of the answer.
  std::optional<int> closed = askMainThread<int>(queue_, [](MainAnswer<int> answer) { answer(1); });
  EXPECT_FALSE(closed.has_value());
}

TEST_F(MainQueueTest, OnTheMainThreadAQuestionKeepsTheLoopTurningUntilAnswered) {
  std::optional<int> heard;
  bool asked = false;
  queue_.post([&] {
    // Asked from inside a running task, so the thread owns the context. The question waits in a
    // new drain, which only the nested loop in askMainThread can run; a plain wait would never
    // end.
    heard = askMainThread<int>(queue_, [](MainAnswer<int> answer) { answer(7); });
    asked = true;
  });
  ASSERT_TRUE(turnUntil([&] { return asked; }));
  EXPECT_EQ(heard, 7);
}

}  // namespace
}  // namespace iw
