// Command arguments: where each parameter of a command comes from, and how
// the dispatcher takes it.
//
// A command declares its parameters in signature order as a list of sources:
//   arg::Json<T>{"key"}     the JSON value under the camelCase key, decoded as
//                           T by the JSON layer (std::optional<T>: a missing
//                           key and null are absent; anything else is required)
//   arg::State<T>{"key"}    the managed object of type T (the key only names it
//                           in the not-managed refusal)
//   arg::AppHandle{}        the application handle
//   arg::CallingWindow{}    the calling window
//   arg::Raw{}              the raw body and the headers
// `take` gives the value or the refusal text that answers the call.
//
// Thread safety: pure functions of the invocation and the managed states.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch/invocation.hpp"
#include "app/state/app_handle.hpp"
#include "json/record.hpp"

namespace ombrel::app {

namespace arg {
template <class T>
struct Json {
  std::string_view key;
};
template <class T>
struct State {
  std::string_view key;
};
struct AppHandle {};
struct CallingWindow {};
struct Raw {};
}  // namespace arg

// CommandArgument: the context every argument is taken in.
struct CallContext {
  App& app;
  Invocation& invocation;
};

// How command arguments describe what they found: null is "unit value",
// floats are written in plain decimal, a whole number beyond 64 bits is an
// integer out of range (never a float), surplus elements ask for fewer.
json::Options argument_options();

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string state_not_managed(std::string_view key, std::string_view command);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
std::expected<T, std::string> take(CallContext& call, const arg::Json<T>& source) {
  const std::string& name = call.invocation.command;
  if (call.invocation.has_raw_body()) {
    return std::unexpected(invalid_args(source.key, name,
                                        "command " + name + " expected a value for key " + std::string(source.key) +
                                            " but the IPC call used a bytes payload"));
  }
  const auto& payload = std::get<json::Value>(call.invocation.payload);
  const json::Value* value = payload.is_object() ? payload.find(source.key) : nullptr;
  if (!value) {
    if constexpr (IsOptional<T>::value) {
      return T{};
    } else {
      return std::unexpected(
          invalid_args(source.key, name, "command " + name + " missing required key " + std::string(source.key)));
    }
  }
  auto decoded = json::from_value<T>(*value, argument_options());
  if (!decoded) return std::unexpected(invalid_args(source.key, name, decoded.error().message));
  return std::move(*decoded);
}

template <class T>
std::expected<std::shared_ptr<T>, std::string> take(CallContext& call, const arg::State<T>& source) {
  auto state = call.app.states.find<T>();
  if (!state) return std::unexpected(state_not_managed(source.key, call.invocation.command));
  return state;
}

inline std::expected<std::reference_wrapper<App>, std::string> take(CallContext& call, arg::AppHandle) {
  return std::ref(call.app);
}

inline std::expected<platform::MainWindow*, std::string> take(CallContext& call, arg::CallingWindow) {
  return call.invocation.window;
}

RawRequest take_raw(CallContext& call);
inline std::expected<RawRequest, std::string> take(CallContext& call, arg::Raw) { return take_raw(call); }

template <class Source>
using Taken = typename decltype(take(std::declval<CallContext&>(), std::declval<const Source&>()))::value_type;

// Takes the arguments one by one in signature order; the first refusal ends
// the taking and the later ones are not looked at.
template <class First, class... Rest>
std::expected<std::tuple<Taken<First>, Taken<Rest>...>, std::string> take_all(CallContext& call, const First& first,
                                                                              const Rest&... rest) {
  auto value = take(call, first);
  if (!value) return std::unexpected(std::move(value.error()));
  if constexpr (sizeof...(Rest) == 0) {
    return std::tuple<Taken<First>>(std::move(*value));
  } else {
    auto others = take_all(call, rest...);
    if (!others) return std::unexpected(std::move(others.error()));
    return std::tuple_cat(std::tuple<Taken<First>>(std::move(*value)), std::move(*others));
  }
}

inline std::expected<std::tuple<>, std::string> take_all(CallContext&) { return std::tuple<>{}; }

}  // namespace ombrel::app
