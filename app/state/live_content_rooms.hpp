// LiveContentRooms: how the commands reach the live content rooms of the
// program's own workspace server after they changed content beside it.
//   - content stored (a template's text applied to an object): the object's
//     room, when open, takes the stored rows and relays them to its
//     connections, before its next compaction replaces the log with its own
//     document;
//   - objects removed (trash, removal, a Type deleted with its objects): the
//     room of each of them, when open, is forgotten and stores nothing more;
//     its object's rows went with the object, and a compaction would write
//     rows for an object that no longer exists.
// Until the server has started (and in tests without one) a notice does
// nothing: a room opened later loads the whole log.
//
// Thread safety: any thread; the notice runs on the server's runtime.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::app {

class LiveContentRooms {
 public:
  using Notify = std::function<void(std::string workspace_id, std::string node_id)>;
  using NotifyRemoval = std::function<void(std::string workspace_id, std::vector<std::string> node_ids)>;

  // Set by each start of the server.
  void attach(Notify notify, NotifyRemoval removed = {}) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
    removed_ = std::move(removed);
  }

  void content_stored(std::string workspace_id, std::string node_id) const {
    Notify notify;
    {
      std::lock_guard lock(mutex_);
      notify = notify_;
    }
    if (notify) notify(std::move(workspace_id), std::move(node_id));
  }

  void objects_removed(std::string workspace_id, std::vector<std::string> node_ids) const {
    if (node_ids.empty()) return;
    NotifyRemoval removed;
    {
      std::lock_guard lock(mutex_);
      removed = removed_;
    }
    if (removed) removed(std::move(workspace_id), std::move(node_ids));
  }

 private:
  mutable std::mutex mutex_;
  Notify notify_;
  NotifyRemoval removed_;
};

}  // namespace ombrel::app
