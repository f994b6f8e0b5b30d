/*
 * Runs tasks on an io_context served by worker threads, and blocking jobs on a separate thread
 * pool. A periodic job is a chain of one-shot timer waits: `arm` starts a wait, `fire` runs the
 * job on a worker and arms again, until `stop` sets the cancelled flag. The handle and the pending
 * wait own the job's state, while the runtime keeps weak pointers through which its destructor
 * stops what is left.
 */
#include "runtime/task_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/runtime_link_state.hpp"

namespace ombrel {

// Every use of the timer happens under `mutex`, so that a cancel from any
// thread never races the worker that re-arms it.
struct PeriodicJob::State {
  State(boost::asio::io_context& io, std::chrono::steady_clock::duration every, std::function<void()> body)
      : timer(std::in_place, io), interval(every), job(std::move(body)) {}

  std::mutex mutex;
  std::condition_variable idle;
  std::optional<boost::asio::steady_timer> timer;  // gone once cancelled
  std::chrono::steady_clock::duration interval;
  std::function<void()> job;
  bool cancelled = false;
  bool running = false;
  std::thread::id runner;

  // Under `mutex`.
  static void arm(const std::shared_ptr<State>& self) {
    self->timer->expires_after(self->interval);
    // The handler owns the state, so it lives until the wait completes even if the handle is
    // already gone.
    self->timer->async_wait([self](boost::system::error_code ec) { fire(self, ec); });
  }

  static void fire(const std::shared_ptr<State>& self, boost::system::error_code ec) {
    std::unique_lock lock(self->mutex);
    // The error alone is not enough: a wait that had expired just before the cancel still arrives
    // without one.
    if (self->cancelled || ec) return;
    self->running = true;
    self->runner = std::this_thread::get_id();
    // The job runs unlocked, since it may cancel its own handle, and `stop` takes this mutex.
    lock.unlock();
    self->job();
    lock.lock();
    self->running = false;
    self->runner = {};
    self->idle.notify_all();
    // A job that cancelled itself has already emptied `timer`, so arming again would use a timer
    // that is gone.
    if (!self->cancelled) arm(self);
  }

  void stop() {
    std::unique_lock lock(mutex);
    cancelled = true;
    // A job that cancels itself ends after this run; anyone else waits for it.
    if (runner != std::this_thread::get_id()) idle.wait(lock, [this] { return !running; });
    // The timer goes now, while its io_context surely still exists; its
    // pending wait completes as aborted and does nothing.
    timer.reset();
  }
};

void PeriodicJob::cancel() {
  if (!state_) return;
  state_->stop();
  state_.reset();
}

struct TaskRuntime::Impl {
  Impl(unsigned workers, unsigned blocking_threads)
      : io(static_cast<int>(workers)), guard(io.get_executor()), blocking(blocking_threads) {}

  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;  // keeps run() going when idle
  boost::asio::thread_pool blocking;
  std::vector<std::thread> workers;

  std::atomic<bool> stopping{false};
  std::mutex periodic_mutex;
  std::vector<std::weak_ptr<PeriodicJob::State>> periodic;
  std::shared_ptr<RuntimeLink::State> link = std::make_shared<RuntimeLink::State>();
};

TaskRuntime::TaskRuntime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(std::max(workers, 1u), std::max(blocking_threads, 1u))) {
  impl_->link->runtime = this;
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) impl_->workers.emplace_back([this] { impl_->io.run(); });
}

TaskRuntime::~TaskRuntime() {
  impl_->link->close();
  std::vector<std::weak_ptr<PeriodicJob::State>> periodic;
  {
    std::lock_guard lock(impl_->periodic_mutex);
    // Set under the mutex that `every` holds: a new job is either in the list swapped out below or
    // refused.
    impl_->stopping = true;
    periodic.swap(impl_->periodic);
  }
  // Done without `periodic_mutex`: `stop` waits for a running job, and that job may itself be
  // waiting for the mutex in `every`.
  for (auto& weak : periodic)
    if (auto state = weak.lock()) state->stop();
  // Running tasks end; queued ones are dropped with the io_context.
  impl_->guard.reset();
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker.join();
  // Blocking jobs not yet started are dropped; `join` waits for the running ones.
  impl_->blocking.stop();
  impl_->blocking.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  if (impl_->stopping) return;
  boost::asio::post(impl_->io, std::move(task));
}

void TaskRuntime::spawn_blocking(std::function<void()> job) {
  if (impl_->stopping) return;
  boost::asio::post(impl_->blocking, std::move(job));
}

PeriodicJob TaskRuntime::every(std::chrono::steady_clock::duration interval, std::function<void()> job) {
  std::lock_guard lock(impl_->periodic_mutex);
  if (impl_->stopping) return PeriodicJob();
  auto state = std::make_shared<PeriodicJob::State>(impl_->io, interval, std::move(job));
  // Sweeps out ended jobs, so that the list does not grow with each job ever started.
  std::erase_if(impl_->periodic, [](const auto& weak) { return weak.expired(); });
  impl_->periodic.push_back(state);
  {
    // With a short interval a worker may fire before `arm` has returned; it then waits here for
    // the mutex.
    std::lock_guard armed(state->mutex);
    PeriodicJob::State::arm(state);
  }
  return PeriodicJob(std::move(state));
}

boost::asio::io_context& TaskRuntime::io_context() { return impl_->io; }

RuntimeLink TaskRuntime::link() { return RuntimeLink(impl_->link); }

}  // namespace ombrel
