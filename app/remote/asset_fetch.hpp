// Fetching one asset's bytes from a workspace server, and fetching a trash
// entry whole from the host whose guest holds only its light copy.
//
// The asset fetch waits 15 seconds for the connection and 30 seconds for
// each next part of the reply, with no limit on the whole: a large transfer
// that keeps moving runs as long as it needs. Its body stops at 64 MiB, the
// most the server ever stores: a server streaming without end would
// otherwise fill this process's memory. Every failure to get the asset
// answers nothing (the page asks again); only a client that cannot be built
// is an error.
//
// The trash fetch has 15 seconds in total and the JSON cap of the other
// replies, since the restore then parses the snapshot whole.
//
// Each fetch has a start form, which hands the reply to `resume` and then
// to `done` (no thread waits on the server), and a waiting form.
//
// Thread safety: the start forms may be called from any thread; the
// waiting forms wait for their one reply on the calling thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "core/records/object_model.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kUntypedAsset = "application/octet-stream";
inline constexpr std::string_view kHostTrashMissing = "contenu de la corbeille introuvable sur l'hôte";
// A body that is not a trash entry in JSON: a proxy's HTML page, a reply cut short.
inline constexpr std::string_view kHostTrashUnreadable =
    "l'hôte a répondu par autre chose qu'une entrée de la corbeille (page d'erreur ou réponse tronquée) ; rien "
    "n'est restauré";

struct FetchedAsset {
  std::string type;
  std::string bytes;
};

HttpLimits asset_fetch_limits();
HttpLimits trash_fetch_limits();

// The reply's `Content-Type` as a whole when every byte is a tab or visible
// ASCII, else (or without one) "application/octet-stream".
std::string fetched_asset_type(const HttpReply& reply);

std::expected<std::optional<FetchedAsset>, std::string> fetch_asset_bytes(
    std::string_view server_url, const std::optional<std::string>& auth_token, std::string_view workspace_id,
    std::string_view asset_id, const HttpLimits& limits = asset_fetch_limits());

// 404 is kHostTrashMissing; another status outside 2xx "l'hôte a répondu
// HTTP " and its status line; a body that does not read as a trash entry
// kHostTrashUnreadable; no reply, the client's text.
std::expected<TrashEntry, std::string> fetch_host_trash_entry(std::string_view server_url,
                                                              const std::optional<std::string>& auth_token,
                                                              std::string_view workspace_id,
                                                              std::string_view trash_id,
                                                              const HttpLimits& limits = trash_fetch_limits());

// The start form of the fetch of many rows in one request, at most
// kTrashEntriesPerRequest (core/sync/body_limits.hpp): the rows the host
// holds of `trash_ids`, in no set order, those it lacks left out; the
// failures are told as for one row, an id holding a comma (which the
// route's list cannot carry) as kHostTrashMissing. A host older than the
// route (its path answered 404) gives them one a request through the
// one-entry route, a row it lacks told as kHostTrashMissing there.
void start_fetch_host_trash_entries(std::string_view server_url, const std::optional<std::string>& auth_token,
                                    std::string_view workspace_id, const std::vector<std::string>& trash_ids,
                                    const Resume& resume, Later<std::vector<TrashEntry>> done,
                                    const HttpLimits& limits = trash_fetch_limits());

// The start forms of the fetches above.
void start_fetch_asset_bytes(std::string_view server_url, const std::optional<std::string>& auth_token,
                             std::string_view workspace_id, std::string_view asset_id, const Resume& resume,
                             Later<std::optional<FetchedAsset>> done, const HttpLimits& limits = asset_fetch_limits());
void start_fetch_host_trash_entry(std::string_view server_url, const std::optional<std::string>& auth_token,
                                  std::string_view workspace_id, std::string_view trash_id, const Resume& resume,
                                  Later<TrashEntry> done, const HttpLimits& limits = trash_fetch_limits());

}  // namespace ombrel::app::remote
