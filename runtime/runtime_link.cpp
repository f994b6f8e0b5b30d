#include "runtime/runtime_link.hpp"

#include <mutex>

#include "runtime/runtime_link_state.hpp"
#include "runtime/task_runtime.hpp"

namespace ombrel {

bool RuntimeLink::post(std::function<void()> job) const {
  if (!state_) return false;
  {
    // The runtime cannot finish closing the link while a post holds the
    // mutex, so the pointer stays valid for the spawn.
    std::lock_guard lock(state_->mutex);
    if (state_->runtime) {
      state_->runtime->spawn(std::move(job));
      return true;
    }
  }
  // Dropped outside the lock: what the job owns may answer or log as it goes.
  job = nullptr;
  return false;
}

void RuntimeLink::State::close() {
  std::lock_guard lock(mutex);
  runtime = nullptr;
}

}  // namespace ombrel
