// GET and POST /workspace/:workspace_id/asset/:asset_id: one stored file or
// image of a workspace.
//
// The download answers the stored bytes under their stored type with
// `nosniff`, and sandboxes markup (a browser must neither run nor show it
// inline). A stored type that cannot be a header value (a byte outside
// visible ASCII, space or tab) answers 500: it never reaches a header.
//
// The upload: 403 for a viewer, 400 for an id outside 1..128 bytes, 413 for
// an announced size over 64 MiB, 204 at once when the id is stored, the
// quota (507), one of the server's four upload slots, and only then the
// body, read by the handler itself (413 over 64 MiB or when broken off), so
// that every refusal before it, and a retried upload, cost no transfer; the
// content check (415), then the quota again and the insert
// under one hold of the connection lock, so that concurrent uploads cannot
// pass the quota together. The lock is never held while waiting for a slot.
//
// Thread safety: one task per request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

inline constexpr std::size_t kAssetIdBytes = 128;
inline constexpr std::string_view kQuotaFullText =
    "L'espace de fichiers de ce workspace est plein sur ce serveur.";

Handler serve_read_asset(const ServerState& state);
Handler serve_upload_asset(const ServerState& state);

// The announced size: visible ASCII, decimal digits after at most one "+",
// within 64 bits; otherwise unknown.
std::optional<std::uint64_t> announced_length(std::optional<std::string_view> header);

// None when `incoming` more bytes fit the workspace's quota (or there is
// none), else the 507 or the 500 of unreadable sizes.
std::optional<Response> check_asset_quota(std::optional<std::uint64_t> quota, db::Connection& conn,
                                          std::string_view workspace_id, std::uint64_t incoming);

// True when every byte is visible ASCII, a space or a tab.
bool is_header_value_text(std::string_view value);

}  // namespace ombrel::server
