// The paths of the requests to a workspace server, built from ids that come
// from outside (the page, a server's reply).
//
// Every segment is percent-encoded: only letters, digits, '-', '_', '~' and
// '.' stay as they are, and a segment of dots alone ("." or "..") has its
// dots encoded too, so that no id can add a segment, climb out of its route,
// or start a query or a fragment. An empty segment is refused: it would name
// another route. The server decodes each segment back with
// `decode_route_segment` once the path is split at its slashes.
//
//   route_path({"workspace", "w/1", "versions", "?x"})
//     == "/workspace/w%2F1/versions/%3Fx"
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

inline constexpr std::string_view kEmptyRouteSegment = "Identifiant vide : la requête n'est pas envoyée.";

std::string encode_route_segment(std::string_view segment);
std::expected<std::string, std::string> route_path(std::initializer_list<std::string_view> segments);
// The segment's bytes; nothing for a '%' not followed by two hex digits.
std::optional<std::string> decode_route_segment(std::string_view segment);

}  // namespace ombrel
