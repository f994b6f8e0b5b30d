// TaskRuntime: the asynchronous runtime on which asynchronous commands run.
//
// A fixed pool of worker threads takes tasks in the order they were spawned;
// nobody waits for a task. Destroying the runtime lets the running tasks end
// and drops the ones not started.
//
// Thread safety: `spawn` may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 4);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::jthread> workers_;
};

}  // namespace ombrel::app
