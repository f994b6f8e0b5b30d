// The updater and process services that the page calls, on Linux (the
// package, its signature and the install layout: app/platform/updater.hpp):
//
//   plugin:updater|check                 null when the release manifest of
//                                        the update endpoint names no newer
//                                        version than the running one, else
//                                        {rid, currentVersion, version,
//                                        date, body, url, signature}: `rid`
//                                        is this process's handle of it
//   plugin:updater|download_and_install  `rid`: downloads the package into a
//                                        temporary folder, checks its
//                                        minisign signature against the
//                                        application's key, unpacks it
//                                        beside the running version and
//                                        switches the link; null once done.
//                                        Meanwhile the page gets the event
//                                        "updater-download":
//                                        {"event":"Started","data":{"contentLength":N}}
//                                        (no contentLength when unannounced),
//                                        {"event":"Progress","data":{"chunkLength":N}}
//                                        per received part, {"event":"Finished"}
//                                        once the package is in. Refused with
//                                        "Cette installation ne se met pas à
//                                        jour automatiquement." outside an
//                                        install layout, before any download.
//   plugin:process|restart               null; gives the single-instance
//                                        lock up, starts the program through
//                                        the layout's link (or the running
//                                        program) and quits
//
// The setup hook registers both states (`add_updater_service`,
// `add_process_service`); the commands are in the table from the start and
// refuse as "not managed" before.
//
// Thread safety: an UpdaterService may be called from any thread (one
// installation at a time; a second is refused); ProcessControl runs on the
// main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/platform/services.hpp"
#include "app/platform/updater.hpp"
#include "app/remote/http_client.hpp"
#include "app/remote/resume.hpp"
#include "json/record.hpp"

namespace ombrel::app {

inline constexpr std::string_view kUpdaterDownloadEvent = "updater-download";

// What `check` answers for a newer version.
struct FoundUpdate {
  std::int64_t rid = 0;
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};
constexpr auto describe(std::type_identity<FoundUpdate>) {
  return json::record("FoundUpdate", json::field("rid", &FoundUpdate::rid),
                      json::field("currentVersion", &FoundUpdate::current_version),
                      json::field("version", &FoundUpdate::version), json::field("date", &FoundUpdate::date),
                      json::field("body", &FoundUpdate::body), json::field("url", &FoundUpdate::url),
                      json::field("signature", &FoundUpdate::signature));
}

struct UpdaterSettings {
  // The release manifest's address; empty for a host that does not update
  // itself (the loopback host): every check then finds nothing.
  std::string endpoint;
  std::string pubkey;           // the minisign key, as the application manifest holds it
  std::string current_version;  // the running version
  std::string target = std::string(platform::release_target());
  // The running program's real path: the install layout is found from it.
  std::filesystem::path program;
  // Where packages are downloaded, each into a folder of its own; empty:
  // the system's temporary folder.
  std::filesystem::path download_root;
};

class UpdaterService : public std::enable_shared_from_this<UpdaterService> {
 public:
  explicit UpdaterService(UpdaterSettings settings);

  const std::optional<platform::InstallLayout>& layout() const { return layout_; }

  void check(const remote::Resume& resume, remote::Later<std::optional<FoundUpdate>> done);
  // `events` may be null (nothing is sent).
  void download_and_install(std::int64_t rid, platform::EventSink* events, const remote::Resume& resume,
                            remote::Later<std::monostate> done);

 private:
  struct Download;
  void finish_download(const std::shared_ptr<Download>& download, remote::HttpOutcome& outcome);

  UpdaterSettings settings_;
  std::optional<platform::InstallLayout> layout_;
  std::mutex mutex_;
  std::map<std::int64_t, platform::ReleaseEntry> found_;
  std::int64_t next_rid_ = 1;
  bool installing_ = false;
};

// How the process restarts: each step injectable for tests.
struct ProcessControl {
  std::filesystem::path program;  // what a restart starts
  std::function<void()> release_instance;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> start_program;
  std::function<void(int)> quit;
};

std::expected<void, std::string> restart_process(ProcessControl& control);

std::vector<CommandEntry> updater_commands();

// The states of the setup hook: the updater over the application manifest's
// endpoint, key and version; the process control over the running program
// (through its layout's link) and the application's single-instance lock
// (platform::SingleInstance, when managed).
// With `self_update` false, the updater has no endpoint: the page's checks
// find nothing and no download can start.
std::expected<void, std::string> add_updater_service(App& app, bool self_update = true);
std::expected<void, std::string> add_process_service(App& app);

}  // namespace ombrel::app
