// Answerer: the answer of an asynchronous call that ends later.
//
// A resumable command's body receives the call's answerer instead of
// answering by its return: it hands the work over (a request on the network
// thread, a step queued on the runtime) and whoever ends it answers, from
// any thread. Copies share one answer: the first `answer` or `reject`
// delivers it, every later one is a no-op. When the last copy goes without
// an answer (a continuation dropped by shutdown, a path that forgot to
// answer) the call is answered with "erreur interne dans la commande
// <name> : réponse abandonnée" and a log line says so.
//
// Thread safety: copies may live and answer on any threads.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch/invocation.hpp"
#include "json/record.hpp"

namespace ombrel::app {

inline constexpr std::string_view kAbandonedAnswer = "réponse abandonnée";

void answer_internal_fault(Invocation& invocation, std::string_view what);

template <class T>
struct IsExpected : std::false_type {};
template <class V>
struct IsExpected<std::expected<V, std::string>> : std::true_type {};

template <class V>
void resolve_value(Resolver& resolver, V&& value) {
  using Plain = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<Plain, RawBytes>)
    resolver.resolve_bytes(std::move(value.bytes));
  else
    resolver.resolve_json(json::to_text(value));
}

// Answers with a result as a body returns it: a value, or
// std::expected<value, std::string> whose error rejects (void answers null).
template <class R>
void resolve_result(Resolver& resolver, R&& result) {
  using Plain = std::remove_cvref_t<R>;
  if constexpr (IsExpected<Plain>::value) {
    if (!result) return resolver.reject(result.error());
    if constexpr (std::is_void_v<typename Plain::value_type>)
      resolver.resolve_json("null");
    else
      resolve_value(resolver, std::move(*result));
  } else {
    resolve_value(resolver, std::forward<R>(result));
  }
}

class Answerer {
 public:
  explicit Answerer(Invocation invocation) : state_(std::make_shared<State>(std::move(invocation))) {}

  template <class R>
  void answer(R&& result) const {
    std::lock_guard lock(state_->mutex);
    resolve_result(state_->invocation.resolver, std::forward<R>(result));
  }
  void reject(std::string_view error_text) const;
  // Answers with the internal-fault text, as a body that threw.
  void fault(std::string_view what) const;
  bool answered() const;
  const std::string& command() const { return state_->invocation.command; }

 private:
  struct State {
    explicit State(Invocation call) : invocation(std::move(call)) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::mutex mutex;
    Invocation invocation;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ombrel::app
