// PoisonableMutex: the lock of a managed state that remembers a holder
// that failed inside.
//
// When an exception leaves the code that holds the lock (through a
// `StateLock`), the lock is released and marked poisoned, and the mark never
// clears: what the failed holder left half-done is never worked on again in
// this process. Every later holder is refused with kPoisonedLock instead of
// waiting the fault out.
//
//   auto lock = lock_state(session.mutex);
//   if (!lock) return std::unexpected(lock.error());   // kPoisonedLock
//
// Thread safety: `lock_state` waits while another thread holds the lock.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

namespace ombrel::app {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

class PoisonableMutex {
 public:
  // BasicLockable, for a holder that never fails (tests, start-up).
  void lock() {
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
  }
  void unlock() { mutex_.unlock(); }

  // How many threads wait for the lock now: a long work that takes it in
  // steps lets them go first (app/commands/search.cpp).
  int waiting() const { return waiting_.load(std::memory_order_acquire); }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::atomic<int> waiting_{0};
};

// Holds a PoisonableMutex; poisons it when destroyed by an exception that
// was thrown while it was held.
class StateLock {
 public:
  explicit StateLock(PoisonableMutex& mutex) : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {
    mutex_->lock();
  }
  StateLock(StateLock&& other) noexcept : mutex_(other.mutex_), exceptions_(other.exceptions_) {
    other.mutex_ = nullptr;
  }
  StateLock& operator=(StateLock&&) = delete;
  StateLock(const StateLock&) = delete;
  ~StateLock() { release(); }

  void release() {
    if (!mutex_) return;
    if (std::uncaught_exceptions() > exceptions_) mutex_->poison();
    mutex_->unlock();
    mutex_ = nullptr;
  }

 private:
  PoisonableMutex* mutex_;
  int exceptions_;
};

// The held lock, or kPoisonedLock (the lock released again).
inline std::expected<StateLock, std::string> lock_state(PoisonableMutex& mutex) {
  StateLock lock(mutex);
  if (mutex.poisoned()) {
    lock.release();
    return std::unexpected(std::string(kPoisonedLock));
  }
  return lock;
}

}  // namespace ombrel::app
