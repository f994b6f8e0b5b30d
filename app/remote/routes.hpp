// The addresses of a workspace server's routes.
//
// Every id enters a path as one percent-encoded segment (only the URL
// standard's unreserved characters stay as they are) and every query value
// as the form-urlencoded serialization writes it, so that no id can add a
// segment, a query or a fragment. Dots are unreserved and stay; since the
// client library collapses the dot segments "." and "..", an id that is
// empty or made of those is refused before any request: "../accesses/x"
// as a version id would otherwise reach another route.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ombrel::app::remote {

std::string percent_encode_segment(std::string_view segment);
// application/x-www-form-urlencoded, as the URL standard serializes it.
std::string form_encode(std::string_view value);

// Refuses an id that cannot stand as a path segment.
std::expected<void, std::string> check_route_id(std::string_view id);

// base + "/workspace/" + workspace id + one segment per further piece; the
// literal route names (`push`, `asset`) pass through the same encoding.
std::expected<std::string, std::string> workspace_route(std::string_view base, std::string_view workspace_id,
                                                        std::initializer_list<std::string_view> rest = {});

}  // namespace ombrel::app::remote
