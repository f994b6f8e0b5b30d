#include "runtime/io_pool.hpp"

#include <algorithm>

namespace ombrel::runtime {

// A context whose teardown can be split from its destruction: the pool shuts
// them all down first.
class IoPool::Context : public boost::asio::io_context {
 public:
  // 1: one thread runs it; Asio keeps its locks for the posts of others.
  Context() : boost::asio::io_context(1) {}
  using boost::asio::io_context::shutdown;
};

IoPool::IoPool(unsigned threads) {
  const unsigned n = std::max(threads, 1u);
  for (unsigned i = 0; i < n; ++i) {
    contexts_.push_back(std::make_unique<Context>());
    guards_.emplace_back(contexts_.back()->get_executor());
  }
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([context = contexts_[i].get()] { context->run(); });
}

IoPool::~IoPool() {
  stop();
  join();
  guards_.clear();
  // A task dropped by one context can release a lock whose next waiter is
  // then posted to a context already shut down: a second round drops those.
  for (int round = 0; round < 2; ++round)
    for (auto& context : contexts_) context->shutdown();
  contexts_.clear();
}

boost::asio::io_context& IoPool::at(std::size_t i) { return *contexts_[i]; }

boost::asio::io_context& IoPool::next() {
  return *contexts_[turn_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

void IoPool::stop() {
  for (auto& context : contexts_) context->stop();
}

void IoPool::join() {
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::vector<std::thread::native_handle_type> IoPool::native_handles() {
  std::vector<std::thread::native_handle_type> handles;
  for (auto& thread : threads_) handles.push_back(thread.native_handle());
  return handles;
}

}  // namespace ombrel::runtime
