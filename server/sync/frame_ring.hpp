// FrameRing: the relay channel of one sync room. Every receiver reads the
// frames in order; one that falls behind is told how many it missed and
// goes on from the oldest frame still held. Frames are shared, immutable
// texts, so a frame costs its bytes once whatever the number of receivers.
//
// The ring is bounded by count and by bytes: one slow reader must not pin
// 256 frames of up to 64 MiB each. Frames dropped for the byte bound count
// as missed, like those dropped for the count; the newest frame is always
// kept.
//
// A receiver with nothing to take asks to be woken: the ring keeps only a
// weak reference to what it wakes, so a receiver that went away is never
// kept alive by the ring nor reached through it.
//
// Thread safety: `send` and receivers from any thread; one receiver object
// serves one task at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel::server::sync {

using Frame = std::shared_ptr<const std::string>;

// Told that the ring has something new; called from any thread, outside
// the ring's lock, at most once for each `Receiver::wake_on_send`.
class Wakeable {
 public:
  virtual void wake() = 0;

 protected:
  ~Wakeable() = default;
};

class FrameRing {
  struct Shared {
    std::mutex guard;
    std::size_t capacity = 256;
    std::size_t byte_capacity = 64u * 1024 * 1024;
    std::deque<Frame> ring;
    std::size_t bytes = 0;
    std::uint64_t first = 0;  // sequence number of ring.front()
    bool closed = false;
    std::vector<std::weak_ptr<Wakeable>> wakes;
    std::uint64_t wake_round = 0;  // how many times `wakes` was emptied
  };

 public:
  struct Lagged {
    std::uint64_t missed;
  };
  struct Closed {};
  using Received = std::variant<Frame, Lagged, Closed>;

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {
      std::lock_guard lock(s_->guard);
      next_ = s_->first + s_->ring.size();
    }

    // Without waiting: a frame, the count missed, Closed, or none yet.
    std::optional<Received> try_take() {
      std::lock_guard lock(s_->guard);
      if (next_ < s_->first) {
        const auto missed = s_->first - next_;
        next_ = s_->first;
        return Received{Lagged{missed}};
      }
      if (next_ < s_->first + s_->ring.size()) return Received{s_->ring[next_++ - s_->first]};
      if (s_->closed) return Received{Closed{}};
      return std::nullopt;
    }

    // Moves past every frame held now, as if all were taken: for a
    // receiver brought up to date by other means. The frames sent from
    // here on are still received.
    void skip_to_end() {
      std::lock_guard lock(s_->guard);
      next_ = s_->first + s_->ring.size();
    }

    // False when `try_take` has something now. Otherwise `to` is woken at
    // the next send or at the close, and true is returned; asking again
    // before then registers nothing more.
    bool wake_on_send(const std::weak_ptr<Wakeable>& to) {
      std::lock_guard lock(s_->guard);
      if (next_ != s_->first + s_->ring.size() || s_->closed) return false;
      if (registered_ && registered_round_ == s_->wake_round) return true;
      // Receivers that went away without a send since leave expired
      // entries: drop them before the list grows, so that a room where
      // connections come and go without edits does not gather them.
      if (s_->wakes.size() == s_->wakes.capacity())
        std::erase_if(s_->wakes, [](const std::weak_ptr<Wakeable>& w) { return w.expired(); });
      s_->wakes.push_back(to);
      registered_ = true;
      registered_round_ = s_->wake_round;
      return true;
    }

   private:
    std::shared_ptr<Shared> s_;
    std::uint64_t next_ = 0;
    bool registered_ = false;
    std::uint64_t registered_round_ = 0;
  };

  FrameRing(std::size_t capacity, std::size_t byte_capacity) : s_(std::make_shared<Shared>()) {
    s_->capacity = capacity ? capacity : 1;
    s_->byte_capacity = byte_capacity;
  }

  void send(Frame frame) {
    std::vector<std::weak_ptr<Wakeable>> wakes;
    {
      std::lock_guard lock(s_->guard);
      s_->bytes += frame->size();
      s_->ring.push_back(std::move(frame));
      while (s_->ring.size() > s_->capacity || (s_->bytes > s_->byte_capacity && s_->ring.size() > 1)) {
        s_->bytes -= s_->ring.front()->size();
        s_->ring.pop_front();
        ++s_->first;
      }
      take_wakes(wakes);
    }
    wake_all(wakes);
  }
  void close() {
    std::vector<std::weak_ptr<Wakeable>> wakes;
    {
      std::lock_guard lock(s_->guard);
      s_->closed = true;
      take_wakes(wakes);
    }
    wake_all(wakes);
  }
  Receiver subscribe() const { return Receiver(s_); }

  std::size_t held_bytes() const {
    std::lock_guard lock(s_->guard);
    return s_->bytes;
  }
  std::size_t held_frames() const {
    std::lock_guard lock(s_->guard);
    return s_->ring.size();
  }
  // How many receivers are waiting to be woken (for tests).
  std::size_t registered_wakes() const {
    std::lock_guard lock(s_->guard);
    return s_->wakes.size();
  }

 private:
  // Called with the lock held.
  void take_wakes(std::vector<std::weak_ptr<Wakeable>>& out) {
    if (s_->wakes.empty()) return;
    out.swap(s_->wakes);
    ++s_->wake_round;
  }
  static void wake_all(const std::vector<std::weak_ptr<Wakeable>>& wakes) {
    for (const auto& weak : wakes)
      if (auto to = weak.lock()) to->wake();
  }

  std::shared_ptr<Shared> s_;
};

}  // namespace ombrel::server::sync
