/*
 * Drives lock_state through normal return, throw, caught throw, unwinding and contention, and
 * checks the poison mark or the waiting count after each. The outcomes rest on StateLock comparing
 * std::uncaught_exceptions() at its release with the count saved when it was built.
 */
#include "app/state/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace ombrel::app {
namespace {

TEST(PoisonableMutex, AHolderThatReturnsLeavesItSound) {
  PoisonableMutex mutex;
  for (int i = 0; i < 3; ++i) {
    auto lock = lock_state(mutex);
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(mutex.poisoned());
}

TEST(PoisonableMutex, AHolderThatThrowsPoisonsItForGood) {
  PoisonableMutex mutex;
  EXPECT_THROW(
      {
        auto lock = lock_state(mutex);
        ASSERT_TRUE(lock);
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.poisoned());
  // The second pass takes the lock on the same thread, so it would hang if the first refusal had
  // kept it.
  for (int i = 0; i < 2; ++i) {
    auto again = lock_state(mutex);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), kPoisonedLock);
  }
  // Refused, the lock is released again: another thread is refused too
  // instead of waiting.
  std::thread other([&] { EXPECT_FALSE(lock_state(mutex)); });
  other.join();
}

TEST(PoisonableMutex, AnExceptionCaughtInsideTheHolderPoisonsNothing) {
  PoisonableMutex mutex;
  {
    // Outlives the catch below, so the count is back to 0 when it is released: 0 > 0 is false.
    auto lock = lock_state(mutex);
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(mutex.poisoned());
}

TEST(PoisonableMutex, TakenDuringAnotherUnwindingItPoisonsNothing) {
  PoisonableMutex mutex;
  struct TakesOnUnwind {
    PoisonableMutex& mutex;
    // Runs while "elsewhere" is in flight: the count is 1 at construction and still 1 at release,
    // so nothing is poisoned.
    ~TakesOnUnwind() { auto lock = lock_state(mutex); }
  };
  try {
    TakesOnUnwind guard{mutex};
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(mutex.poisoned());
}

// A work that takes the lock in steps sees who waits for it, and lets them go first.
TEST(PoisonableMutex, CountsTheThreadsWaitingForIt) {
  PoisonableMutex mutex;
  EXPECT_EQ(mutex.waiting(), 0);
  auto held = lock_state(mutex);
  ASSERT_TRUE(held);
  EXPECT_EQ(mutex.waiting(), 0) << "the holder does not wait";
  bool ran = false;
  std::thread waiter([&] {
    auto lock = lock_state(mutex);
    ran = true;
  });
  while (mutex.waiting() != 1) std::this_thread::yield();
  // Must precede the join, since the waiter cannot finish while the lock is held; the later
  // destructor of `held` then finds a null pointer and does not unlock twice.
  held->release();
  waiter.join();
  // The join makes this read of the plain bool free of a race.
  EXPECT_TRUE(ran);
  EXPECT_EQ(mutex.waiting(), 0);
}

}  // namespace
}  // namespace ombrel::app
