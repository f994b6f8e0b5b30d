// Watched<T>: a single value that tasks can watch for changes. The sending
// side (`WatchSender`) stores a value; storing a different one gives it a
// new version and wakes every waiting receiver, storing the same value
// wakes nobody. A receiver (`WatchReceiver`) reads the value, marks the
// version it has seen, and waits for a newer one; that wait fails once
// every sender is gone.
//
// Thread safety: senders and receivers may be used from any thread; the
// value's lock is held only for the read or the write itself. One receiver
// object serves one task at a time (copy it for another).
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/waiters.hpp"

namespace ombrel::runtime {

template <typename T>
class WatchReceiver;

namespace detail {
template <typename T>
struct WatchShared {
  explicit WatchShared(T v) : value(std::move(v)) {}
  std::mutex guard;
  T value;
  std::uint64_t version = 1;
  std::size_t senders = 0;
  WaitQueue waiters;
};
}  // namespace detail

template <typename T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : s_(std::make_shared<detail::WatchShared<T>>(std::move(initial))) {
    s_->senders = 1;
  }
  WatchSender(const WatchSender& other) : s_(other.s_) {
    std::lock_guard lock(s_->guard);
    ++s_->senders;
  }
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() {
    std::vector<WaitHandler> woken;
    {
      std::lock_guard lock(s_->guard);
      if (--s_->senders != 0) return;
      while (!s_->waiters.empty()) woken.push_back(s_->waiters.pop());
    }
    for (auto& h : woken) WaitQueue::complete(std::move(h), {});
  }

  // True when the value changed.
  bool send(T value) {
    std::vector<WaitHandler> woken;
    {
      std::lock_guard lock(s_->guard);
      if (s_->value == value) return false;
      s_->value = std::move(value);
      ++s_->version;
      while (!s_->waiters.empty()) woken.push_back(s_->waiters.pop());
    }
    for (auto& h : woken) WaitQueue::complete(std::move(h), {});
    return true;
  }
  T get() const {
    std::lock_guard lock(s_->guard);
    return s_->value;
  }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(s_); }

 private:
  std::shared_ptr<detail::WatchShared<T>> s_;
};

template <typename T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchShared<T>> s) : s_(std::move(s)) {
    std::lock_guard lock(s_->guard);
    seen_ = s_->version;
  }

  T borrow() const {
    std::lock_guard lock(s_->guard);
    return s_->value;
  }
  T borrow_and_update() {
    std::lock_guard lock(s_->guard);
    seen_ = s_->version;
    return s_->value;
  }
  bool has_changed() const {
    std::lock_guard lock(s_->guard);
    return s_->version != seen_;
  }

  // Completes once a version newer than the last seen one exists, or once
  // no sender remains; `changed` tells the two apart.
  template <typename Token>
  auto async_changed(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto handler) {
          std::unique_lock lock(s_->guard);
          if (s_->version != seen_ || s_->senders == 0) {
            lock.unlock();
            WaitQueue::complete(WaitHandler::of(std::move(handler)), {});
            return;
          }
          s_->waiters.push(std::move(handler), 1, s_->guard);
        },
        token);
  }

  // True once a newer version is published (marking it seen); false when
  // every sender is gone or the wait was cancelled.
  boost::asio::awaitable<bool> changed() {
    auto [ec] = co_await async_changed(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return false;
    std::lock_guard lock(s_->guard);
    if (s_->version == seen_) co_return false;
    seen_ = s_->version;
    co_return true;
  }

 private:
  std::shared_ptr<detail::WatchShared<T>> s_;
  std::uint64_t seen_ = 0;
};

}  // namespace ombrel::runtime
