#include "app/remote/asset_upload.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/routes.hpp"
#include "core/content/assets.hpp"
#include "core/query/assets.hpp"
#include "core/schema/metadata_revision.hpp"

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

constexpr std::size_t kKeptFileNames = 512;

// The names of new assets' files, oldest first; a short list, searched whole.
struct FileNames {
  std::mutex mutex;
  std::deque<std::pair<std::string, std::string>> by_asset;
};

FileNames& file_names() {
  static FileNames names;
  return names;
}

// The asset's name, no longer kept: its upload ended one way or the other.
std::optional<std::string> take_file_name(std::string_view asset_id) {
  auto& names = file_names();
  std::lock_guard lock(names.mutex);
  auto it = std::find_if(names.by_asset.begin(), names.by_asset.end(),
                         [&](const auto& entry) { return entry.first == asset_id; });
  if (it == names.by_asset.end()) return std::nullopt;
  std::string name = std::move(it->second);
  names.by_asset.erase(it);
  return name;
}

// "830 octets", "2,4 Ko", "512 Ko", "3,1 Mo": one decimal below ten.
std::string size_in_words(std::size_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes > 1 ? " octets" : " octet");
  double value = static_cast<double>(bytes) / 1024.0;
  const char* unit = " Ko";
  if (value >= 1024.0) {
    value /= 1024.0;
    unit = " Mo";
  }
  char text[32];
  if (value < 10.0) {
    std::snprintf(text, sizeof text, "%.1f", value);
    if (char* dot = std::strchr(text, '.')) *dot = ',';
  } else {
    std::snprintf(text, sizeof text, "%.0f", value);
  }
  return text + std::string(unit);
}

// "image PNG", "vidéo MP4", or "fichier" for any other type.
std::string kind_in_words(std::string_view mime_type) {
  const auto slash = mime_type.find('/');
  const std::string_view family = mime_type.substr(0, slash);
  std::string subtype(slash == std::string_view::npos ? std::string_view{} : mime_type.substr(slash + 1));
  subtype = subtype.substr(0, subtype.find_first_of(";+"));
  for (char& c : subtype) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (family == "image") return subtype.empty() ? "image" : "image " + subtype;
  if (family == "video") return subtype.empty() ? "vidéo" : "vidéo " + subtype;
  return "fichier";
}

// The asset waits no more; `held`, the revision the server named with it,
// is one this copy knows the server reached, as an applied push's: a server
// put back below it lost the file, and is found so by the next pull, which
// sends every file again.
std::expected<void, std::string> forget(const WorkspaceDb& db, const std::string& asset_id,
                                        const std::optional<PulledLineage>& held = std::nullopt) {
  return db([&](db::Connection& conn) -> std::expected<void, std::string> {
    auto scope = db::TransactionScope::begin(conn);
    if (!scope) return std::unexpected(scope.error().display());
    if (auto s = forget_pending_asset_upload(conn, asset_id); !s) return std::unexpected(s.error().display());
    if (held)
      if (auto s = note_server_revision_reached(conn, *held); !s) return std::unexpected(s.error().display());
    if (auto s = scope->commit(); !s) return std::unexpected(s.error().display());
    return {};
  });
}

// One upload task in flight: one request at a time, each reply resuming
// the task through `resume`. The task ends when its last step drops it,
// which releases the marker.
struct Upload : std::enable_shared_from_this<Upload> {
  Upload(AssetUploadMarker held, AssetUploadInput input, WorkspaceDb steps, LogSink sink, Resume resumer,
         HttpClient http)
      : marker(std::move(held)), in(std::move(input)), db(std::move(steps)), log(std::move(sink)),
        resume(std::move(resumer)), client(std::move(http)), current(marker.current_check()),
        base(http_base_of_server_url(in.base)) {}
  // The marker goes first: whoever sees the task's steps released finds the
  // workspace free for the next upload.
  ~Upload() { AssetUploadMarker released(std::move(marker)); }
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  AssetUploadMarker marker;
  AssetUploadInput in;
  WorkspaceDb db;
  LogSink log;
  Resume resume;
  HttpClient client;
  std::function<bool()> current;
  std::string base;
  std::vector<std::string> pending;
  std::size_t next = 0;
  // The names this task told of: the variants of one picture bear its name.
  std::set<std::string, std::less<>> told;

