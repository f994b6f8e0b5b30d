/*
 * Both limiters pair a hash map, which answers for one key, with a set ordered by time, whose
 * first element is the next to expire or be evicted. The two hold the same entries, so each change
 * is made to both under the object's mutex. A call prunes, looks up its key, then evicts if a new
 * key finds the map full.
 */
#include "server/http/limiter.hpp"

namespace ombrel::server {

std::string address_key(const IpAddress& ip) {
  if (ip.is_v4()) {
    const auto b = ip.to_v4().to_bytes();
    return std::string("4") + std::string(b.begin(), b.end());
  }
  const auto b = ip.to_v6().to_bytes();
  return std::string("6") + std::string(b.begin(), b.end());
}

void RefusedAttempts::prune_locked(std::uint64_t now) {
  if (pruned_once_ && now == last_prune_) return;  // at most once a second
  pruned_once_ = true;
  last_prune_ = now;
  while (!by_start_.empty()) {
    const auto& [start, key] = *by_start_.begin();
    // A start later than now counts as unexpired; without the first test the unsigned subtraction
    // would wrap and drop the window.
    if (now < start || now - start < kWindowSeconds) break;
    // key refers into the set's first element, so the map entry must go first.
    windows_.erase(key);
    by_start_.erase(by_start_.begin());
  }
}

RefusedAttempts::Verdict RefusedAttempts::note(const IpAddress& ip, std::uint64_t now) {
  std::lock_guard lock(guard_);
  prune_locked(now);
  const std::string key = address_key(ip);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    if (windows_.size() >= capacity_) {
      // The oldest window goes: its address has had the longest to cool off.
      windows_.erase(by_start_.begin()->second);
      by_start_.erase(by_start_.begin());
    }
    it = windows_.emplace(key, Window{now, 0}).first;
    by_start_.emplace(now, key);
  }
  Window& w = it->second;
  const std::uint64_t elapsed = now > w.start ? now - w.start : 0;
  if (elapsed >= kWindowSeconds) {
    // Found by the old start, so this must precede the reset of w.
    by_start_.erase({w.start, key});
    w = Window{now, 0};
    by_start_.emplace(now, key);
  }
  // Saturates, since wrapping to 0 would bring back Refused.
  if (w.count != UINT32_MAX) ++w.count;
  return w.count <= kAllowedPerWindow ? Verdict::Refused : Verdict::TooMany;
}

std::size_t RefusedAttempts::size() const {
  std::lock_guard lock(guard_);
  return windows_.size();
}

bool OutdatedClientLog::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(guard_);
  if (now - last_prune_ >= std::chrono::seconds(1)) {
    last_prune_ = now;
    while (!by_time_.empty() && now - by_time_.begin()->first >= kPeriod) {
      last_.erase(by_time_.begin()->second);
      by_time_.erase(by_time_.begin());
    }
  }
  auto it = last_.find(key);
  if (it != last_.end()) {
    // A clock reading earlier than the recorded instant counts as no time passed.
    if (now <= it->second || now - it->second < kPeriod) return false;
    // Reached when pruning was skipped: after a prune at 59.5 s, a key recorded at 0 s is still
    // here at 60.2 s.
    by_time_.erase({it->second, key});
    it->second = now;
    by_time_.emplace(now, key);
    return true;
  }
  if (last_.size() >= capacity_) {
    // capacity_ is at least 1, so a full map guarantees a first index entry.
    last_.erase(by_time_.begin()->second);
    by_time_.erase(by_time_.begin());
  }
  last_.emplace(key, now);
  by_time_.emplace(now, key);
  return true;
}

std::size_t OutdatedClientLog::size() const {
  std::lock_guard lock(guard_);
  return last_.size();
}

}  // namespace ombrel::server
