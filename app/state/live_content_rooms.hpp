// LiveContentRooms: how the commands reach the live content rooms of the
// program's own workspace server after they stored content beside it (a
// template's text applied to an object): the object's room, when open,
// takes the stored rows and relays them to its connections, before its
// next compaction replaces the log with its own document. Until the server
// has started (and in tests without one) a notice does nothing: a room
// opened later loads the whole log.
//
// Thread safety: any thread; the notice runs on the server's runtime.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace ombrel::app {

class LiveContentRooms {
 public:
  using Notify = std::function<void(std::string workspace_id, std::string node_id)>;

  // Set by each start of the server.
  void attach(Notify notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
  }

  void content_stored(std::string workspace_id, std::string node_id) const {
    Notify notify;
    {
      std::lock_guard lock(mutex_);
      notify = notify_;
    }
    if (notify) notify(std::move(workspace_id), std::move(node_id));
  }

 private:
  mutable std::mutex mutex_;
  Notify notify_;
};

}  // namespace ombrel::app