  void fail(const std::string& text) const {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement d'assets de ",
                                                                    outside(in.workspace_id), " : ", outside(text)}));
  }

  void start() {
    auto listed = db([&](db::Connection& conn) -> std::expected<void, std::string> {
      auto ids = list_pending_asset_uploads(conn);
      if (!ids) return std::unexpected(ids.error().display());
      pending = std::move(*ids);
      return {};
    });
    if (!listed) return fail(listed.error());
    if (pending.size() > kAssetsPerUploadTask) pending.resize(kAssetsPerUploadTask);
    send_next();
  }

  // Sends the next asset that can be sent; returning without a request in
  // flight ends the task.
  void send_next() {
    while (next < pending.size()) {
      const std::string& id = pending[next++];
      // The workspace was forgotten meanwhile: nothing more is read or sent.
      if (!current()) return;
      std::optional<AssetContent> asset;
      auto read = db([&](db::Connection& conn) -> std::expected<void, std::string> {
        auto content = read_asset(conn, id);
        if (!content) return std::unexpected(content.error().display());
        asset = std::move(*content);
        return {};
      });
      if (!read) return fail(read.error());
      if (!asset) {
        (void)take_file_name(id);
        if (auto f = forget(db, id); !f) return fail(f.error());
        continue;
      }
      auto url = workspace_route(base, in.workspace_id, {"asset", id});
      if (!url) {
        // An id that cannot stand in an address can never be sent.
        log(LogStream::Error, format_log_line(platform::kAppLogPrefix,
                                              {"téléversement de l'asset ", outside(id), " : ", outside(url.error()),
                                               " — abandonné"}));
        if (auto f = forget(db, id); !f) return fail(f.error());
        continue;
      }
      HttpRequest request;
      request.method = "POST";
      request.url = *url;
      request = with_bearer_token(std::move(request), in.token);
      const std::size_t size = asset->bytes.size();
      std::string mime_type = asset->mime_type;
      request.raw(std::string(asset->bytes.begin(), asset->bytes.end()), asset->mime_type);
      asset.reset();
      client.start(std::move(request), resume,
                   [self = shared_from_this(), id, size, mime_type = std::move(mime_type)](HttpOutcome& reply) {
                     if (auto r = self->handle(id, size, mime_type, reply); !r) return self->fail(r.error());
                     self->send_next();
                   });
      return;
    }
  }

  // The uploader hears of a refusal for good, once per name in this task.
  void tell_refusal(const std::string& id, std::uint16_t status, std::size_t bytes, const std::string& mime_type) {
    AssetRefusal refusal{id, status, bytes, mime_type, take_file_name(id)};
    if (!in.refused) return;
    if (refusal.file_name && !told.insert(*refusal.file_name).second) return;
    in.refused(refusal);
  }

  // What a reply means for the asset; the failure that ends the task.
  std::expected<void, std::string> handle(const std::string& id, std::size_t bytes, const std::string& mime_type,
                                          const HttpOutcome& outcome) {
    if (!outcome || is_path_answer(*outcome)) {
      // An answer from the path (a router's body limit, a portal's page) is not the server's: the asset waits.
      const std::string why = outcome ? "HTTP " + status_line(outcome->status) : outcome.error().text;
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement de l'asset ", outside(id),
                                                                      " injoignable : ", outside(why),
                                                                      " — retentera"}));
      return {};
    }
    const std::string size = std::to_string(bytes);
    const auto status = outcome->status;
    if (status >= 200 && status <= 299) {
      (void)take_file_name(id);
      return forget(db, id, server_revision_named(*outcome));
    }
    if (status == 401) return std::unexpected(std::string("401 : token invalide ou révoqué"));
    if (status == 403) {
      // The role forbids it now, not for good: the asset waits for a role that allows it.
      log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement de l'asset ", outside(id),
                                                                      " refusé (viewer) — gardé en attente"}));
      return {};
    }
    if (status == 413 || status == 415 || status == 507) {
      const std::string number = std::to_string(status);
      log(LogStream::Error,
          format_log_line(platform::kAppLogPrefix,
                          {"téléversement de l'asset ", outside(id), " refusé par le serveur (HTTP ",
                           std::string_view(number), ", ", std::string_view(size), " octets) — abandonné"}));
      tell_refusal(id, status, bytes, mime_type);
      return forget(db, id);
    }
    const std::string line = status_line(status);
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement de l'asset ", outside(id),
                                                                    " : HTTP ", std::string_view(line),
                                                                    " — retentera"}));
    return {};
  }
};

}  // namespace

