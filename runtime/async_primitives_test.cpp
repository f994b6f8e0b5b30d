/*
 * Drives the coroutine primitives of the runtime through an io_context and records what each task
 * saw in vectors. Most tests call poll(), which runs whatever is ready on the test's own thread
 * and returns, so the state between two steps can be checked without timing. Tasks are spawned
 * first and start only at the next poll() or run(). Only the lock test with several threads and
 * the timer test depart from this, with real threads and a real clock.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/interval.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/watched.hpp"

namespace ombrel::runtime {
namespace {

namespace asio = boost::asio;

// Coroutine parameters are copied into the frame; lambda captures are not.
asio::awaitable<void> take_lock(AsyncMutex& mutex, std::vector<int>& order, int i) {
  // The guard lives until the coroutine ends, so finishing the task unlocks the mutex and wakes
  // the next waiter.
  auto guard = co_await mutex.lock();
  // A cancelled wait is recorded as -i - 10: task 1 gives -11, and task 0 would give -10, distinct
  // from its success, 0.
  order.push_back(guard ? i : -i - 10);
}

asio::awaitable<void> take_budget(AsyncSemaphore& budget, std::vector<AsyncSemaphore::Permit>& held,
                                  std::vector<std::string>& log, std::size_t n, std::string name) {
  auto p = co_await budget.acquire(n);
  log.push_back(p ? name : name + " refusé");
  // Moving the permit out keeps its share of the budget taken after this task has ended.
  if (p) held.push_back(std::move(*p));
}

TEST(AsyncMutex, WaitersGetTheLockInOrderAndACancelledWaitIsWithdrawn) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  // Held by the test itself, so that the four tasks below must queue.
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  asio::cancellation_signal departed;
  for (int i = 0; i < 4; ++i) {
    if (i == 1)
      asio::co_spawn(io, take_lock(mutex, order, i), asio::bind_cancellation_slot(departed.slot(), asio::detached));
    else
      asio::co_spawn(io, take_lock(mutex, order, i), asio::detached);
  }
  io.poll();
  EXPECT_EQ(mutex.waiting(), 4u);
  // Task 1 resumes with an error, gets no guard and logs -11, while 0, 2 and 3 keep their places.
  departed.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{-11}));
  EXPECT_EQ(mutex.waiting(), 3u);
  // One release is enough for the three: each task drops its guard on finishing, which wakes the
  // next within the same poll().
  first->release();
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{-11, 0, 2, 3}));
  EXPECT_TRUE(mutex.try_lock());
}

// An unlock frees the lock and wakes the first waiter; a task asking before
// the waiter runs takes it first, and the waiter, first in line again, is
// handed the lock by the next unlock: overtaken once, never twice.
TEST(AsyncMutex, AWokenWaiterOvertakenOnceIsHandedTheLockNext) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  asio::co_spawn(io, take_lock(mutex, order, 1), asio::detached);
  io.poll();
  // Waiter 1 leaves the queue and the lock becomes free, but take_when_woken is only posted and
  // waits for the next poll().
  first->release();
  auto newcomer = mutex.try_lock();  // before the woken waiter ran
  ASSERT_TRUE(newcomer);
  // The woken waiter finds the lock taken and goes back to the front, hence one waiting and an
  // empty order.
  io.poll();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(mutex.waiting(), 1u);
  asio::co_spawn(io, take_lock(mutex, order, 2), asio::detached);
  io.poll();
  // Waiter 1 was overtaken, so this unlock leaves locked_ set and passes the lock straight to it;
  // task 2 stays behind.
  newcomer->release();
  EXPECT_FALSE(mutex.try_lock());  // handed to the waiter, held on its way
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ManyThreadsNeverHoldItTogether) {
  asio::io_context io;
  AsyncLocked<int> counter(0);
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto add = [&]() -> asio::awaitable<void> {
    auto g = co_await counter.lock();
    // fetch_add returns the count before the addition, so anything but 0 means another task is
    // inside as well.
    if (inside.fetch_add(1) != 0) overlap = true;
    // A plain int, deliberately outside the atomics: the lock alone keeps increments from being
    // lost, and the final 200 depends on it.
    ++**g;
    inside.fetch_sub(1);
  };
  // Spawned before the threads start, because run() returns at once when there is no work.
  for (int i = 0; i < 200; ++i) asio::co_spawn(io, add(), asio::detached);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(**counter.try_lock(), 200);
}

TEST(AsyncSemaphore, WeightedPermitsInOrderAndShutRefusesWaiters) {
  asio::io_context io;
  // Of 10 units 6 are taken below, leaving 4: too few for a, which asks for 8, and enough for b,
  // which asks for 1.
  AsyncSemaphore budget(10);
  std::vector<std::string> log;
  auto held = budget.try_acquire(6);
  ASSERT_TRUE(held);
  std::vector<AsyncSemaphore::Permit> permits;
  asio::co_spawn(io, take_budget(budget, permits, log, 8, "a"), asio::detached);
  asio::co_spawn(io, take_budget(budget, permits, log, 1, "b"), asio::detached);   // fits, but waits behind a
  asio::co_spawn(io, take_budget(budget, permits, log, 50, "c"), asio::detached);  // capped at the whole budget
  io.poll();
  EXPECT_TRUE(log.empty());
  { auto drop = std::move(*held); held.reset(); }
  io.poll();
  // With 10 units free again, a takes 8 and b takes 1. The 1 left cannot serve c, whose 50 was
  // capped at 10.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  budget.shut();
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c refusé"}));
  // Refused although a unit is free: shutting ends new grants, while permits already given out
  // still return their units.
  EXPECT_FALSE(budget.try_acquire(1));
  EXPECT_EQ(budget.available(), 1u);
  permits.clear();
  EXPECT_EQ(budget.available(), 10u);
}

TEST(AsyncSemaphore, AWithdrawnHeadLetsTheWaitersBehindItThrough) {
  asio::io_context io;
  AsyncSemaphore budget(4);
  std::vector<std::string> log;
  std::vector<AsyncSemaphore::Permit> permits;
  auto held = budget.try_acquire(2);
  asio::cancellation_signal departed;
  asio::co_spawn(io, take_budget(budget, permits, log, 4, "big"),
                 asio::bind_cancellation_slot(departed.slot(), asio::detached));
  asio::co_spawn(io, take_budget(budget, permits, log, 2, "small"), asio::detached);
  io.poll();
  EXPECT_TRUE(log.empty());  // small waits behind big
  // No permit is released here, so the withdrawal itself must look at the queue again; otherwise
  // small would wait on, though its 2 units are free.
  departed.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"big refusé", "small"}));
}

TEST(Watched, ANewValueWakesReceiversTheSameValueDoesNot) {
  asio::io_context io;
  // Held by pointer so that the test can destroy the sender while the receiver is still waiting.
  auto sender = std::make_unique<WatchSender<bool>>(false);
  auto receiver = sender->subscribe();
  std::vector<int> seen;
  auto watch = [&]() -> asio::awaitable<void> {
    while (co_await receiver.changed()) seen.push_back(receiver.borrow() ? 1 : 0);
    // Reached when changed() yields false, which happens here once the sender is gone.
    seen.push_back(-1);
  };
  asio::co_spawn(io, watch(), asio::detached);
  io.poll();
  EXPECT_FALSE(sender->send(false));
  io.poll();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(sender->send(true));
  io.poll();
  EXPECT_EQ(seen, (std::vector<int>{1}));
  sender.reset();
  io.poll();
  EXPECT_EQ(seen, (std::vector<int>{1, -1}));
}

TEST(Watched, AReceiverMarksWhatItRead) {
  WatchSender<int> sender(1);
  auto r = sender.subscribe();
  EXPECT_FALSE(r.has_changed());
  sender.send(2);
  // The value is back at the 1 the receiver started with, yet it counts as changed: sends are
  // tracked, not a difference in value.
  sender.send(1);
  EXPECT_TRUE(r.has_changed());
  // borrow() reads without marking, so the change stays pending until borrow_and_update().
  EXPECT_EQ(r.borrow(), 1);
  EXPECT_TRUE(r.has_changed());
  EXPECT_EQ(r.borrow_and_update(), 1);
  EXPECT_FALSE(r.has_changed());
}

TEST(Broadcast, ALaggingReceiverIsToldHowManyItMissed) {
  asio::io_context io;
  // Room for 3 messages: of the five sent, 1 and 2 are pushed out, so the reader first gets a lag
  // of 2 and then 3, 4 and 5.
  Broadcast<int> ring(3);
  auto r = ring.subscribe();
  for (int i = 1; i <= 5; ++i) ring.send(i);
  // Closing before anything is read does not discard the messages still in the ring; the reader
  // gets them first and then leaves its loop.
  ring.close();
  std::vector<std::string> got;
  auto read_all = [&]() -> asio::awaitable<void> {
    for (;;) {
      auto m = co_await r.receive();
      if (auto* v = std::get_if<int>(&m)) got.push_back(std::to_string(*v));
      else if (auto* l = std::get_if<Broadcast<int>::Lagged>(&m)) got.push_back("lag " + std::to_string(l->missed));
      else break;
    }
  };
  asio::co_spawn(io, read_all(), asio::detached);
  io.run();
  EXPECT_EQ(got, (std::vector<std::string>{"lag 2", "3", "4", "5"}));
}

TEST(IntervalTimer, TheFirstTickIsConsumedAndMissedTicksCatchUp) {
  asio::io_context io;
  const auto begun = IntervalTimer::Clock::now();
  IntervalTimer timer(io.get_executor(), std::chrono::milliseconds(2));
  EXPECT_GE(timer.next(), begun + std::chrono::milliseconds(2));
  const auto first = timer.next();
  // At a period of 2 ms, a sleep of 20 ms leaves more than the five ticks read below overdue.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int ticks = 0;
  // Overdue ticks come at once, each on its own schedule point.
  auto five = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 5; ++i)
      if (co_await timer.tick()) ++ticks;
  };
  asio::co_spawn(io, five(), asio::detached);
  io.run();
  EXPECT_EQ(ticks, 5);
  // The schedule advances by one period per tick from its old value, here 10 ms in total, and not
  // from the current time.
  EXPECT_EQ(timer.next(), first + std::chrono::milliseconds(2) * 5);
}

}  // namespace
}  // namespace ombrel::runtime
