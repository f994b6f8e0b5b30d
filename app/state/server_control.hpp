// ServerControl: the sending end of the workspace server's network-sharing
// switch. True: the server listens on all interfaces; false: on the
// loopback interface only. The application publishes; the server's listener
// watches and binds again when the value changes (publishing the same value
// changes nothing).
//
// Managed by the setup hook together with the server it starts; until then
// nothing is managed and the sharing refresh does nothing.
//
// Thread safety: any thread; a watcher is called on the publishing thread,
// outside the switch's lock.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace ombrel::app {

class ServerControl {
 public:
  explicit ServerControl(bool shared_on_network = false) : shared_(shared_on_network) {}

  bool is_shared_on_network() const {
    std::lock_guard lock(mutex_);
    return shared_;
  }

  void set_shared_on_network(bool shared) {
    std::function<void(bool)> watcher;
    {
      std::lock_guard lock(mutex_);
      if (shared_ == shared) return;
      shared_ = shared;
      watcher = watcher_;
    }
    if (watcher) watcher(shared);
  }

  // The listener's side: called with each new value.
  void watch(std::function<void(bool)> watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = std::move(watcher);
  }

 private:
  mutable std::mutex mutex_;
  bool shared_;
  std::function<void(bool)> watcher_;
};

}  // namespace ombrel::app