std::string asset_refusal_message(const AssetRefusal& refusal, std::string_view workspace_name) {
  const std::string size = size_in_words(refusal.bytes);
  std::string text = refusal.file_name ? "Le fichier « " + *refusal.file_name + " » (" + size + ")"
                                       : "Un fichier (" + kind_in_words(refusal.mime_type) + ", " + size + ")";
  text += " n'a pas pu être envoyé au serveur du workspace « " + std::string(workspace_name) + " » : ";
  if (refusal.status == 507)
    text += "l'espace de fichiers de ce workspace est plein sur le serveur.";
  else if (refusal.status == 413)
    text += "il dépasse la taille que le serveur accepte.";
  else
    text += "le serveur n'accepte pas ce type de fichier.";
  return text + " Il reste sur cet ordinateur, mais les autres membres ne le verront pas.";
}

void note_asset_file_name(std::string_view asset_id, std::string_view file_name) {
  auto& names = file_names();
  std::lock_guard lock(names.mutex);
  names.by_asset.emplace_back(std::string(asset_id), std::string(file_name));
  if (names.by_asset.size() > kKeptFileNames) names.by_asset.pop_front();
}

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
  // A stalled connection would hold the workspace's marker, and every later
  // upload, for the whole total.
  limits.inactivity = std::chrono::seconds(30);
  limits.total = std::chrono::seconds(600);
  return limits;
}

void start_asset_upload(AssetUploadMarker marker, AssetUploadInput input, WorkspaceDb db, LogSink log,
                        Resume resume) {
  auto client = HttpClient::build(input.limits);
  if (!client) {
    log(LogStream::Error, format_log_line(platform::kAppLogPrefix, {"téléversement d'assets de ",
                                                                    outside(input.workspace_id), " : ",
                                                                    outside(client.error())}));
    return;
  }
  auto upload = std::make_shared<Upload>(std::move(marker), std::move(input), std::move(db), std::move(log),
                                         std::move(resume), std::move(*client));
  upload->start();
}

void upload_pending_assets(AssetUploadMarker marker, const AssetUploadInput& input, const WorkspaceDb& db,
                           const LogSink& log) {
  // The marker moves into the task; the wait ends when the task is released.
  run_here([&](const Resume& resume, std::function<void()> finished) {
    struct EndsWait {
      explicit EndsWait(std::function<void()> end) : finished(std::move(end)) {}
      EndsWait(const EndsWait&) = delete;
      EndsWait& operator=(const EndsWait&) = delete;
      ~EndsWait() { finished(); }
      std::function<void()> finished;
    };
    auto ends = std::make_shared<EndsWait>(std::move(finished));
    WorkspaceDb steps = [db, ends](const DbStep& step) { return db(step); };
    start_asset_upload(std::move(marker), input, std::move(steps), log, resume);
  });
}

}  // namespace ombrel::app::remote
