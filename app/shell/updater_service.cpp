/*
 * Finds a newer release, downloads and verifies its package, installs it and restarts the program.
 * A check keeps the release it found under a number, and the download takes that number, copies
 * the release into a Download record and passes the record through the network callbacks to the
 * final step, which verifies before it unpacks. The mutex guards the found releases, their
 * numbering and the flag that allows one installation at a time. The functions at the end put the
 * commands in a table and register the two services they look up by name.
 */
#include "app/shell/updater_service.hpp"

#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <fstream>

#include "app/commands/sync.hpp"
#include "app/platform/log.hpp"
#include "app/platform/page_access.hpp"
#include "app/platform/single_instance.hpp"
#include "web/native/manifest.hpp"

namespace ombrel::app {

namespace fs = std::filesystem;

namespace {

// The release manifest is small; a reply past this is no manifest.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// The whole exchange is bounded here, 60 seconds and 1 MiB, because a manifest is held in memory
// and a check should end soon.
remote::HttpLimits manifest_limits() {
  remote::HttpLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.total = std::chrono::seconds(60);
  limits.body_limit = kManifestLimit;
  return limits;
}

// A package may take long over a slow line: only silence ends it.
remote::HttpLimits package_limits() {
  remote::HttpLimits limits;
  limits.connect = std::chrono::seconds(30);
  // This replaces an overall limit: a package that takes an hour is fine as long as no gap between
  // its bytes reaches a minute.
  limits.inactivity = std::chrono::seconds(60);
  return limits;
}

// In French: the transfer library's own text ("Could not resolve host: …")
// stays out of what the page logs.
std::string failed_reply(std::string_view what, const remote::HttpOutcome& outcome) {
  if (!outcome) return std::string(what) + " : serveur des mises à jour injoignable";
  return std::string(what) + " : " + remote::shown_status(outcome->status);
}

// A null sink drops the event, so callers pass theirs on without testing it.
void emit_download_event(platform::EventSink* events, std::string_view payload) {
  if (events) events->emit(kUpdaterDownloadEvent, payload);
}

}  // namespace

// One download in flight: the file it writes and what ends it.
struct UpdaterService::Download {
  // What one download needs is held here by value, apart from the event sink, so the callbacks can
  // run long after the call that started them has returned.
  platform::ReleaseEntry release;
  platform::InstallLayout layout;
  platform::MinisignKey key;
  platform::MinisignSignature signature;
  fs::path folder;
  fs::path package;
  std::ofstream file;
  // Set when a received part could not be written, so that the final step blames the disk and not
  // the connection.
  bool write_failed = false;
  // Borrowed, not owned: a sink that is given must outlive the download.
  platform::EventSink* events = nullptr;
  remote::Later<std::monostate> done;

