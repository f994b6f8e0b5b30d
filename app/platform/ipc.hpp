// The command bridge as the transports see it: one call of the page, carried
// by the window's `ipc` scheme or by the loopback host's `/ipc/` route, and its
// one HTTP-shaped answer.
//
// Thread safety: a responder may be called from any thread, once; the
// transport moves the answer to where it must be written.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::app::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct IpcRequest {
  std::string command;       // percent-decoded last path segment
  std::string content_type;  // "application/json" or "application/octet-stream"
  std::string body;
  HeaderList headers;        // names in lower case
};

struct IpcResponse {
  int status = 200;  // 200 with the result, 400 with the error value
  std::string content_type = "application/json";
  std::string body;
  HeaderList headers{};  // besides the content type
};

using IpcResponder = std::function<void(IpcResponse)>;
using IpcHandler = std::function<void(IpcRequest, IpcResponder)>;

// The window's page origin. Only documents of this origin (the top frame of
// the window "main") reach the commands; sandboxed frames such as the release
// note and embeds come with another Origin ("null", their own site).
inline constexpr std::string_view kWindowOrigin = "ombrel://localhost";
inline bool window_origin_may_call(std::string_view origin) { return origin == kWindowOrigin; }

// Percent-decodes a path segment; nothing when a sequence is broken.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace ombrel::app::platform
