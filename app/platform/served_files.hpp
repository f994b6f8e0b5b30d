// PageFiles: the page's stored files as the transports serve them (the
// window's `ombrel` scheme and the loopback host), decompressed, with the
// content-security policy of HTML documents.
//
// Thread safety: lookups only read constant data; any thread may call them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app::platform {

struct ServedFile {
  std::string mime;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML documents only
};

// Looks a request path ("/", "/_app/x.js") up, with the single-page fallback.
using PageFiles = std::function<std::optional<ServedFile>(std::string_view request_path)>;


}  // namespace ombrel::app::platform