  // Runs when the last callback lets go of the record, after success and failure alike, and takes
  // the package away with its folder. The error code form is used because a destructor must not
  // throw, and an empty path means that no folder was made yet.
  ~Download() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

UpdaterService::UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {
  // Looked up once and not changed afterwards, which is why it can be read without the lock. It
  // stays empty when no program path is known, and installing is then refused.
  if (!settings_.program.empty()) layout_ = platform::find_install_layout(settings_.program);
}

// `done` gets one of three things: an error text, an empty optional when there is nothing newer,
// or the update found. An empty endpoint counts as nothing newer and sends no request.
void UpdaterService::check(const remote::Resume& resume, remote::Later<std::optional<FoundUpdate>> done) {
  if (settings_.endpoint.empty()) return done(std::optional<FoundUpdate>());
  auto client = remote::HttpClient::build(manifest_limits());
  if (!client) return done(std::unexpected(client.error()));
  remote::HttpRequest request;
  request.url = settings_.endpoint;
  request.header("Accept", "application/json");
  client->start(
      std::move(request), resume,
      [self = shared_from_this(), done = std::move(done)](remote::HttpOutcome& outcome) {
        if (!outcome || outcome->status != 200 || outcome->body_failure)
          return done(std::unexpected(failed_reply("manifeste de version non reçu", outcome)));
        auto release = platform::read_release_manifest(outcome->body, self->settings_.target);
        if (!release) return done(std::unexpected(release.error()));
        auto order = platform::compare_versions(release->version, self->settings_.current_version);
        if (!order)
          return done(std::unexpected("version en cours illisible : " + self->settings_.current_version));
        // An equal version counts as nothing newer, just like an older one. Leaving here keeps the
        // releases found earlier, so a number from a previous check remains usable.
        if (*order != std::strong_ordering::greater) return done(std::optional<FoundUpdate>());
        std::lock_guard lock(self->mutex_);
        // Only the last check's update can be asked for; a
        // download already running holds its own copy.
        self->found_.clear();
        // Numbers only go up and are not reused: if one check gives 1 and the next gives 2, a late
        // request for 1 is refused as unknown instead of installing another release.
        const std::int64_t rid = self->next_rid_++;
        // The fields are copied out before the release is moved into the map below; in the other
        // order the page would receive emptied strings.
        FoundUpdate found{rid,
                          self->settings_.current_version,
                          release->version,
                          release->pub_date,
                          release->notes,
                          release->url,
                          release->signature};
        self->found_.emplace(rid, std::move(*release));
        done(std::optional<FoundUpdate>(std::move(found)));
      });
}

void UpdaterService::download_and_install(std::int64_t rid, platform::EventSink* events,
                                          const remote::Resume& resume, remote::Later<std::monostate> done) {
  // Everything that can be refused is refused before a byte is fetched.
  if (!layout_) return done(std::unexpected(std::string(platform::kNotSelfUpdating)));
  auto key = platform::read_minisign_key(settings_.pubkey);
  if (!key) return done(std::unexpected("clé de mise à jour de l'application : " + key.error()));
  auto download = std::make_shared<Download>();
  {
    // The lookup and the raising of the flag share one lock, so of two simultaneous calls only one
    // can pass. The refusals before this point need not lower the flag, as it is not up yet.
    std::lock_guard lock(mutex_);
    auto it = found_.find(rid);
    if (it == found_.end()) return done(std::unexpected("mise à jour inconnue : " + std::to_string(rid)));
    if (installing_) return done(std::unexpected(std::string("une mise à jour est déjà en cours")));
    download->release = it->second;
    installing_ = true;
  }
  // From here on the flag is lowered by whoever ends the download.
  auto end = [self = shared_from_this(),
              done = std::move(done)](std::expected<std::monostate, std::string> result) {
    {
      // The flag goes down in a scope of its own, before the caller is told: whoever receives the
      // result can start another installation at once without finding the lock held or the flag
      // still up.
      std::lock_guard lock(self->mutex_);
      self->installing_ = false;
    }
    done(std::move(result));
  };
  auto signature = platform::read_minisign_signature(download->release.signature);
  if (!signature) return end(std::unexpected(signature.error()));
  download->layout = *layout_;
  download->key = *key;
  download->signature = std::move(*signature);
  download->events = events;

  std::error_code ec;
  fs::path download_root =
      settings_.download_root.empty() ? fs::temp_directory_path(ec) : settings_.download_root;
  // mkdtemp replaces the six X in place, so it needs a writable string, and gives each download a
  // folder of its own.
  std::string folder = (download_root / "ombrel-update-XXXXXX").string();
  if (ec || !mkdtemp(folder.data()))
    return end(std::unexpected("dossier de téléchargement non créé : " + folder));
  // Stored only once the folder exists, so the destructor removes nothing that this download did
  // not create.
  download->folder = folder;
  download->package = download->folder / "package.tar.gz";
  download->file.open(download->package, std::ios::binary | std::ios::trunc);
  if (!download->file) return end(std::unexpected("paquet non écrit : " + download->package.string()));
  // `end` is moved away here, so from now on the result must go through the record's own `done`.
  download->done = std::move(end);

  auto client = remote::HttpClient::build(package_limits());
  if (!client) return download->done(std::unexpected(client.error()));
  remote::HttpRequest request;
  request.url = download->release.url;
  // Both run on the network thread, one after the other.
  request.on_head = [download](const remote::HttpReply& head) {
    // The length is optional: a server that announces 2048 bytes gives {"contentLength":2048}, one
    // that announces none gives an empty data object.
    auto length = head.announced_length();
    emit_download_event(download->events, length ? R"({"event":"Started","data":{"contentLength":)" +
                                                       std::to_string(*length) + "}}"
                                                 : std::string(R"({"event":"Started","data":{}})"));
  };
  request.on_body_part = [download](std::string_view part) {
    // Written before the progress event is sent, so the page is told only of parts the stream has
    // accepted.
    download->file.write(part.data(), static_cast<std::streamsize>(part.size()));
    if (!download->file) {
      download->write_failed = true;
      return false;
    }
    emit_download_event(download->events,
                        R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(part.size()) + "}}");
    return true;
  };
  client->start(std::move(request), resume,
                [self = shared_from_this(), download](remote::HttpOutcome& outcome) {
                  self->finish_download(download, outcome);
                });
}

void UpdaterService::finish_download(const std::shared_ptr<Download>& download,
                                     remote::HttpOutcome& outcome) {
  auto fail = [&](std::string text) { download->done(std::unexpected(std::move(text))); };
  // Closing comes first because the stream still buffers the last bytes, and the signature is
  // checked on the file as it stands on disk.
  download->file.close();
  // Tested before the network outcome: a transfer stopped by a failed write may also look like a
  // broken one, and the disk is the true cause.
  if (download->write_failed) return fail("paquet non écrit : " + download->package.string());
  if (!outcome || outcome->status != 200 || outcome->body_failure)
    return fail(failed_reply("paquet de mise à jour non reçu", outcome));
  // Catches a failure of the close itself, for instance a disk that fills up while the last
  // buffered bytes are written.
  if (!download->file) return fail("paquet non écrit : " + download->package.string());
  // Says only that the bytes are in. The signature check and the unpacking follow, so the page can
  // still receive a refusal after this event.
  emit_download_event(download->events, R"({"event":"Finished"})");

  // A package that does not verify is never unpacked.
  if (auto verified = platform::verify_minisign_file(download->key, download->signature, download->package);
      !verified)
    return fail("paquet de mise à jour refusé : " + verified.error());
  auto installed = platform::install_update(download->layout, download->package, download->release.version);
  if (!installed) return fail(installed.error());
  const std::string folder = installed->string();
  platform::write_log_line(platform::kAppLogPrefix,
                           {"mise à jour ", platform::outside(download->release.version), " installée dans ",
                            std::string_view(folder)});
  download->done(std::monostate{});
}

std::expected<void, std::string> restart_process(ProcessControl& control) {
  // The lock goes first: the new process would otherwise find this one
  // running, ask it to show its window and end.
  if (control.release_instance) control.release_instance();
  // When the new program does not start, its error goes back to the page and quit is skipped, so
  // this process keeps running.
  if (auto started = control.start_program(control.program); !started) return started;
  control.quit(0);
  return {};
}

std::vector<CommandEntry> updater_commands() {
  return {
      resumable_command(
          "plugin:updater|check",
          [](const Answerer& answer, App& app, const std::shared_ptr<UpdaterService>& updater) {
            // The answerer is copied into the callback because the reply comes after this function
            // has returned.
            updater->check(resume_on(app.runtime->link()),
                           [answer](std::expected<std::optional<FoundUpdate>, std::string> found) {
                             answer.answer(std::move(found));
                           });
          },
          arg::AppHandle{}, arg::State<UpdaterService>{"updater"}),
      resumable_command(
          "plugin:updater|download_and_install",
          [](const Answerer& answer, App& app, const std::shared_ptr<UpdaterService>& updater,
             std::int64_t rid) {
            updater->download_and_install(rid, app.events, resume_on(app.runtime->link()),
                                          [answer](std::expected<std::monostate, std::string> done) {
                                            // Success carries an empty placeholder value, turned
                                            // here into a void result so that the page receives
                                            // null.
                                            if (!done) return answer.reject(done.error());
                                            answer.answer(std::expected<void, std::string>());
                                          });
          },
          arg::AppHandle{}, arg::State<UpdaterService>{"updater"}, arg::Json<std::int64_t>{"rid"}),
      command(
          "plugin:process|restart", Execution::Sync,
          [](const std::shared_ptr<ProcessControl>& control) { return restart_process(*control); },
          arg::State<ProcessControl>{"process"}),
  };
}

std::expected<void, std::string> add_updater_service(App& app, bool self_update) {
  const auto& settings = web::manifest().updater;
  UpdaterSettings updater;
  // Left empty otherwise, and then no check can record a release, so any number passed to the
  // download is unknown.
  if (self_update) updater.endpoint = std::string(settings.endpoint);
  updater.pubkey = std::string(settings.pubkey);
  updater.current_version = std::string(platform::running_version());
  // Without a real path the program simply does not update itself.
  if (auto program = platform::running_program()) updater.program = *program;
  // Must be owned by a shared pointer: the service hands out shared pointers to itself to stay
  // alive during its requests.
  app.states.manage(std::make_shared<UpdaterService>(std::move(updater)));
  return {};
}

std::expected<void, std::string> add_process_service(App& app) {
  auto control = std::make_shared<ProcessControl>();
  // Found now: once an update switched the link, the running program is no
  // longer inside the layout it started from.
  if (auto program = platform::running_program()) {
    auto layout = platform::find_install_layout(*program);
    // Inside an install layout the restart goes through the link, which an update switches, so it
    // starts the newly installed version. The program's own path would start the old one again.
    control->program = layout ? layout->linked_program() : *program;
  }
  // The lock is looked up when the restart happens, not now, so it may be registered after this
  // step, and nothing is done if there is none.
  control->release_instance = [&app] {
    if (auto instance = app.states.find<platform::SingleInstance>()) instance->release();
  };
  control->start_program = [](const fs::path& program) -> std::expected<void, std::string> {
    // The path is empty when the running program could not be determined at setup; this turns it
    // into a readable refusal at the time of the restart.
    if (program.empty()) return std::unexpected(std::string("programme en cours introuvable"));
    return platform::start_program(program);
  };
  control->quit = [&app](int code) {
    // After the answer: the loop ends once the page has it.
    app.loop->post([&app, code] { app.exit(code); });
  };
  app.states.manage(std::move(control));
  return {};
}

}  // namespace ombrel::app
