// The background upload of a workspace's new assets to its server.
//
// A task sends at most eight pending assets, smallest first, one request at
// a time, and forgets each id once the server stored the file or refused it
// for good (413, 415, 507); an unreachable server, a refusal on the path
// (without the server's header: a router's body limit), a 403 or any other
// status keeps the id for the task of a later round. A 401 ends the task. Every
// failure is a log line; a file refused as too large, of a refused type or
// over the workspace's quota (413, 415, 507) is also told to the uploader,
// through the task's `refused`, once: its id is forgotten with it, and a
// task tells one name once.
//
// At most one task per workspace exists: `begin_asset_upload` hands out the
// workspace's marker, and dropping it (however the task ends) lets the next
// round start another. Forgetting the workspace frees its entry at once and
// outdates the running task's marker, which then stops before its next step.
//
// Thread safety: the set of uploads in flight is process-wide, behind its
// own mutex; a task reaches the database only through its steps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/sync_round.hpp"

namespace ombrel::app::remote {

inline constexpr std::size_t kAssetsPerUploadTask = 8;

class AssetUploadMarker {
 public:
  AssetUploadMarker(std::string workspace_id, std::uint64_t generation)
      : workspace_id_(std::move(workspace_id)), generation_(generation) {}
  AssetUploadMarker(AssetUploadMarker&& other) noexcept
      : workspace_id_(std::move(other.workspace_id_)), generation_(other.generation_) {
    other.workspace_id_.reset();
  }
  AssetUploadMarker& operator=(AssetUploadMarker&&) = delete;
  AssetUploadMarker(const AssetUploadMarker&) = delete;
  ~AssetUploadMarker();

  // False once the workspace was forgotten (or its entry handed to a later
  // task): the task then stops. The check stays valid after the marker moved.
  std::function<bool()> current_check() const;

 private:
  std::optional<std::string> workspace_id_;
  std::uint64_t generation_ = 0;
};

// The marker, or nothing while an upload of that workspace is in flight.
std::optional<AssetUploadMarker> begin_asset_upload(std::string_view workspace_id);

// Takes the workspace out of the set when it is forgotten: a running task
// sees its marker stale and stops before its next step, and its end no
// longer touches the set, so a task of the workspace joined again may start.
void forget_asset_upload(std::string_view workspace_id);

// 8 seconds to connect, 30 without a byte sent or received, 600 in total per request.
HttpLimits asset_upload_limits();

// An asset the server refused for good and will never hold: the others of
// the workspace will not see it.
struct AssetRefusal {
  std::string asset_id;
  std::uint16_t status = 0;  // 413, 415 or 507
  std::size_t bytes = 0;
  std::string mime_type;
  std::optional<std::string> file_name;  // as the uploader's file was named, when known
};

// What the uploader reads: which file, why, and what it means for the others.
std::string asset_refusal_message(const AssetRefusal& refusal, std::string_view workspace_name);

// The name of a new asset's file, kept in memory until its upload ends, for
// telling the uploader which file was refused. The oldest of more than 512
// are forgotten (a local workspace never uploads its assets).
void note_asset_file_name(std::string_view asset_id, std::string_view file_name);

struct AssetUploadInput {
  std::string base;  // the server's HTTP base, trailing "/" allowed
  std::string workspace_id;
  std::optional<std::string> token;
  HttpLimits limits = asset_upload_limits();
  // Told of each refusal for good (413, 415, 507), on the task's thread.
  std::function<void(const AssetRefusal&)> refused = {};
};

// Starts the task: its first steps run on the calling thread, each reply
// resumes it through `resume`, and no thread waits on the server; it ends
// (and frees its marker) when its last step is done or dropped.
void start_asset_upload(AssetUploadMarker marker, AssetUploadInput input, WorkspaceDb db, LogSink log,
                        Resume resume);

// The waiting form: the same task, every step on the calling thread.
void upload_pending_assets(AssetUploadMarker marker, const AssetUploadInput& input, const WorkspaceDb& db,
                           const LogSink& log);

}  // namespace ombrel::app::remote
