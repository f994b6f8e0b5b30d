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
    ~TakesOnUnwind() { auto lock = lock_state(mutex); }
  };
  try {
    TakesOnUnwind guard{mutex};
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(mutex.poisoned());
}

}  // namespace
}  // namespace ombrel::app
