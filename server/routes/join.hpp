// POST /workspace/:workspace_id/join {secret, profile_id, display_name}: an
// invitation secret exchanged for a personal bearer token. No token admits
// the caller: the secret does, and each refused secret counts against the
// caller's address (403, then 429 over the limit). Order: 404, 426, the
// field lengths (400), the redemption. Every reply of the handler carries
// `x-ombrel-protocol`.
//
// Thread safety: one task per request; the connection lock is taken twice,
// each time around one call.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

inline constexpr std::size_t kJoinSecretBytes = 128;
inline constexpr std::size_t kJoinProfileBytes = 64;
inline constexpr std::size_t kJoinNameCharacters = 64;
inline constexpr std::string_view kJoinRefusedText = "Invitation invalide, expirée ou déjà utilisée.";

Handler serve_join(const ServerState& state);

}  // namespace ombrel::server
