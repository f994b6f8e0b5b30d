// Broadcast<T>: a bounded ring of messages that every receiver reads in
// order. A receiver that falls more than `capacity` messages behind is told
// how many it missed and goes on from the oldest one still held; senders
// never wait for slow receivers.
//
// Thread safety: `send` and receivers from any thread; one receiver object
// serves one task at a time.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "runtime/waiters.hpp"

namespace ombrel::runtime {

template <typename T>
class Broadcast {
  struct Shared {
    std::mutex guard;
    std::size_t capacity;
    std::deque<T> ring;
    std::uint64_t first = 0;  // sequence number of ring.front()
    bool closed = false;
    WaitQueue waiters;
  };

 public:
  struct Lagged {
    std::uint64_t missed;
  };
  struct Closed {};
  using Received = std::variant<T, Lagged, Closed>;

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {
      std::lock_guard lock(s_->guard);
      next_ = s_->first + s_->ring.size();
    }

    // The next message, the count missed, or Closed once the ring is closed
    // and read to its end (or the wait was cancelled).
    boost::asio::awaitable<Received> receive() {
      for (;;) {
        {
          std::lock_guard lock(s_->guard);
          if (auto got = take_locked()) co_return std::move(*got);
          if (s_->closed) co_return Closed{};
        }
        auto [ec] = co_await async_ready(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) co_return Closed{};
      }
    }

   private:
    template <typename Token>
    auto async_ready(Token&& token) {
      return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
          [this](auto handler) {
            std::unique_lock lock(s_->guard);
            if (next_ < s_->first + s_->ring.size() || s_->closed) {
              lock.unlock();
              WaitQueue::complete(WaitHandler::of(std::move(handler)), {});
              return;
            }
            s_->waiters.push(std::move(handler), 1, s_->guard);
          },
          token);
    }
    std::optional<Received> take_locked() {
      if (next_ < s_->first) {
        const auto missed = s_->first - next_;
        next_ = s_->first;
        return Received{Lagged{missed}};
      }
      if (next_ < s_->first + s_->ring.size()) return Received{s_->ring[next_++ - s_->first]};
      return std::nullopt;
    }
    std::shared_ptr<Shared> s_;
    std::uint64_t next_ = 0;
  };

  explicit Broadcast(std::size_t capacity) : s_(std::make_shared<Shared>()) { s_->capacity = capacity ? capacity : 1; }

  void send(T message) {
    std::vector<WaitHandler> woken;
    {
      std::lock_guard lock(s_->guard);
      s_->ring.push_back(std::move(message));
      if (s_->ring.size() > s_->capacity) {
        s_->ring.pop_front();
        ++s_->first;
      }
      while (!s_->waiters.empty()) woken.push_back(s_->waiters.pop());
    }
    for (auto& h : woken) WaitQueue::complete(std::move(h), {});
  }
  void close() {
    std::vector<WaitHandler> woken;
    {
      std::lock_guard lock(s_->guard);
      s_->closed = true;
      while (!s_->waiters.empty()) woken.push_back(s_->waiters.pop());
    }
    for (auto& h : woken) WaitQueue::complete(std::move(h), {});
  }
  Receiver subscribe() const { return Receiver(s_); }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace ombrel::runtime
