// IntervalTimer: ticks every `period` on a fixed schedule. The first tick is
// due at once and is consumed by `start`, so the first pass of a periodic
// job runs one period after it began; ticks missed while a pass overran fire
// at once, one after another, until the schedule is caught up.
//
// Thread safety: one task uses one timer.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace ombrel::runtime {

class IntervalTimer {
 public:
  using Clock = std::chrono::steady_clock;
  template <typename Executor>
  IntervalTimer(Executor ex, Clock::duration period) : timer_(ex), period_(period), next_(Clock::now()) {
    next_ += period_;  // the immediate first tick, consumed
  }

  // The instant of the next tick.
  Clock::time_point next() const { return next_; }

  // Waits for the next tick; false when cancelled.
  boost::asio::awaitable<bool> tick() {
    timer_.expires_at(next_);
    auto [ec] = co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return false;
    next_ += period_;
    co_return true;
  }

  void cancel() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace ombrel::runtime
