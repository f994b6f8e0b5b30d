// The version requests of a workspace server: create (named or before a
// restore), list, read and delete. Each sends one request and hands back
// the record decoded with exactly its own keys; what else the server sent
// is dropped.
//
// Texts: "serveur de versions injoignable : " before the client's text when
// no status came back (the request could not even be built included),
// "Serveur injoignable : HTTP …" for a refusal of a router or proxy on the
// way (`unreached_server_text`), the status texts of
// `version_http_error_message` with the action's label for the server's own
// (a 403 names the roles the action is for: a deletion is the owner's and
// the admins'), and
// "réponse illisible : " before the client's text for a body that is not
// the record.
//
// Each request has a start form, which hands the reply to `resume` and
// then to `done` (no thread waits on the server), and a waiting form.
//
// Thread safety: the start forms may be called from any thread; the
// waiting forms wait for their one reply on the calling thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/http_client.hpp"
#include "app/remote/requests.hpp"
#include "app/remote/resume.hpp"
#include "core/records/history.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app::remote {

inline constexpr std::string_view kVersionCreateLabel = "création de la version";
inline constexpr std::string_view kVersionListLabel = "liste des versions";
inline constexpr std::string_view kVersionReadLabel = "lecture de la version";
inline constexpr std::string_view kVersionDeleteLabel = "suppression de la version";

struct VersionCaller {
  WorkspaceServer server;
  std::string local_secret;  // the bearer when the server has no token
  // A version's content can be large: the limit holds for the head, and a
  // body then takes as long as it keeps arriving.
  HttpLimits limits = HttpLimits::head_then_inactivity(kRequestTimeLimit);
};

// `kind` is "milestone" or "restore"; `profile_id` goes as `uid` and as
// `created_by`.
std::expected<VersionMeta, std::string> send_create_version(const VersionCaller& caller,
                                                            std::string_view workspace_id,
                                                            std::string_view target_id, std::string_view label,
                                                            std::string_view kind, std::string_view profile_id);
std::expected<std::vector<VersionMeta>, std::string> send_list_versions(const VersionCaller& caller,
                                                                        std::string_view workspace_id,
                                                                        std::string_view target_id);
std::expected<Version, std::string> send_get_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id);
std::expected<void, std::string> send_delete_version(const VersionCaller& caller, std::string_view workspace_id,
                                                     std::string_view version_id);

// The start forms of the requests above.
void start_create_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view target_id,
                          std::string_view label, std::string_view kind, std::string_view profile_id,
                          const Resume& resume, Later<VersionMeta> done);
void start_list_versions(const VersionCaller& caller, std::string_view workspace_id, std::string_view target_id,
                         const Resume& resume, Later<std::vector<VersionMeta>> done);
void start_get_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view version_id,
                       const Resume& resume, Later<Version> done);
void start_delete_version(const VersionCaller& caller, std::string_view workspace_id, std::string_view version_id,
                          const Resume& resume, Later<void> done);

}  // namespace ombrel::app::remote
