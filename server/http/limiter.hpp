// RefusedAttempts: the per-address limiter of refused token checks. An
// address gets its first 30 refusals of a window answered normally and every
// further one in that window TooMany, until a refusal 60 s or more after the
// window began starts a new window. The window is fixed from its first
// refusal, not sliding; admitted requests never pass through it.
//
// Bounded whatever the callers send: windows that have run out are pruned
// (oldest first, from an index ordered by window start, at most once a
// second), and at `capacity` addresses a new address evicts the oldest
// window, so neither memory nor the cost of one refusal grows with the
// number of addresses seen.
//
// OutdatedClientLog: the throttle of the outdated-client log line, one line
// per key (workspace and client IP) per minute; bounded the same way.
//
// Thread safety: every member from any thread; a short blocking lock, never
// held while waiting for anything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "server/http/message.hpp"

namespace ombrel::server {

class RefusedAttempts {
 public:
  static constexpr std::uint64_t kWindowSeconds = 60;
  static constexpr std::uint32_t kAllowedPerWindow = 30;
  static constexpr std::size_t kDefaultCapacity = 10000;

  enum class Verdict { Refused, TooMany };

  explicit RefusedAttempts(std::size_t capacity = kDefaultCapacity) : capacity_(capacity ? capacity : 1) {}

  // Records one refusal of `ip` at `now` (whole Unix seconds).
  Verdict note(const IpAddress& ip, std::uint64_t now);
  std::size_t size() const;

 private:
  struct Window {
    std::uint64_t start = 0;
    std::uint32_t count = 0;
  };
  void prune_locked(std::uint64_t now);

  const std::size_t capacity_;
  mutable std::mutex guard_;
  std::unordered_map<std::string, Window> windows_;
  std::set<std::pair<std::uint64_t, std::string>> by_start_;
  std::uint64_t last_prune_ = 0;
  bool pruned_once_ = false;
};

class OutdatedClientLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPeriod = std::chrono::seconds(60);

  explicit OutdatedClientLog(std::size_t capacity = RefusedAttempts::kDefaultCapacity)
      : capacity_(capacity ? capacity : 1) {}

  // True when a line may be written for the key now (and records it).
  bool allow(const std::string& key, Clock::time_point now);
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex guard_;
  std::unordered_map<std::string, Clock::time_point> last_;
  std::set<std::pair<Clock::time_point, std::string>> by_time_;
  Clock::time_point last_prune_{};
};

// The address as a map key: its family and bytes.
std::string address_key(const IpAddress& ip);

}  // namespace ombrel::server
