// AsyncSemaphore: a counting semaphore for tasks of the runtime, with weighted
// acquisitions (a budget of bytes) served in order: a large request at the
// head is not overtaken by smaller ones behind it, so it cannot starve. A
// cancelled wait is withdrawn. `shut` refuses every present and later wait
// (with `operation_aborted`); permits already held stay valid.
//
// Thread safety: every member from any thread.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/waiters.hpp"

namespace ombrel::runtime {

class AsyncSemaphore {
 public:
  class Permit {
   public:
    Permit(AsyncSemaphore& s, std::size_t n) : s_(&s), n_(n) {}
    Permit(Permit&& other) noexcept : s_(std::exchange(other.s_, nullptr)), n_(other.n_) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (s_) s_->release(n_);
    }

   private:
    AsyncSemaphore* s_;
    std::size_t n_;
  };

  explicit AsyncSemaphore(std::size_t permits) : capacity_(permits), available_(permits) {
    waiters_.on_withdrawal([this] { release(0); });
  }
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // `n` is capped at the capacity, so that an oversized request waits for the
  // whole budget instead of for ever.
  template <typename Token>
  auto async_acquire(std::size_t n, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, n](auto handler) {
          std::unique_lock lock(guard_);
          const std::size_t want = n < capacity_ ? n : capacity_;
          if (shut_) {
            lock.unlock();
            WaitQueue::complete(WaitHandler::of(std::move(handler)), boost::asio::error::operation_aborted);
            return;
          }
          if (waiters_.empty() && available_ >= want) {
            available_ -= want;
            lock.unlock();
            WaitQueue::complete(WaitHandler::of(std::move(handler)), {});
            return;
          }
          waiters_.push(std::move(handler), want, guard_);
        },
        token);
  }

  boost::asio::awaitable<std::optional<Permit>> acquire(std::size_t n = 1) {
    auto [ec] = co_await async_acquire(n, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::nullopt;
    co_return Permit(*this, n < capacity_ ? n : capacity_);
  }

  std::optional<Permit> try_acquire(std::size_t n = 1) {
    std::lock_guard lock(guard_);
    const std::size_t want = n < capacity_ ? n : capacity_;
    if (shut_ || !waiters_.empty() || available_ < want) return std::nullopt;
    available_ -= want;
    return Permit(*this, want);
  }

  void shut() {
    std::vector<WaitHandler> refused;
    {
      std::lock_guard lock(guard_);
      shut_ = true;
      while (!waiters_.empty()) refused.push_back(waiters_.pop());
    }
    for (auto& h : refused) WaitQueue::complete(std::move(h), boost::asio::error::operation_aborted);
  }

  std::size_t available() const {
    std::lock_guard lock(guard_);
    return available_;
  }

 private:
  void release(std::size_t n) {
    std::vector<WaitHandler> granted;
    {
      std::lock_guard lock(guard_);
      available_ += n;
      while (!waiters_.empty() && waiters_.front().weight <= available_) {
        available_ -= waiters_.front().weight;
        granted.push_back(waiters_.pop());
      }
    }
    for (auto& h : granted) WaitQueue::complete(std::move(h), {});
  }

  mutable std::mutex guard_;
  const std::size_t capacity_;
  std::size_t available_;
  bool shut_ = false;
  WaitQueue waiters_;
};

}  // namespace ombrel::runtime
