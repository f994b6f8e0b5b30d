// IoPool: N single-threaded io_contexts, each run by a thread of its own.
//
// A multi-threaded io_context hands each socket event to whichever thread
// waits, so the task behind a busy connection hops threads at every read and
// every hop wakes another thread. Here a task stays on the context it was
// spawned on, and a context is run by one thread only: what runs on one
// context is serialised without a strand. Work is spread by dealing it out,
// `next()` giving the contexts in turn.
//
// Each context keeps the locks of a context shared between threads, since
// other threads post to it (a lock released on one context wakes a waiter
// on another), but tells Asio a single thread runs it.
//
// Stopping: `stop` ends every context's run (queued work stays queued);
// `join` waits for the threads. Destroying the pool stops and joins, then
// shuts every context down before destroying any of them: a task dropped
// with one context may hold a socket or a timer of another, which must still
// exist when it goes. The pool must not be destroyed from one of its threads.
//
// Thread safety: `next`, `at`, `size` and `stop` from any thread; `join` and
// the destructor not from one of the pool's threads.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace ombrel::runtime {

class IoPool {
 public:
  explicit IoPool(unsigned threads);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  std::size_t size() const { return contexts_.size(); }
  boost::asio::io_context& at(std::size_t i);
  boost::asio::io_context& next();

  void stop();
  void join();

  // The threads, for a profiler or a CPU clock; index i runs context i.
  std::vector<std::thread::native_handle_type> native_handles();

 private:
  class Context;
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<Guard> guards_;  // keep each run() going while its context is idle
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> turn_{0};
};

}  // namespace ombrel::runtime
