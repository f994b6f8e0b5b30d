// Dispatcher: the single native entry for every command of the page.
//
// The command table maps each name (matched byte for byte, whole, case
// sensitive) to how the command runs and what it does. A synchronous command
// takes its arguments and runs on the calling thread (the main thread) and is
// answered before `invoke` returns; an asynchronous one moves whole into a
// task on the asynchronous runtime, which takes its arguments there with the
// same refusal texts and answers when it ends. Every call is answered exactly
// once: the result as JSON text (or raw bytes), or the error text as a JSON
// string.
//
// Commands are declared as data: a name, a kind, the body, and the sources of
// its parameters in signature order (app/dispatch/arguments.hpp):
//
//   command("save_preferences", Execution::Sync, save_preferences_file,
//           arg::AppHandle{}, arg::Json<Preferences>{"prefs"})
//
// A command that waits on something outside the runtime (a server's reply)
// is declared resumable: it runs asynchronously, takes its arguments the same
// way, and its body receives the call's Answerer first; it returns once it
// handed the work over, and the call is answered when the work ends
// (app/dispatch/answerer.hpp), so no worker waits meanwhile:
//
//   resumable_command("sync_workspace_metadata", start_round,
//                     arg::Json<std::string>{"workspaceId"}, ...)
//
// A body returns its value, or std::expected<value, std::string> whose error
// is the text that rejects the call; `void` answers null and RawBytes answers
// with raw bytes. A body that throws is answered with "erreur interne dans
// la commande <name> : <what>" (and any state lock it held is poisoned).
//
// Thread safety: the table is built once before the first call and then only
// read; `invoke` may be called from any thread.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/dispatch/answerer.hpp"
#include "app/dispatch/arguments.hpp"
#include "app/dispatch/invocation.hpp"
#include "app/dispatch/written_revisions.hpp"
#include "app/state/app_handle.hpp"
#include "json/record.hpp"

namespace ombrel::app {

enum class Execution { Sync, Async };

struct CommandEntry {
  std::string_view name;
  Execution execution = Execution::Sync;
  std::function<void(App&, Invocation&)> run;  // takes the arguments, calls the body, answers
  std::vector<std::string_view> keys;          // the JSON argument keys, in decoding order
  bool raw = false;                            // takes the raw body and headers
  bool writes = false;                         // changes the open workspace (app/commands/table.cpp)
};

// Answers a call whose body ended by an exception instead of a result: the
// call still gets its one answer, and the line says which command failed.
// (Declared with the answerer, which uses it too.)

template <class Source>
void note_source(CommandEntry& entry, const Source&) {
  if constexpr (std::is_same_v<Source, arg::Raw>) entry.raw = true;
}
template <class T>
void note_source(CommandEntry& entry, const arg::Json<T>& source) {
  entry.keys.push_back(source.key);
}

// Answers a call with what its body returned, and with the revisions its
// own writes went through (app/dispatch/written_revisions.hpp).
template <class Body, class Tuple>
void call_and_answer(Resolver& resolver, const Body& body, Tuple&& arguments) {
  using R = decltype(std::apply(body, std::forward<Tuple>(arguments)));
  WrittenRevisions written;
  const auto ran = [&] { resolver.carry_written_revisions(written.header_value()); };
  if constexpr (std::is_void_v<R>) {
    std::apply(body, std::forward<Tuple>(arguments));
    ran();
    resolver.resolve_json("null");
  } else if constexpr (IsExpected<R>::value) {
    auto result = std::apply(body, std::forward<Tuple>(arguments));
    if (!result) return resolver.reject(result.error());
    ran();
    if constexpr (std::is_void_v<typename R::value_type>)
      resolver.resolve_json("null");
    else
      resolve_value(resolver, std::move(*result));
  } else {
    auto result = std::apply(body, std::forward<Tuple>(arguments));
    ran();
    resolve_value(resolver, std::move(result));
  }
}

template <class Body, class... Sources>
CommandEntry command(std::string_view name, Execution execution, Body body, Sources... sources) {
  CommandEntry entry;
  entry.name = name;
  entry.execution = execution;
  entry.run = [body = std::move(body), sources...](App& app, Invocation& invocation) {
                       // An exception never crosses into the shell's loop or the runtime's
                       // worker: the call is answered with a text instead.
                       try {
                         CallContext call{app, invocation};
                         auto arguments = take_all(call, sources...);
                         if (!arguments) return invocation.resolver.reject(arguments.error());
                         call_and_answer(invocation.resolver, body, std::move(*arguments));
                       } catch (const std::exception& e) {
                         answer_internal_fault(invocation, e.what());
                       } catch (...) {
                         answer_internal_fault(invocation, "exception inconnue");
                       }
                     };
  (note_source(entry, sources), ...);
  return entry;
}

template <class Body, class... Sources>
CommandEntry resumable_command(std::string_view name, Body body, Sources... sources) {
  CommandEntry entry;
  entry.name = name;
  entry.execution = Execution::Async;
  entry.run = [body = std::move(body), sources...](App& app, Invocation& invocation) {
    std::optional<Answerer> answerer;
    try {
      CallContext call{app, invocation};
      auto arguments = take_all(call, sources...);
      if (!arguments) return invocation.resolver.reject(arguments.error());
      // The answerer owns the call from here on.
      answerer.emplace(std::move(invocation));
      std::apply([&](auto&&... taken) { body(*answerer, std::forward<decltype(taken)>(taken)...); },
                 std::move(*arguments));
    } catch (const std::exception& e) {
      if (answerer)
        answerer->fault(e.what());
      else
        answer_internal_fault(invocation, e.what());
    } catch (...) {
      if (answerer)
        answerer->fault("exception inconnue");
      else
        answer_internal_fault(invocation, "exception inconnue");
    }
  };
  (note_source(entry, sources), ...);
  return entry;
}

class Dispatcher {
 public:
  Dispatcher(App& app, std::vector<CommandEntry> table);

  // `invoke_handler`: true for every name a command bears (the call is then
  // answered, now or by its task), false for any other name, the invocation
  // released unanswered.
  bool invoke(Invocation invocation);

  bool knows(std::string_view name) const { return index_.contains(name); }

 private:
  App& app_;
  std::vector<CommandEntry> table_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace ombrel::app
