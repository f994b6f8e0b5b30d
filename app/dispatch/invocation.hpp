// Invocation: one call of the page as the dispatcher receives it.
//
// The payload is either the parsed JSON value of the call's body (normally an
// object keyed by the camelCase argument names) or the raw bytes of a
// raw-body call. The headers are only read by the raw-body commands.
//
// Thread safety: an invocation is owned by one thread at a time; it moves
// whole into the task of an asynchronous command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/dispatch/resolver.hpp"
#include "app/platform/ipc.hpp"
#include "app/platform/services.hpp"
#include "json/value.hpp"

namespace ombrel::app {

struct RawBytes {
  std::string bytes;
};

struct Invocation {
  std::string command;
  std::variant<json::Value, RawBytes> payload;
  platform::HeaderList headers;
  platform::MainWindow* window = nullptr;  // the calling window, when there is one
  Resolver resolver;

  bool has_raw_body() const { return std::holds_alternative<RawBytes>(payload); }
};

// What a raw-body command receives: the bytes (nothing when the call carried
// JSON instead) and the call's headers.
struct RawRequest {
  std::optional<std::string> body;
  platform::HeaderList headers;

  // The value of a header (names compared in lower case), or nothing.
  std::optional<std::string_view> header(std::string_view lower_case_name) const;
};

}  // namespace ombrel::app
