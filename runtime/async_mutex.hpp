// AsyncMutex: a mutex for tasks of the runtime. A task that waits for it
// yields its thread instead of blocking it; waiters are woken in the order
// they asked for the lock; a wait whose operation is cancelled is withdrawn
// and leaves the order of the others unchanged. `AsyncLocked<T>` is a value
// that is only reached through such a lock.
//
// An unlock frees the lock and wakes the first waiter, which takes it once it
// runs on its own executor. Handing the lock over still held would keep it
// held for the whole trip to the waiter's thread, and on a busy lock every
// later caller would then queue behind such trips. A task that asks while
// the woken waiter is on its way may take the lock first; the waiter is then
// first in line again, and the next unlock hands the lock to it directly, so
// that nobody is overtaken twice in a row.
//
//   auto guard = co_await mutex.lock();      // std::optional<Guard>
//   if (!guard) co_return;                   // the wait was cancelled
//
// Thread safety: every member from any thread; a Guard releases the lock on
// destruction, on whatever thread that happens.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

#include "runtime/waiters.hpp"

namespace ombrel::runtime {

class AsyncMutex {
 public:
  class Guard {
   public:
    explicit Guard(AsyncMutex& m) : m_(&m) {}
    Guard(Guard&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        m_ = std::exchange(other.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }

   private:
    AsyncMutex* m_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Completes with no error once the caller holds the lock (then it must call
  // `unlock`), or with `operation_aborted` when its wait was cancelled.
  template <typename Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto handler) {
          std::unique_lock lock(guard_);
          if (!locked_) {
            locked_ = true;
            lock.unlock();
            WaitQueue::complete(WaitHandler::of(std::move(handler)), {});
            return;
          }
          waiters_.push(std::move(handler), 1, guard_);
        },
        token);
  }

  boost::asio::awaitable<std::optional<Guard>> lock() {
    // A free lock is taken at once, without a trip through the scheduler.
    if (auto free = try_lock()) co_return std::move(*free);
    auto [ec] = co_await async_lock(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::nullopt;
    co_return Guard(*this);
  }

  // Without waiting: the lock when it is free.
  std::optional<Guard> try_lock() {
    std::lock_guard lock(guard_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(*this);
  }

  void unlock() {
    WaitQueue::Taken next;
    {
      std::lock_guard lock(guard_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = waiters_.take();
      if (!next.overtaken) locked_ = false;  // else the lock passes to it, still held
    }
    if (next.overtaken) {
      WaitQueue::complete(std::move(next.handler), {});
      return;
    }
    auto ex = next.handler.executor;
    boost::asio::post(ex, [this, next = std::move(next)]() mutable { take_when_woken(std::move(next)); });
  }

  std::size_t waiting() const {
    std::lock_guard lock(guard_);
    return waiters_.size();
  }

 private:
  // On the woken waiter's executor.
  void take_when_woken(WaitQueue::Taken woken) {
    std::unique_lock lock(guard_);
    if (locked_) {
      waiters_.push_front(std::move(woken), guard_);
      return;
    }
    locked_ = true;
    lock.unlock();
    std::move(woken.handler.handler)(boost::system::error_code{});
  }

  mutable std::mutex guard_;
  bool locked_ = false;
  WaitQueue waiters_;
};

template <typename T>
class AsyncLocked {
 public:
  class Guard {
   public:
    Guard(AsyncMutex::Guard lock, T& value) : lock_(std::move(lock)), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    AsyncMutex::Guard lock_;
    T* value_;
  };

  template <typename... Args>
  explicit AsyncLocked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  boost::asio::awaitable<std::optional<Guard>> lock() {
    if (auto free = try_lock()) co_return std::move(*free);
    auto held = co_await mutex_.lock();
    if (!held) co_return std::nullopt;
    co_return Guard(std::move(*held), value_);
  }
  std::optional<Guard> try_lock() {
    auto held = mutex_.try_lock();
    if (!held) return std::nullopt;
    return Guard(std::move(*held), value_);
  }
  AsyncMutex& mutex() { return mutex_; }

 private:
  AsyncMutex mutex_;
  T value_;
};

}  // namespace ombrel::runtime
