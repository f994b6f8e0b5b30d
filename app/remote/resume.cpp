/*
 * Turns resumable work into a blocking call: steps handed over from any thread queue in a shared
 * inbox, and the caller of run_here runs them in order until the end was signalled and the queue
 * is empty.
 */
#include "app/remote/resume.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace ombrel::app::remote {

namespace {

struct Inbox {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Continuation> steps;
  bool finished = false;
};

}  // namespace

void run_here(const std::function<void(const Resume& resume, std::function<void()> finished)>& start) {
  // Shared with the completions, which may still hold it after the wait.
  auto inbox = std::make_shared<Inbox>();
  Resume resume = [inbox](Continuation step) {
    std::lock_guard lock(inbox->mutex);
    inbox->steps.push_back(std::move(step));
    inbox->ready.notify_all();
  };
  start(resume, [inbox] {
    std::lock_guard lock(inbox->mutex);
    inbox->finished = true;
    inbox->ready.notify_all();
  });
  for (;;) {
    Continuation step;
    {
      std::unique_lock lock(inbox->mutex);
      inbox->ready.wait(lock, [&] { return inbox->finished || !inbox->steps.empty(); });
      if (inbox->steps.empty()) return;
      step = std::move(inbox->steps.front());
      inbox->steps.pop_front();
    }
    // Runs with the mutex released, since a step may post the next one or signal the end, and both
    // lock it.
    step();
  }
}

}  // namespace ombrel::app::remote
