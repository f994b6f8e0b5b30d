// The body limits of a workspace server, written once for both sides: the
// server refuses a larger body (413), the sync client sizes the bodies it
// sends by them and caps the asset bodies it reads.
//
// Thread safety: constants.
#pragma once

#include <cstddef>

namespace ombrel {

// Every request body but an asset's: a push batch, an invitation, a join.
inline constexpr std::size_t kRequestBodyLimit = 2u * 1024 * 1024;
// An asset's bytes, uploaded or fetched.
inline constexpr std::size_t kAssetBodyLimit = 64u * 1024 * 1024;
// The trash rows one request of `GET /workspace/:id/trash?ids=…` asks for:
// 200 uuids, commas encoded, stay well within the server's 16 KiB of header.
inline constexpr std::size_t kTrashEntriesPerRequest = 200;

}  // namespace ombrel
