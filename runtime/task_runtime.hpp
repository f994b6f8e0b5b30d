// TaskRuntime: the one asynchronous runtime of the process, on Boost.Asio.
//
// An io_context run by a fixed pool of worker threads. `spawn` queues a task
// on it: tasks start in the order they were spawned (with one worker they
// also end in that order), and nobody waits for them. `every` runs a job
// periodically on the same workers. `spawn_blocking` hands work that blocks
// (file reads of the asset scheme, a slow system call) to a separate pool,
// so that it never holds up the workers. Code that needs Asio itself (a
// listener, a socket) takes `io_context()`.
//
// Stopping: destroying the runtime cancels the periodic jobs (waiting for a
// run in progress), lets the running tasks end and drops the ones not
// started, then joins every thread. A task must not destroy the runtime it
// runs on.
//
// Thread safety: `spawn`, `spawn_blocking` and `every` may be called from any
// thread, also from a task; after the runtime began to stop they drop what
// they are given.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "runtime/runtime_link.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace ombrel {

// The handle of a periodic job. Cancelling it (or destroying it) ends the job:
// once `cancel` returns, the job is not running and never runs again, except
// when `cancel` is called from the job itself, which then ends after this
// run. A handle may outlive its runtime.
class PeriodicJob {
 public:
  struct State;
  PeriodicJob() = default;
  explicit PeriodicJob(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~PeriodicJob() { cancel(); }
  PeriodicJob(PeriodicJob&&) noexcept = default;
  PeriodicJob& operator=(PeriodicJob&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  PeriodicJob(const PeriodicJob&) = delete;
  PeriodicJob& operator=(const PeriodicJob&) = delete;

  void cancel();

 private:
  std::shared_ptr<State> state_;
};

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 4, unsigned blocking_threads = 2);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> job);

  // Runs `job` on the workers every `interval`, measured from the end of one
  // run to the start of the next, so that two runs never overlap; the first
  // run comes one interval from now.
  [[nodiscard]] PeriodicJob every(std::chrono::steady_clock::duration interval, std::function<void()> job);

  boost::asio::io_context& io_context();

  // A handle whose posts are dropped once this runtime began to stop.
  RuntimeLink link();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel
