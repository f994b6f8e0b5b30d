/*
 * Checks where a job posted through a link ends up: run on a worker, refused once the runtime is
 * gone, or dropped with the queue at shutdown. The drop tests capture a counted guard in the job,
 * so the count shows whether the job was really destroyed.
 */
#include "runtime/runtime_link.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/task_runtime.hpp"

namespace ombrel {
namespace {

// Counts how often it was released, the way an unanswered call is answered
// when its last owner goes.
struct ReleaseCount {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  struct Guard {
    explicit Guard(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { ++*count; }
    std::shared_ptr<std::atomic<int>> count;
  };
  // Shared because `std::function` needs a copyable job: copies only add owners, and the count
  // rises once, with the last of them.
  std::shared_ptr<Guard> guard() const { return std::make_shared<Guard>(count); }
};

TEST(RuntimeLink, PostRunsTheJobOnTheWorkers) {
  TaskRuntime runtime{1};
  RuntimeLink link = runtime.link();
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(link.post([&] { ran.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(RuntimeLink, APostAfterTheRuntimeStoppedIsDroppedAndReleased) {
  std::optional<RuntimeLink> link;
  ReleaseCount released;
  std::atomic<bool> ran{false};
  {
    TaskRuntime runtime{1};
    link = runtime.link();
  }
  // The link's shared state outlives the runtime with a null pointer in it, so `post` empties the
  // job before it returns.
  EXPECT_FALSE(link->post([held = released.guard(), &ran] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(released.count->load(), 1);
  EXPECT_FALSE(RuntimeLink().post([] {})) << "an empty link drops too";
}

TEST(RuntimeLink, AJobQueuedWhenTheRuntimeStopsIsReleasedOnce) {
  ReleaseCount released;
  std::atomic<bool> ran{false};
  {
    TaskRuntime runtime{1};
    RuntimeLink link = runtime.link();
    std::promise<void> started;
    // The runtime's destructor stops this context before it joins the worker, which ends the spin
    // below while the reference is still valid.
    boost::asio::io_context& io = runtime.io_context();
    // Holds the one worker until the runtime stops, so the posted job is
    // still queued then.
    runtime.spawn([&] {
      started.set_value();
      while (!io.stopped()) std::this_thread::yield();
    });
    started.get_future().wait();
    ASSERT_TRUE(link.post([held = released.guard(), &ran] { ran = true; }));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(released.count->load(), 1);
}

}  // namespace
}  // namespace ombrel
