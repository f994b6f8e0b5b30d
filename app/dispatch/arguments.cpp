/*
 * Holds the untemplated half of argument taking: the decoding options, the two refusal texts that
 * the take overloads return as errors, and access to raw requests.
 */
#include "app/dispatch/arguments.hpp"

#include <algorithm>
#include <cctype>

namespace ombrel::app {

json::Options argument_options() {
  json::Options options;
  options.null_found = "unit value";
  options.float_found_plain = true;
  options.surplus_says_fewer = true;
  options.negative_zero_is_float = true;
  options.wide_integer_is_integer = true;
  return options;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string state_not_managed(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

// Headers are copied but the body is moved out of the invocation, so it can be taken once. A JSON
// payload leaves the body untouched.
RawRequest take_raw(CallContext& call) {
  RawRequest raw;
  raw.headers = call.invocation.headers;
  if (auto* bytes = std::get_if<RawBytes>(&call.invocation.payload)) raw.body = std::move(bytes->bytes);
  return raw;
}

// Only the stored name is lowered, so asking for "Content-Type" finds nothing. The first match
// wins, and the view lasts no longer than the stored headers.
std::optional<std::string_view> RawRequest::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name.size() == lower_case_name.size() &&
        std::equal(name.begin(), name.end(), lower_case_name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return value;
  }
  return std::nullopt;
}

}  // namespace ombrel::app
