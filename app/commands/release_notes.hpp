// Release notes: after an update the page shows, once, the note of the
// version now running. The note is an HTML page of the product site
// (<site>/release_note/<version>/<version>.html); the only state is the last
// version marked as seen, in `release_notes.json` of the data directory.
//
// A note is due when this start follows an earlier run (ExistingInstall) and
// the running version differs from the last seen one; it stays due until the
// page calls `mark_release_note_seen`. Every problem of the fetch gives
// "no note", never an error.
//
// Thread safety: `release_note_to_show` runs on the asynchronous runtime and
// holds no lock; the file is read and written whole (atomically); last
// writer wins.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_handle.hpp"
#include "app/state/existing_install.hpp"
#include "json/record.hpp"

namespace ombrel::app {

struct SeenState {
  std::optional<std::string> last_seen_version;
};

constexpr auto describe(std::type_identity<SeenState>) {
  return json::record("SeenState", json::field("last_seen_version", &SeenState::last_seen_version).with_default());
}

struct ReleaseNote {
  std::string version;
  std::string html;
};

constexpr auto describe(std::type_identity<ReleaseNote>) {
  return json::record("ReleaseNote", json::field("version", &ReleaseNote::version),
                      json::field("html", &ReleaseNote::html));
}

std::expected<std::filesystem::path, std::string> release_notes_state_path(const App& app);
std::optional<std::string> read_seen_state(const App& app);
std::expected<void, std::string> write_seen_release_note(const App& app, std::string version);

// Inserts <base href="..."> right after the first <head> (any letter case),
// or in front of the whole text when there is none.
std::string inject_base_href(std::string_view html, std::string_view base_address);

struct ReleaseNoteSource {
  std::string site;  // "https://host"
  std::chrono::milliseconds timeout{10000};
};

std::expected<std::optional<ReleaseNote>, std::string> release_note_to_show(const App& app,
                                                                            const ExistingInstall& existing,
                                                                            std::string_view running_version,
                                                                            const ReleaseNoteSource& source);

std::vector<CommandEntry> release_note_commands();

}  // namespace ombrel::app
