#include "app/remote/asset_upload.hpp"

#include <mutex>
#include <map>

#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/routes.hpp"
#include "core/content/assets.hpp"
#include "core/query/assets.hpp"

namespace ombrel::app::remote {

namespace {

using platform::format_log_line;
using platform::outside;

// Each entry carries the generation of the marker that holds it, so that a
// task outliving the forgetting of its workspace never removes the entry of
// a later task.
struct UploadsInFlight {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> workspaces;
  std::uint64_t next_generation = 1;
};

UploadsInFlight& uploads_in_flight() {
  static UploadsInFlight set;
  return set;
}

bool is_current(std::string_view workspace_id, std::uint64_t generation) {
  auto& set = uploads_in_flight();
  std::lock_guard lock(set.mutex);
  auto it = set.workspaces.find(workspace_id);
  return it != set.workspaces.end() && it->second == generation;
}

std::expected<void, std::string> forget(const WorkspaceDb& db, const std::string& asset_id) {
  return db([&](db::Connection& conn) -> std::expected<void, std::string> {
    if (auto s = forget_pending_asset_upload(conn, asset_id); !s) return std::unexpected(s.error().display());
    return {};
  });
}

// Sends the pending assets; the text of the failure that ended the task.
std::expected<void, std::string> upload_batch(const AssetUploadInput& in, const WorkspaceDb& db, const LogSink& log,
                                              const std::function<bool()>& current) {
  auto client = HttpClient::build(in.limits);
  if (!client) return std::unexpected(client.error());
  std::vector<std::string> pending;
  auto listed = db([&](db::Connection& conn) -> std::expected<void, std::string> {
    auto ids = list_pending_asset_uploads(conn);
    if (!ids) return std::unexpected(ids.error().display());
    pending = std::move(*ids);
    return {};
  });
  if (!listed) return std::unexpected(listed.error());
  if (pending.size() > kAssetsPerUploadTask) pending.resize(kAssetsPerUploadTask);
  const std::string base = http_base_of_server_url(in.base);

  for (const std::string& id : pending) {
    // The workspace was forgotten meanwhile: nothing more is read or sent.
    if (!current()) return {};
    std::optional<AssetContent> asset;
    auto read = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      auto content = read_asset(conn, id);
      if (!content) return std::unexpected(content.error().display());
      asset = std::move(*content);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!asset) {
      if (auto f = forget(db, id); !f) return f;
      continue;
    }
    const std::string size = std::to_string(asset->bytes.size());
    auto url = workspace_route(base, in.workspace_id, {"asset", id});
    if (!url) {
      // An id that cannot stand in an address can never be sent.
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                            {"téléversement de l'asset ", outside(id), " : ", outside(url.error()),
                                             " — abandonné"}));
      if (auto f = forget(db, id); !f) return f;
      continue;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request = with_bearer_token(std::move(request), in.token);
    request.raw(std::string(asset->bytes.begin(), asset->bytes.end()), asset->mime_type);
    asset.reset();
    auto outcome = client->send(std::move(request));
    if (!outcome) {
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                            {"téléversement de l'asset ", outside(id), " injoignable : ",
                                             outside(outcome.error().text), " — retentera"}));
      continue;
    }
    const auto status = outcome->status;
    if (status >= 200 && status <= 299) {
      if (auto f = forget(db, id); !f) return f;
    } else if (status == 401) {
      return std::unexpected(std::string("401 : token invalide ou révoqué"));
    } else if (status == 403) {
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement de l'asset ", outside(id),
                                                                      " refusé (viewer) — abandonné"}));
      if (auto f = forget(db, id); !f) return f;
    } else if (status == 413 || status == 415 || status == 507) {
      const std::string number = std::to_string(status);
      log(LogStream::Error,
          format_log_line(platform::kAppLogPrefix,
                          {"téléversement de l'asset ", outside(id), " refusé par le serveur (HTTP ",
                           std::string_view(number), ", ", std::string_view(size), " octets) — abandonné"}));
      if (auto f = forget(db, id); !f) return f;
    } else {
      const std::string line = status_line(status);
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement de l'asset ", outside(id),
                                                                      " : HTTP ", std::string_view(line),
                                                                      " — retentera"}));
    }
  }
  return {};
}

}  // namespace

AssetUploadMarker::~AssetUploadMarker() {
  if (!workspace_id_) return;
  auto& set = uploads_in_flight();
  std::lock_guard lock(set.mutex);
  if (auto it = set.workspaces.find(*workspace_id_); it != set.workspaces.end() && it->second == generation_)
    set.workspaces.erase(it);
}

std::function<bool()> AssetUploadMarker::current_check() const {
  if (!workspace_id_) return [] { return false; };
  return [workspace_id = *workspace_id_, generation = generation_] { return is_current(workspace_id, generation); };
}

std::optional<AssetUploadMarker> begin_asset_upload(std::string_view workspace_id) {
  auto& set = uploads_in_flight();
  std::lock_guard lock(set.mutex);
  const std::uint64_t generation = set.next_generation;
  if (!set.workspaces.emplace(workspace_id, generation).second) return std::nullopt;
  ++set.next_generation;
  return AssetUploadMarker(std::string(workspace_id), generation);
}

void forget_asset_upload(std::string_view workspace_id) {
  auto& set = uploads_in_flight();
  std::lock_guard lock(set.mutex);
  if (auto it = set.workspaces.find(workspace_id); it != set.workspaces.end()) set.workspaces.erase(it);
}

HttpLimits asset_upload_limits() {
  HttpLimits limits;
  limits.connect = std::chrono::seconds(8);
  limits.total = std::chrono::seconds(600);
  return limits;
}

void upload_pending_assets(AssetUploadMarker marker, const AssetUploadInput& input, const WorkspaceDb& db,
                           const LogSink& log) {
  AssetUploadMarker held = std::move(marker);
  auto done = upload_batch(input, db, log, held.current_check());
  if (!done)
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement d'assets de ",
                                                                    outside(input.workspace_id), " : ",
                                                                    outside(done.error())}));
}

}  // namespace ombrel::app::remote
