// A database clock that tests can set: SQLite's 'now' (strftime, date and
// time functions) reads the time of the connection's VFS, so a VFS that
// forwards everything to the default one but answers the time from here
// lets a test put the clock on an exact second. Installed as the default
// VFS of the test process on first use; while no time is set it gives the
// real time, so other tests of the same binary see nothing different.
//
// Thread safety: set the time from the test's thread only, between calls.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace ombrel::testing {

class FixedClock {
 public:
  // Installs the VFS (once); connections opened afterwards use it.
  static void install() {
    static const bool installed = [] {
      sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
      if (real == nullptr || real->iVersion < 2) std::abort();
      static sqlite3_vfs shim = *real;
      real_vfs() = real;
      shim.zName = "ombrel-fixed-clock";
      shim.xCurrentTimeInt64 = &current_time_ms;
      shim.xCurrentTime = &current_time_days;
      if (sqlite3_vfs_register(&shim, 1) != SQLITE_OK) std::abort();
      return true;
    }();
    (void)installed;
  }
  // The clock reads `unix_seconds` until reset.
  static void set(std::int64_t unix_seconds) {
    fixed_seconds().store(unix_seconds);
    has_fixed().store(true);
  }
  static void advance(std::int64_t seconds) { fixed_seconds().fetch_add(seconds); }
  static void reset() { has_fixed().store(false); }

 private:
  // Julian day of the Unix epoch, in milliseconds.
  static constexpr sqlite3_int64 kUnixEpochJulianMs = 210866760000000LL;

  static sqlite3_vfs*& real_vfs() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
  }
  static std::atomic<std::int64_t>& fixed_seconds() {
    static std::atomic<std::int64_t> s{0};
    return s;
  }
  static std::atomic<bool>& has_fixed() {
    static std::atomic<bool> b{false};
    return b;
  }
  static int current_time_ms(sqlite3_vfs*, sqlite3_int64* out) {
    if (!has_fixed().load()) return real_vfs()->xCurrentTimeInt64(real_vfs(), out);
    *out = kUnixEpochJulianMs + fixed_seconds().load() * 1000;
    return SQLITE_OK;
  }
  static int current_time_days(sqlite3_vfs* vfs, double* out) {
    sqlite3_int64 ms = 0;
    const int rc = current_time_ms(vfs, &ms);
    *out = static_cast<double>(ms) / 86400000.0;
    return rc;
  }
};

// Sets the clock for one test and gives the real one back after it.
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(std::int64_t unix_seconds) {
    FixedClock::install();
    FixedClock::set(unix_seconds);
  }
  ~ScopedFixedClock() { FixedClock::reset(); }
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

}  // namespace ombrel::testing
