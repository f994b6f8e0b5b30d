/*
 * Workers sleep on one condition variable over a mutex-guarded queue; spawn appends a task and
 * wakes one of them.
 */
#include "app/dispatch/task_runtime.hpp"

namespace ombrel::app {

TaskRuntime::TaskRuntime(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

TaskRuntime::~TaskRuntime() {
  // Asks each worker to stop before joining, so they wind down side by side, not one after
  // another.
  for (auto& worker : workers_) worker.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskRuntime::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, so a task may itself call spawn.
    task();
  }
}

}  // namespace ombrel::app
