// WaitQueue: the waiting side shared by the asynchronous primitives of this
// folder (mutex, semaphore, watched value). A wait is an Asio operation: it
// completes on its caller's executor, first come first served, and a wait
// whose operation is cancelled (a request whose client went away) is
// withdrawn from the queue and completes with `operation_aborted`.
//
// Thread safety: every member is called with the owner's std::mutex held;
// completions are posted, never run inside that lock.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>

namespace ombrel::runtime {

// A completion with the executor it is to run on (the waiting task's).
struct WaitHandler {
  boost::asio::any_completion_handler<void(boost::system::error_code)> handler;
  boost::asio::any_io_executor executor;

  WaitHandler() = default;
  WaitHandler(boost::asio::any_completion_handler<void(boost::system::error_code)> h, boost::asio::any_io_executor ex)
      : handler(std::move(h)), executor(std::move(ex)) {}
  WaitHandler(WaitHandler&&) noexcept = default;
  // Boost 1.81's any_completion_handler move-assignment re-wraps the handler
  // with a cancellation state built from a dangling slot; rebuilding by
  // move-construction avoids it.
  WaitHandler& operator=(WaitHandler&& other) noexcept {
    if (this != &other) {
      this->~WaitHandler();
      new (this) WaitHandler(std::move(other));
    }
    return *this;
  }
  template <typename Handler>
  static WaitHandler of(Handler h) {
    auto ex = boost::asio::get_associated_executor(h);
    return WaitHandler{boost::asio::any_completion_handler<void(boost::system::error_code)>(std::move(h)),
                       boost::asio::any_io_executor(ex)};
  }
  explicit operator bool() const { return static_cast<bool>(handler); }
};

class WaitQueue {
 public:
  struct Waiter {
    WaitHandler handler;
    std::size_t weight = 1;
    bool queued = true;
    boost::asio::cancellation_slot slot;  // the waiting operation's, when it has one
    bool overtaken = false;
  };
  using Entry = std::shared_ptr<Waiter>;

  // A waiter taken out of the queue, that may be put back at its head.
  struct Taken {
    WaitHandler handler;
    boost::asio::cancellation_slot slot;
    bool overtaken = false;
  };

  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }
  const Waiter& front() const { return *waiters_.front(); }

  // Queues `handler`; a cancellation of its operation withdraws it. `guard`
  // is the owner's mutex, taken by the cancellation before touching the queue.
  template <typename Handler>
  void push(Handler handler, std::size_t weight, std::mutex& guard) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_shared<Waiter>(Waiter{WaitHandler::of(std::move(handler)), weight, true, slot});
    enqueue(std::move(waiter), waiters_.end(), guard);
  }

  // Puts a taken waiter back first in line, marked as overtaken.
  void push_front(Taken taken, std::mutex& guard) {
    auto waiter = std::make_shared<Waiter>(Waiter{std::move(taken.handler), 1, true, taken.slot, true});
    enqueue(std::move(waiter), waiters_.begin(), guard);
  }

  Taken take() {
    auto w = std::move(waiters_.front());
    waiters_.pop_front();
    w->queued = false;
    return Taken{std::move(w->handler), w->slot, w->overtaken};
  }

  // Takes the first waiter out; its handler is to be completed by the caller
  // once the owner's lock is released.
  WaitHandler pop() {
    auto w = std::move(waiters_.front());
    waiters_.pop_front();
    w->queued = false;
    return std::move(w->handler);
  }

  // Called, without the owner's lock, once a cancelled wait has left the
  // queue: a semaphore grants what the waiters behind it can now take.
  void on_withdrawal(std::function<void()> f) { after_withdrawal_ = std::move(f); }

  static void complete(WaitHandler handler, boost::system::error_code ec) {
    if (!handler) return;
    auto ex = std::move(handler.executor);
    boost::asio::post(ex, boost::asio::append(std::move(handler.handler), ec));
  }

 private:
  void enqueue(Entry waiter, std::list<Entry>::iterator before, std::mutex& guard) {
    auto slot = waiter->slot;
    auto at = waiters_.insert(before, waiter);
    if (!slot.is_connected()) return;
    std::weak_ptr<Waiter> weak = waiter;
    slot.assign([this, weak, at, &guard](boost::asio::cancellation_type) {
      WaitHandler aborted;
      {
        std::lock_guard lock(guard);
        auto w = weak.lock();
        if (!w || !w->queued) return;
        w->queued = false;
        aborted = std::move(w->handler);
        waiters_.erase(at);
      }
      complete(std::move(aborted), boost::asio::error::operation_aborted);
      if (after_withdrawal_) after_withdrawal_();
    });
  }

  std::list<Entry> waiters_;
  std::function<void()> after_withdrawal_;
};

}  // namespace ombrel::runtime
