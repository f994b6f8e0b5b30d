// RuntimeLink: a handle to the runtime that may outlive it.
//
// Work that ends on a thread of its own (a reply on the network thread)
// continues on the runtime's workers through a link: `post` queues the job
// while the runtime runs, and drops it (destroying it on the calling thread)
// once the runtime began to stop, so a late completion never touches a
// destroyed runtime. A job already queued when the runtime stops is dropped
// with the queue.
//
// Thread safety: a link is a value; `post` may be called from any thread,
// also while the runtime is being destroyed.
#pragma once

#include <functional>
#include <memory>

namespace ombrel {

class TaskRuntime;

class RuntimeLink {
 public:
  struct State;
  RuntimeLink() = default;
  explicit RuntimeLink(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // True when the job was queued; false when it was dropped.
  bool post(std::function<void()> job) const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ombrel
