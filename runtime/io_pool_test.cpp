/*
 * Probes the pool and the waiting primitives from the test's own thread, which blocks on futures
 * that tasks on the contexts fulfil. Dealing and thread ownership are checked with posted probes.
 * Wake-ups are checked by letting a task on one context wait while the other context releases it,
 * and teardown by destroying a pool under a suspended coroutine. A wake-up that never comes shows
 * as a hang, not as a failed expectation.
 */
#include "runtime/io_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/watched.hpp"

namespace ombrel::runtime {
namespace {

namespace asio = boost::asio;

// Blocks until the posted probe has run, so it must not be called from the context's own thread,
// which would then wait for itself.
std::thread::id thread_of(asio::io_context& context) {
  std::promise<std::thread::id> id;
  asio::post(context, [&] { id.set_value(std::this_thread::get_id()); });
  return id.get_future().get();
}

TEST(IoPool, DealsItsContextsOutInTurnEachRunByAThreadOfItsOwn) {
  IoPool pool(3);
  ASSERT_EQ(pool.size(), 3u);
  std::vector<asio::io_context*> dealt;
  for (int i = 0; i < 7; ++i) dealt.push_back(&pool.next());
  // The turn counter starts at 0, so seven deals over three contexts give 0, 1, 2, 0, 1, 2, 0.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dealt[i], &pool.at(i % 3)) << i;
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const auto id = thread_of(pool.at(i));
    threads.insert(id);
    for (int again = 0; again < 5; ++again) EXPECT_EQ(thread_of(pool.at(i)), id) << i;
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// A waiter on one context, released by a task of another: the waiter goes on
// on its own context's thread, never on the releaser's.
TEST(IoPool, EveryPrimitiveWakesItsWaiterOnTheWaitersOwnContext) {
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> held = mutex.try_lock();
  AsyncSemaphore budget(2);
  // Takes the whole budget, so that even a request for 1 has to queue until these 2 come back.
  std::optional<AsyncSemaphore::Permit> taken = budget.try_acquire(2);
  AsyncSemaphore slots(1);
  std::optional<AsyncSemaphore::Permit> slot = slots.try_acquire();
  WatchSender<int> sender(0);
  auto receiver = sender.subscribe();
  Broadcast<int> ring(4);
  auto ring_receiver = ring.subscribe();
  Broadcast<int> closing(4);
  auto closing_receiver = closing.subscribe();
  ASSERT_TRUE(held && taken && slot);

  struct Case {
    std::string name;
    std::function<asio::awaitable<bool>()> wait;  // true when the wait ended as it should
    std::function<void()> release;
  };
  // A coroutine lambda reads its captures from the closure, not from its own frame, so this table
  // has to outlive every wait started from it.
  const Case cases[] = {
      {"mutex", [&]() -> asio::awaitable<bool> { co_return (co_await mutex.lock()).has_value(); },
       [&] { held.reset(); }},
      {"semaphore", [&]() -> asio::awaitable<bool> { co_return (co_await budget.acquire(1)).has_value(); },
       [&] { taken.reset(); }},
      {"shut semaphore",
       [&]() -> asio::awaitable<bool> { co_return !(co_await slots.acquire()).has_value(); },
       [&] { slots.shut(); }},
      {"watched value", [&]() -> asio::awaitable<bool> { co_return co_await receiver.changed(); },
       [&] { sender.send(1); }},
      {"ring",
       [&]() -> asio::awaitable<bool> {
         auto got = co_await ring_receiver.receive();
         co_return std::holds_alternative<int>(got) && std::get<int>(got) == 7;
       },
       [&] { ring.send(7); }},
      {"closed ring",
       [&]() -> asio::awaitable<bool> {
         co_return std::holds_alternative<Broadcast<int>::Closed>(co_await closing_receiver.receive());
       },
       [&] { closing.close(); }},
  };
  // Declared after the primitives and the table, so it is destroyed first and its threads are
  // joined while those still exist.
  IoPool pool(2);
  auto& own = pool.at(0);
  auto& other = pool.at(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::pair<bool, bool>> ended;  // {as it should, on its own context}
    asio::co_spawn(
        own,
        [&]() -> asio::awaitable<void> {
          const bool ok = co_await c.wait();
          // Asked right after the resumption: true only if the thread that resumed the task is
          // running `own`.
          ended.set_value({ok, own.get_executor().running_in_this_thread()});
        },
        asio::detached);
    // The context runs one task at a time, in order: once this runs, the
    // waiter above is queued.
    asio::post(own, [&] { asio::post(other, c.release); });
    const auto [ok, on_own] = ended.get_future().get();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(on_own);
  }
}

asio::awaitable<void> hold_timers_of_two_contexts(asio::io_context& other, std::promise<void>& holding) {
  asio::steady_timer foreign(other, asio::steady_timer::time_point::max());
  // Leaves an operation pending, so that destroying `foreign` has something to cancel in the other
  // context.
  foreign.async_wait([](boost::system::error_code) {});
  asio::steady_timer own(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  // Signals before the last suspension. The pool joins its threads before it drops tasks, so the
  // coroutine still reaches the wait below and is dropped there with both timers in its frame.
  holding.set_value();
  co_await own.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A task dropped with its context may hold what belongs to another context;
// that other context must still be there when it goes, whatever the order.
TEST(IoPool, DestroyingThePoolDropsTasksHoldingWhatOtherContextsOwn) {
  // Pass 0 puts the task on context 0 with a timer of context 1, pass 1 the reverse, which covers
  // both orders of teardown.
  for (int owner = 0; owner < 2; ++owner) {
    SCOPED_TRACE(owner);
    std::promise<void> holding;
    {
      IoPool pool(2);
      asio::co_spawn(pool.at(owner), hold_timers_of_two_contexts(pool.at(1 - owner), holding),
                     asio::detached);
      // Without this wait the pool could stop before the coroutine ran, and no foreign timer would
      // be held.
      holding.get_future().wait();
    }
  }
}

}  // namespace
}  // namespace ombrel::runtime
