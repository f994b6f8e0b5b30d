// The stored-asset scheme as the transports see it: the window's
// `ombrel-asset://localhost/<workspace>%2F<asset>` and the loopback host's
// `/ombrel-asset/<workspace>%2F<asset>` both hand the request's path and its
// range header to one handler and write back the answer it gives, from
// whatever thread it gives it.
//
// Thread safety: a responder may be called from any thread, once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/ipc.hpp"

namespace ombrel::app::platform {

struct AssetResponse {
  int status = 404;
  HeaderList headers;              // in the order they are sent; names in lower case
  std::vector<std::uint8_t> body;  // moved along, never copied on the way out of the database
};

using AssetResponder = std::function<void(AssetResponse)>;
// The path (never empty: "/" at least) and the range header when usable.
using AssetHandler = std::function<void(std::string path, std::optional<std::string> range, AssetResponder)>;

inline constexpr std::string_view kAssetScheme = "ombrel-asset";
inline constexpr std::string_view kLoopbackAssetPrefix = "/ombrel-asset/";

// A range header holding a byte other than tab or visible ASCII counts as
// absent.
inline std::optional<std::string> usable_range_header(const char* value, bool present = true) {
  if (!value || !present) return std::nullopt;
  std::string_view text(value);
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return std::string(text);
}

}  // namespace ombrel::app::platform
