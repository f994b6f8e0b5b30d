// The step of a sync round that hands a server the named versions it may
// have lost (core/sync/kept_versions.hpp): the versions made whose reading
// back failed are read back first, then this copy's deletions of versions
// go again, then each owed version the server no longer lists for its
// target is made again under its id. One listing a target, one request a
// version or deletion; what the server does not answer stays owed for the
// next round.
//
// Thread safety: as a round: each reply resumes the step through `resume`,
// and the database steps run where it runs them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "app/remote/sync_round.hpp"
#include "core/records/replies.hpp"

namespace ombrel::app::remote {

struct VersionResendInput {
  std::string base;  // the server's http base, no trailing "/"
  std::string workspace_id;
  std::optional<std::string> auth_token;
  std::string profile_id;  // `uid`
};

// The body that makes `version` again under its id.
std::string version_again_body(const Version& version);
// Whether that body goes in one request: a version too large never could
// be sent again, and is not kept.
bool fits_one_body(const Version& version);

// Runs the step; `done` is called once it is over, whatever it did (its
// failures are logged).
void start_version_resend(VersionResendInput in, WorkspaceDb db, LogSink log, HttpClient client, Resume resume,
                          std::function<void()> done);

}  // namespace ombrel::app::remote
