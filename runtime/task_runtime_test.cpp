/*
 * Drives TaskRuntime through spawn, spawn_blocking, every and io_context, with a fresh runtime
 * built in each test. Tasks report back to the test thread through latches, promises or a locked
 * counter, so these waits end on an event; the fixed sleeps only leave time for something that
 * must not happen. Several properties are proved by the test ending at all: a runtime that broke
 * them would hang instead of failing an expectation.
 */
#include "runtime/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// A count that a test can wait on.
class Counter {
 public:
  void bump() {
    std::lock_guard lock(mutex_);
    ++value_;
    changed_.notify_all();
  }
  void wait_for_at_least(int n) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a count already reached returns at once and a
    // spurious wake-up goes back to waiting.
    changed_.wait(lock, [&] { return value_ >= n; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

TEST(TaskRuntime, OneWorkerRunsTasksInTheOrderTheyWereSpawned) {
  TaskRuntime runtime{1};
  std::vector<int> order;
  std::latch done(1);
  for (int i = 0; i < 100; ++i) runtime.spawn([&order, i] { order.push_back(i); });
  // Spawned last, so with one worker its count-down comes after all 100 pushes. That is also why
  // the vector needs no lock: one worker fills it, and the latch orders those writes before the
  // reads below.
  runtime.spawn([&] { done.count_down(); });
  done.wait();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskRuntime, TasksRunSideBySideOnEveryWorker) {
  // Each task waits for all the others: this ends only when four run at once.
  TaskRuntime runtime{4};
  std::latch together(4);
  // The test thread takes no part in the first latch; this one tells it that all four tasks got
  // past it.
  std::latch done(4);
  for (int i = 0; i < 4; ++i)
    runtime.spawn([&] {
      together.arrive_and_wait();
      done.count_down();
    });
  done.wait();
}

TEST(TaskRuntime, ATaskMaySpawnAnotherFromItsWorker) {
  TaskRuntime runtime{2};
  std::promise<std::thread::id> inner;
  runtime.spawn([&] { runtime.spawn([&] { inner.set_value(std::this_thread::get_id()); }); });
  // Rules out only the test thread: the id of the outer task's worker is not recorded, so either
  // worker may run the inner task.
  EXPECT_NE(inner.get_future().get(), std::this_thread::get_id());
}

TEST(TaskRuntime, BlockingWorkNeverTakesAWorker) {
  // The only worker waits for the blocking job; on the same threads this
  // would never end.
  TaskRuntime runtime{1, 1};
  std::promise<std::thread::id> blocking_thread;
  std::promise<std::thread::id> worker_thread;
  runtime.spawn([&] {
    std::promise<void> unblocked;
    runtime.spawn_blocking([&] {
      blocking_thread.set_value(std::this_thread::get_id());
      unblocked.set_value();
    });
    // Holds the only worker until the blocking job has run, which also keeps the local promise
    // alive while that job refers to it.
    unblocked.get_future().wait();
    worker_thread.set_value(std::this_thread::get_id());
  });
  EXPECT_NE(blocking_thread.get_future().get(), worker_thread.get_future().get());
}

TEST(TaskRuntime, APeriodicJobRunsAgainUntilCancelled) {
  TaskRuntime runtime{2};
  Counter runs;
  PeriodicJob job = runtime.every(1ms, [&] { runs.bump(); });
  // Three runs, so that a job that fired once and stopped would not pass.
  runs.wait_for_at_least(3);
  job.cancel();
  int after_cancel = runs.value();
  // A cancelled job never runs again; give a wrong one the chance to.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.value(), after_cancel);
  job.cancel();  // twice is harmless
}

TEST(TaskRuntime, CancelWaitsForTheRunInProgress) {
  TaskRuntime runtime{2};
  std::promise<void> started;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> finished{false};
  std::atomic<int> runs{0};
  PeriodicJob job = runtime.every(1ms, [&] {
    // Only the first run sees 0 and goes on to block. A later one would still be counted, failing
    // the last expectation with 2, but would not set the promise a second time, which would throw.
    if (runs++ > 0) return;
    started.set_value();
    opened.wait();
    finished = true;
  });
  started.get_future().wait();
  bool finished_when_cancel_returned = false;
  std::thread canceller([&] {
    job.cancel();
    finished_when_cancel_returned = finished;
  });
  // Leaves cancel() time to be called while the gate still holds the run. A cancel that did not
  // wait would return here and record false.
  std::this_thread::sleep_for(20ms);
  gate.set_value();
  // The join orders the canceller's write of the plain bool before the read below.
  canceller.join();
  EXPECT_TRUE(finished_when_cancel_returned);
  EXPECT_EQ(runs.load(), 1);
}

TEST(TaskRuntime, AJobMayCancelItself) {
  TaskRuntime runtime{1};
  std::promise<void> handle_ready;
  std::shared_future<void> ready = handle_ready.get_future().share();
  Counter runs;
  PeriodicJob job;
  job = runtime.every(1ms, [&] {
    // The job can fire before the assignment to its handle is over; waiting here keeps the run
    // from using the handle until then.
    ready.wait();
    job.cancel();
    // Reached only if cancel() returns inside the job's own run; if it waited for that run to end,
    // the count would stay at 0.
    runs.bump();
  });
  handle_ready.set_value();
  runs.wait_for_at_least(1);
  // The next task on the only worker comes after any further run would have.
  std::this_thread::sleep_for(20ms);
  std::promise<void> drained;
  runtime.spawn([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_EQ(runs.value(), 1);
}

TEST(TaskRuntime, DestructionLetsTheRunningTaskEndAndDropsTheRest) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> dropped_ran{0};
  std::atomic<bool> running_ended{false};
  Counter periodic_runs;
  PeriodicJob outliving;
  {
    TaskRuntime runtime{1};
    std::promise<void> started;
    boost::asio::io_context& io = runtime.io_context();
    // Runs until the runtime stops its io_context, so the tasks behind it are
    // still queued when it does.
    runtime.spawn([&] {
      started.set_value();
      while (!io.stopped()) std::this_thread::yield();
      running_ended = true;
    });
    for (int i = 0; i < 10; ++i) runtime.spawn([token, &dropped_ran] { ++dropped_ran; });
    outliving = runtime.every(1ms, [&] { periodic_runs.bump(); });
    started.get_future().wait();
    // One reference held here plus one in each of the ten queued closures. None has run, since the
    // only worker is still in the first task.
    EXPECT_EQ(token.use_count(), 11);
  }
  EXPECT_TRUE(running_ended);
  EXPECT_EQ(dropped_ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1) << "the dropped tasks are released";
  int runs = periodic_runs.value();
  outliving.cancel();  // after its runtime: harmless
  EXPECT_EQ(periodic_runs.value(), runs);
}

TEST(TaskRuntime, AnIdleRuntimeStopsAtOnce) {
  for (unsigned workers : {1u, 4u}) {
    TaskRuntime runtime{workers, 2};
    // With a period of an hour, a destructor that waited for the next tick would be plain to see.
    PeriodicJob job = runtime.every(1h, [] {});
  }
}

}  // namespace
}  // namespace ombrel
