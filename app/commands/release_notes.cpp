/*
 * Decides whether the running version has a release note to show, downloads it, and remembers the
 * version the user has seen. `release_note_to_show` goes through the local checks first, then
 * calls `fetch`, and passes an accepted body to `inject_base_href` so that its relative links
 * resolve against the note's directory. Reading and writing the seen version share one path, built
 * by `release_notes_state_path`. `release_note_commands` exposes the query and the marking as two
 * separate commands: asking for a note does not mark it, so the page has to call the second one.
 */
#include "app/commands/release_notes.hpp"

#include <curl/curl.h>
#include <glib.h>

#include "app/appdata/file_store.hpp"
#include "app/platform/page_access.hpp"

namespace ombrel::app {

// Creates the data directory when needed, so a read can create it too; the file itself is not
// created here.
std::expected<std::filesystem::path, std::string> release_notes_state_path(const App& app) {
  auto dir = app.data_dir();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = ensure_directory(*dir); !made) return std::unexpected(made.error());
  return *dir / "release_notes.json";
}

// A path problem, an unreadable file, broken JSON and a missing version all give nullopt, which
// callers treat as "nothing seen yet".
std::optional<std::string> read_seen_state(const App& app) {
  auto path = release_notes_state_path(app);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text) return std::nullopt;
  auto state = json::from_text<SeenState>(*text);
  if (!state) return std::nullopt;
  return std::move(state->last_seen_version);
}

// Replaces the whole state, so one version is remembered and not a history: marking 0.5.0 after
// 0.6.0 makes 0.6.0 unseen again.
std::expected<void, std::string> write_seen_release_note(const App& app, std::string version) {
  auto path = release_notes_state_path(app);
  if (!path) return std::unexpected(path.error());
  auto value = json::parse(json::to_text(SeenState{std::move(version)}));
  return write_file_atomically(*path, json::to_text(*value, json::WriteOptions{.pretty = true}));
}

std::string inject_base_href(std::string_view html, std::string_view base_address) {
  std::string tag = "<base href=\"" + std::string(base_address) + "\">";
  constexpr std::string_view head = "<head>";
  // The bound is an addition because `html.size() - head.size()` would wrap around for a text
  // shorter than six characters.
  for (std::size_t i = 0; i + head.size() <= html.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < head.size() && match; ++j)
      match = g_ascii_tolower(html[i + j]) == head[j];
    if (match) {
      // Copies up to and including the matched tag from the original text, so `<HEAD>` keeps its
      // letter case.
      std::string out(html.substr(0, i + head.size()));
      out += tag;
      out += html.substr(i + head.size());
      return out;
    }
  }
  return tag + std::string(html);
}

namespace {

struct Fetched {
  long status = 0;
  std::string body;
};

// curl may call this several times for one body, so it appends. Returning a count other than the
// one received would make curl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

constexpr int kMaxRedirects = 5;

// Where a redirect may lead: https, or plain http while the chain has been
// plain http from the start (a development site); never an address that
// carries credentials.
bool may_follow(const std::string& target, bool chain_is_plain_http) {
  // curl's own URL parser splits the target, so the check reads the address by the same rules as
  // the request that follows.
  CURLU* url = curl_url();
  if (!url) return false;
  bool allowed = false;
  if (curl_url_set(url, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* user = nullptr;
    char* password = nullptr;
    curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    const bool has_user = curl_url_get(url, CURLUPART_USER, &user, 0) == CURLUE_OK;
    const bool has_password = curl_url_get(url, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
    const std::string_view s = scheme ? scheme : "";
    allowed = !has_user && !has_password && (s == "https" || (s == "http" && chain_is_plain_http));
    // A part that is absent leaves its pointer null, which `curl_free` accepts.
    curl_free(scheme);
    curl_free(user);
    curl_free(password);
  }
  curl_url_cleanup(url);
  return allowed;
}

// A GET without headers of its own, bounded as a whole by `timeout`.
// Redirects are followed here rather than by curl, so that each target is
// checked before it is asked; the time-out covers the whole chain.
std::expected<std::optional<Fetched>, std::string> fetch(const std::string& address,
                                                         std::chrono::milliseconds timeout) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("client HTTP non créé"));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string current = address;
  bool plain_http = std::string_view(address).starts_with("http://");
  std::optional<Fetched> result;
  for (int hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must stay ahead of the request: curl reads a time-out of 0 as no limit at all.
    if (left.count() <= 0) break;
    Fetched fetched;
    // Clears the previous hop's options, including the pointer to its `fetched.body`, which no
    // longer exists.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // Keeps curl from using signals for its time-outs, which do not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    if (curl_easy_perform(curl) != CURLE_OK) break;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    char* location = nullptr;
    if (fetched.status >= 300 && fetched.status <= 399 &&
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      std::string target = location;
      // Hops count from 0, so five redirects are followed and six requests sent at most; a
      // redirect on the sixth gives no note.
      if (hop == kMaxRedirects || !may_follow(target, plain_http)) break;
      // Once a hop is https this stays false, so a chain http, https, http stops at the third
      // address.
      plain_http = plain_http && std::string_view(target).starts_with("http://");
      current = std::move(target);
      continue;
    }
    result = std::move(fetched);
    break;
  }
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace

std::expected<std::optional<ReleaseNote>, std::string> release_note_to_show(const App& app,
                                                                            const ExistingInstall& existing,
                                                                            std::string_view running_version,
                                                                            const ReleaseNoteSource& source) {
  if (!existing.value) return std::nullopt;
  std::string version(running_version);
  // Compares for equality, not order, so any change of version makes a note due. An empty optional
  // equals no version.
  if (read_seen_state(app) == version) return std::nullopt;
  // For 0.6.0 this ends in `/release_note/0.6.0/`. It also serves as the base address below, even
  // when a redirect delivered the page from elsewhere.
  std::string base = source.site + "/release_note/" + version + "/";
  auto fetched = fetch(base + version + ".html", source.timeout);
  if (!fetched) return std::unexpected(fetched.error());
  if (!*fetched) return std::nullopt;
  const Fetched& reply = **fetched;
  if (reply.status < 200 || reply.status > 299) return std::nullopt;
  // The html goes to the page as a JSON string, so other encodings are turned away here; a NUL
  // byte inside the body fails as well.
  if (!g_utf8_validate(reply.body.data(), static_cast<gssize>(reply.body.size()), nullptr)) return std::nullopt;
  return ReleaseNote{version, inject_base_href(reply.body, base)};
}

std::vector<CommandEntry> release_note_commands() {
  return {
      command("mark_release_note_seen", Execution::Sync, write_seen_release_note, arg::AppHandle{},
              arg::Json<std::string>{"version"}),
      command("release_note_to_show", Execution::Async,
              [](App& app, const std::shared_ptr<ExistingInstall>& existing) {
                // Only the site is given, so the time-out keeps its default of 10 seconds.
                return release_note_to_show(app, *existing, platform::running_version(), {std::string(platform::product_site())});
              },
              arg::AppHandle{}, arg::State<ExistingInstall>{"state"}),
  };
}

}  // namespace ombrel::app
