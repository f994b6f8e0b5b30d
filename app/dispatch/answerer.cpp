#include "app/dispatch/answerer.hpp"

namespace ombrel::app {

Answerer::State::~State() {
  // The last copy went unanswered: the call still gets its one answer.
  if (!invocation.resolver.answered()) answer_internal_fault(invocation, kAbandonedAnswer);
}

void Answerer::reject(std::string_view error_text) const {
  std::lock_guard lock(state_->mutex);
  state_->invocation.resolver.reject(error_text);
}

void Answerer::fault(std::string_view what) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->invocation.resolver.answered()) answer_internal_fault(state_->invocation, what);
}

bool Answerer::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->invocation.resolver.answered();
}

}  // namespace ombrel::app
