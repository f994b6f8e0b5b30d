// Resume: how work that waited on the network goes on.
//
// A request's reply arrives on the network thread, which must not block: a
// resumable task hands its next step (database work, the next request) to a
// Resume, which runs it on a thread that may block, normally a worker of the
// runtime. A Resume may drop the step (the runtime stopped); the task then
// simply ends, releasing what it held.
//
// `run_here` is the waiting form: it starts a task and runs each of its
// steps on the calling thread until the task says it finished.
//
// Thread safety: a Resume may be called from any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace ombrel::app::remote {

using Continuation = std::function<void()>;
using Resume = std::function<void(Continuation)>;

// `start` receives the Resume to hand steps to and the call that ends the
// wait; it must make that call once, on any thread.
void run_here(const std::function<void(const Resume& resume, std::function<void()> finished)>& start);

// Receives the outcome of a resumable request, once.
template <class T>
using Later = std::function<void(std::expected<T, std::string>)>;

// The waiting form of a start form `start(resume, done)`: its outcome.
template <class T, class Start>
std::expected<T, std::string> wait_here(const Start& start) {
  std::optional<std::expected<T, std::string>> outcome;
  run_here([&](const Resume& resume, std::function<void()> finished) {
    start(resume, [&outcome, finished](std::expected<T, std::string> result) {
      outcome = std::move(result);
      finished();
    });
  });
  return std::move(*outcome);
}

}  // namespace ombrel::app::remote
