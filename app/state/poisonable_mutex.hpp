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
#include <chrono>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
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
  // Takes the lock when it comes free within `wait`; false otherwise.
  bool try_lock_for(std::chrono::milliseconds wait) {
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    const bool taken = mutex_.try_lock_for(wait);
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    return taken;
  }

  // How many threads wait for the lock now: a long work that takes it in
  // steps lets them go first (app/commands/search.cpp).
  int waiting() const { return waiting_.load(std::memory_order_acquire); }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::timed_mutex mutex_;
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
  // Holds a lock its caller has just taken.
  StateLock(PoisonableMutex& mutex, std::adopt_lock_t)
      : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) {}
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

// The same when the lock comes free within `wait`; nothing when it stays held.
inline std::optional<std::expected<StateLock, std::string>> try_lock_state_for(PoisonableMutex& mutex,
                                                                               std::chrono::milliseconds wait) {
  if (!mutex.try_lock_for(wait)) return std::nullopt;
  StateLock lock(mutex, std::adopt_lock);
  if (mutex.poisoned()) {
    lock.release();
    return std::unexpected(std::string(kPoisonedLock));
  }
  return lock;
}

}  // namespace ombrel::app
