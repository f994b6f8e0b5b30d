// WorkspaceSession: the one open workspace of the process, behind a mutex.
//
// Empty at start; `open_workspace` fills it. A body locks it for its whole
// run; a poisoned lock (a task that failed while holding it) is reported as
// "poisoned lock: another task failed inside" and never waited out.
//
// Thread safety: lock `mutex` before touching `open`. Never hold it together
// with the AppDb lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace ombrel::app {

struct OpenWorkspace {
  std::string id;
  bool remote = false;  // the workspace's app.db row has a server address
};

struct WorkspaceSession {
  std::mutex mutex;
  std::optional<OpenWorkspace> open;
};

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kNoWorkspaceOpen = "Aucun workspace ouvert (ouvrir un workspace d'abord)";

}  // namespace ombrel::app
