/*
 * Serves stored assets to the page over the asset scheme and runs the commands that store, fetch,
 * check and delete them. A scheme request goes from the blocking pool through address splitting to
 * one database connection, and comes back as a status, headers and bytes. Commands take the same
 * road through `with_workspace_db`, which holds the session lock while a step runs; the step
 * writes its result into a captured local and returns only success or an error. Uploads, picked
 * files and server deliveries have their type settled before a row is written. The fetch function
 * is process-wide state behind its own mutex, copied out before it is called.
 */
#include "app/commands/assets.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <system_error>

#include "app/commands/export.hpp"
#include "app/commands/frame.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/state/app_db.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/content/assets.hpp"
#include "core/content/upload_check.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {

namespace {

// Accepts tab and the bytes 0x20 to 0x7E. Bytes are read as unsigned, so those of a UTF-8 "é"
// count as above 0x7E and are refused, as are line breaks.
bool header_safe(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// Touches only the bytes A to Z, whatever the locale; the bytes of a multi-byte character pass
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Each "%2F" and "%2f" as "/"; no other escape is decoded.
std::string decode_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound guarantees two more bytes after the "%", so a cut escape such as "a%2" is copied
    // as it stands. "w%2Fa" becomes "w/a", while "%252F" stays "%252F".
    if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '2' &&
        (text[i + 2] == 'F' || text[i + 2] == 'f')) {
      out.push_back('/');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An optional "+", then at least one digit, within 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Checked after the sign is removed, so a lone "+" is refused like an empty text.
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so what can still fail here is a number too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both ends are inclusive, as in the header: "bytes=1-3" is three bytes. An absent `end` means up
// to the last byte of the asset; the size isn't known here, so the caller settles it.
struct ByteRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
};

// The first range of a "bytes=" header, or nothing when it is to be ignored.
std::optional<ByteRange> parse_range(std::string_view header) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return std::nullopt;
  header.remove_prefix(kPrefix.size());
  // Without a comma `find` gives npos and the whole text is kept; "0-3,8-9" is cut to "0-3".
  header = header.substr(0, header.find(','));
  header = trim_unicode_space(header);
  const auto dash = header.find('-');
  // A dash in front, as in "bytes=-500", asks for the last bytes. That form is ignored, and the
  // caller then answers with the whole asset and status 200 rather than 416.
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  auto start = read_unsigned(header.substr(0, dash));
  if (!start) return std::nullopt;
  ByteRange range{*start, std::nullopt};
  const auto end_text = header.substr(dash + 1);
  // An empty end, as in "bytes=5-", leaves the range open; an end that isn't a number makes the
  // whole header ignored.
  if (!end_text.empty()) {
    auto end = read_unsigned(end_text);
    if (!end) return std::nullopt;
    range.end = *end;
  }
  return range;
}

// The scheme sandboxes every type the window could read as a document, plain
// text and data included: wider than the upload check's markup types, and
// never harmful to an image or a video.
bool sandboxed_type(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"text/html",        "text/markdown",        "text/csv",
                                                "application/json", "application/xml",      "text/plain",
                                                "image/svg+xml",    "application/xhtml+xml"};
  // The list holds bare lower-case types, so the comparison uses the normalized form rather than
  // the stored spelling.
  const std::string normalized = normalize_mime_type(type);
  return is_text_mime_type(type) || std::ranges::find(kTypes, normalized) != std::end(kTypes);
}

// Headers common to the 200 and 206 answers, so that a partial read is held to the same sandbox as
// a whole one. "image/svg+xml" gets the policy "sandbox"; "image/png" gets an empty policy. The
// type goes in unchanged, so the caller must have passed it through `header_safe` first.
platform::HeaderList content_headers(const std::string& type) {
  return {{"content-type", type},
          {"x-content-type-options", "nosniff"},
          {"content-security-policy", sandboxed_type(type) ? "sandbox" : ""},
          {"accept-ranges", "bytes"}};
}

// A view, not a copy: the text must outlive every use of the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Guards `g_fetch`, which may be replaced while commands on other threads are reading it.
std::mutex g_fetch_mutex;
RemoteAssetFetch g_fetch;

// Returns a copy, so the fetch is called after the mutex is released, and a replacement made
// meanwhile doesn't affect a call already begun.
RemoteAssetFetch current_fetch() {
  std::lock_guard lock(g_fetch_mutex);
  return g_fetch;
}

}  // namespace

// Hands back the function that was installed before, empty if there was none, so that a caller can
// put it back later.
RemoteAssetFetch set_remote_asset_fetch(RemoteAssetFetch fetch) {
  std::lock_guard lock(g_fetch_mutex);
  return std::exchange(g_fetch, std::move(fetch));
}

// The lock is taken before the open workspace is looked at and is held until the step returns, so
// the session can't switch workspaces under a running step. Steps should therefore stay short:
// every other asset operation waits for them. An error from the step is passed on as it is.
TextResult<void> with_workspace_db(const App& app, WorkspaceSession& ws, std::string_view workspace_id,
                                   const WorkspaceDbStep& step, bool create_missing) {
  auto lock = lock_state(ws.mutex);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (ws.open && ws.open->workspace_id == workspace_id) {
    // The open connection is used only if its file passes the moved-file check; otherwise the
    // refusal is returned and the step doesn't run.
    if (auto moved = moved_file_refusal(*ws.open)) return std::unexpected(std::move(*moved));
    return step(ws.open->conn);
  }
  auto path = workspace_db_path(app, workspace_id);
  if (!path) return std::unexpected(path.error());
  if (!create_missing) {
    // The error-code form keeps a failing file check from throwing: an unreadable path is refused
    // like an absent one. This must come before `open_workspace_file`, since opening is what may
    // create the file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error))
      return std::unexpected("aucune base pour le workspace " + std::string(workspace_id));
  }
  // Without app.db (a bare test application) no workspace is listed.
  static const ListedWorkspaces kNoneListed;
  auto app_db = app.states.find<AppDb>();
  auto conn = open_workspace_file(app_db ? *app_db->listed : kNoneListed, workspace_id, *path);
  if (!conn) return std::unexpected(std::move(conn.error()));
  return step(*conn);
}

// The single failure answer of the scheme: an empty 404 that still carries the cross-origin
// header. A bad address, an absent asset and a failed database all look the same to the page.
platform::AssetResponse asset_status_response() { return {404, {{"access-control-allow-origin", "*"}}, {}}; }

TextResult<platform::AssetResponse> serve_asset_response(db::Connection& conn, std::string_view asset_id,
                                                         const std::optional<std::string>& range_header) {
  // Reads only the row's type, length and rowid first, so that a range can be checked and cut
  // before any content is loaded.
  auto info = asset_blob_info(conn, asset_id);
  if (!info) return std::unexpected(info.error().display());
  if (!*info) return asset_status_response();
  const std::string type = (*info)->mime_type;
  // A stored type with a line break would split the answer's headers.
  if (!header_safe(type)) return asset_status_response();
  const std::uint64_t size = (*info)->length < 0 ? 0 : static_cast<std::uint64_t>((*info)->length);
  std::optional<ByteRange> range;
  // An empty asset ignores its range header. Beyond this point a set `range` implies a size of at
  // least 1, which keeps `size - 1` below from wrapping around.
  if (range_header && size != 0) range = parse_range(*range_header);
  if (range) {
    // The requested end is brought back to the last byte. For a size of 10, "bytes=4-99" gives end
    // 9, hence six bytes and "bytes 4-9/10"; "bytes=4-" gives the same.
    std::uint64_t end = range->end && *range->end <= size - 1 ? *range->end : size - 1;
    if (range->start >= size || range->start > end)
      return platform::AssetResponse{
          416,
          {{"content-range", "bytes */" + std::to_string(size)}, {"access-control-allow-origin", "*"}},
          {}};
    // Shortens a long range instead of refusing it. "bytes=0-" on 10,000,000 bytes ends at
    // 4,194,303, which is exactly 4,194,304 bytes; "content-range" reports the shortened end, so
    // the page can ask for the rest.
    if (end - range->start >= kAssetRangeLimit) end = range->start + kAssetRangeLimit - 1;
    auto bytes = open_asset_blob(conn, (*info)->rowid, range->start, end - range->start + 1);
    if (!bytes) return std::unexpected(bytes.error().display());
    auto headers = content_headers(type);
    headers.emplace_back("content-range", "bytes " + std::to_string(range->start) + "-" +
                                              std::to_string(end) + "/" + std::to_string(size));
    // Measured on the bytes actually read, so the header agrees with the body that is sent.
    headers.emplace_back("content-length", std::to_string(bytes->size()));
    headers.emplace_back("access-control-allow-origin", "*");
    return platform::AssetResponse{206, std::move(headers), std::move(*bytes)};
  }
  // Reached without a range header or with one that was ignored; the limit on ranges doesn't
  // apply, and the whole asset is loaded into memory.
  auto whole = read_asset(conn, asset_id);
  if (!whole) return std::unexpected(whole.error().display());
  if (!*whole) return asset_status_response();  // deleted between the two reads
  auto headers = content_headers(type);
  headers.emplace_back("content-length", std::to_string((*whole)->bytes.size()));
  headers.emplace_back("access-control-allow-origin", "*");
  return platform::AssetResponse{200, std::move(headers), std::move((*whole)->bytes)};
}

// Splits the address at its first separator only: "/w1%2Fa/b" becomes "w1/a/b", then workspace
// "w1" and asset "a/b". Separators are decoded before the split, so both spellings lead to the
// same asset.
platform::AssetResponse serve_asset_request(const App& app, WorkspaceSession& ws, std::string_view path,
                                            const std::optional<std::string>& range) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string address = decode_separators(path);
  const auto slash = address.find('/');
  // Refuses an address without a separator, with an empty workspace ("/" at the front after
  // decoding) or with an empty asset ("w1/").
  if (slash == std::string::npos || slash == 0 || slash + 1 == address.size()) return asset_status_response();
  const std::string workspace_id = address.substr(0, slash);
  const std::string asset_id = address.substr(slash + 1);
  // The id comes from the page's address and is about to be turned into a file path, so its form
  // is checked first.
  if (!is_valid_workspace_id(workspace_id)) return asset_status_response();
  // Starts as the 404 and is replaced only once the step has built a full answer.
  platform::AssetResponse response = asset_status_response();
  auto served = with_workspace_db(
      app, ws, workspace_id,
      [&](db::Connection& conn) -> TextResult<void> {
        auto built = serve_asset_response(conn, asset_id, range);
        if (!built) return std::unexpected(std::move(built.error()));
        response = std::move(*built);
        return {};
      },
      /*create_missing=*/false);
  if (!served) return asset_status_response();
  return response;
}

platform::AssetHandler make_asset_handler(App& app) {
  return [&app](std::string path, std::optional<std::string> range, platform::AssetResponder respond) {
    // The handler returns at once; the database work, which may wait for the session lock, happens
    // on the pool. The path, range and responder are moved into the task because the handler's own
    // parameters are gone by then. `app` is held by reference and must outlive the handler and its
    // pending tasks.
    app.runtime->spawn_blocking(
        [&app, path = std::move(path), range = std::move(range), respond = std::move(respond)] {
          // Looked up for each request, so a handler made before the session state exists answers
          // 404 until it does.
          auto ws = app.states.find<WorkspaceSession>();
          respond(ws ? serve_asset_request(app, *ws, path, range) : asset_status_response());
        });
  };
}

TextResult<std::string> read_required_header(const RawRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value) return std::unexpected("En-tête « " + std::string(name) + " » manquant.");
  if (!header_safe(*value)) return std::unexpected("En-tête « " + std::string(name) + " » illisible.");
  std::string_view trimmed = trim_unicode_space(*value);
  if (trimmed.empty()) return std::unexpected("En-tête « " + std::string(name) + " » vide.");
  // Copied out, because `trimmed` is only a view.
  return std::string(trimmed);
}

// Goes by the last extension alone, in any letter case, without opening the file: "a.tar.PNG"
// gives "image/png". The result is only a declared type; `store_asset_bytes` still checks it
// against the content.
std::string mime_type_for_extension(const std::filesystem::path& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"webp", "image/webp"},      {"svg", "image/svg+xml"},
      {"avif", "image/avif"},        {"bmp", "image/bmp"},        {"ico", "image/x-icon"},
      {"mp4", "video/mp4"},          {"m4v", "video/mp4"},        {"webm", "video/webm"},
      {"mov", "video/quicktime"},    {"mkv", "video/x-matroska"}, {"pdf", "application/pdf"},
      {"htm", "text/html"},          {"html", "text/html"},       {"md", "text/markdown"},
      {"markdown", "text/markdown"}, {"csv", "text/csv"},         {"json", "application/json"},
      {"xml", "application/xml"},    {"txt", "text/plain"},       {"log", "text/plain"},
  };
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A name without a dot, or whose only dot is the first character (".png"), has no extension
  // here. A name ending in a dot has an empty one, which matches no entry and gets the same
  // fallback.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  const std::string extension = name.substr(dot + 1);
  // File names may hold arbitrary bytes on Linux; the extension must be valid UTF-8 before it goes
  // through Unicode lower-casing.
  if (!g_utf8_validate(extension.data(), static_cast<gssize>(extension.size()), nullptr))
    return "application/octet-stream";
  const std::string lowered = lower_case_unicode(extension);
  for (const auto& [ext, type] : kTypes)
    if (lowered == ext) return std::string(type);
  return "application/octet-stream";
}

// The one way in for bytes given by the user. The check comes first, so a refused type leaves no
// row, and the row gets the settled type rather than the declared one. The upload is queued last
// because it needs the id of the new row.
TextResult<std::string> store_asset_bytes(db::Connection& conn, std::string_view declared_type,
                                          std::span<const std::uint8_t> bytes) {
  auto type = validate_upload_mime(declared_type, bytes);
  if (!type) return std::unexpected(std::move(type.error()));
  auto id = insert_asset_row(conn, *type, bytes);
  if (!id) return std::unexpected(id.error().display());
  if (auto queued = queue_asset_upload(conn, *id); !queued) return std::unexpected(queued.error().display());
  return std::move(*id);
}

TextResult<void> delete_asset_in_workspace_db(const App& app, WorkspaceSession& ws,
                                              const std::string& workspace_id, const std::string& asset_id) {
  return with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    if (auto deleted = delete_asset_row(conn, asset_id); !deleted)
      return std::unexpected(deleted.error().display());
    return {};
  });
}

// The bytes and their type arrive as JSON values here, while `insert_asset_raw_request` takes them
// from a raw body and headers; both end in `store_asset_bytes`.
TextResult<std::string> insert_asset_from_bytes_in_workspace_db(const App& app, WorkspaceSession& ws,
                                                                const std::string& workspace_id,
                                                                const std::vector<std::uint8_t>& bytes,
                                                                const std::string& declared_type) {
  std::string id;
  auto done = with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    auto stored = store_asset_bytes(conn, declared_type, bytes);
    if (!stored) return std::unexpected(std::move(stored.error()));
    id = std::move(*stored);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return id;
}

// Checks run from the body to the headers to the kind of type, all before the workspace is opened,
// so a malformed request neither waits for the session lock nor creates a file.
TextResult<std::string> insert_asset_raw_request(const App& app, WorkspaceSession& ws,
                                                 const RawRequest& request) {
  // Only an absent body is refused here; one that is present but empty goes on to the content
  // check.
  if (!request.body)
    return std::unexpected(std::string("Contenu du média manquant : un corps binaire brut est attendu."));
  auto workspace_id = read_required_header(request, "x-workspace-id");
  if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
  auto type = read_required_header(request, "x-mime-type");
  if (!type) return std::unexpected(std::move(type.error()));
  // The lowered copy serves only this prefix test, so "IMAGE/PNG" is accepted; the type as
  // received goes to the content check and into the error text.
  const std::string lowered = ascii_lower(*type);
  if (!lowered.starts_with("image/") && !lowered.starts_with("video/"))
    return std::unexpected("Type MIME non supporté : « " + *type + " » (image ou vidéo attendue).");
  std::string id;
  auto done = with_workspace_db(app, ws, *workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    auto stored = store_asset_bytes(conn, *type, as_bytes(*request.body));
    if (!stored) return std::unexpected(std::move(stored.error()));
    id = std::move(*stored);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The file's name, when the page gave one, only serves to tell the user
  // which file its server refused: an unreadable one costs nothing else.
  if (auto header = request.header("x-file-name"); header && header_safe(*header)) {
    // Done after the store, since the name is recorded under the new id. A name that can't be
    // decoded or is empty once cleaned is skipped, and the insert still succeeds.
    if (auto decoded = decode_file_name_header(*header)) {
      if (auto name = clean_file_name(*decoded); !name.empty()) remote::note_asset_file_name(id, name);
    }
  }
  return id;
}

// Three outcomes: an asset, an empty optional when the dialog gave no path or the application has
// no dialogs, and an error for an unknown kind, an unusable path or a failed store. The kind "any"
// sets no filter at all.
TextResult<std::optional<InsertedAsset>> pick_and_insert_asset_dialog(App& app, platform::MainWindow*,
                                                                      WorkspaceSession& ws,
                                                                      const std::string& workspace_id,
                                                                      const std::string& kind) {
  platform::OpenDialogRequest request{"Choisir un fichier", "", {}};
  static constexpr std::array kImageExtensions{"png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "bmp", "ico"};
  static constexpr std::array kVideoExtensions{"mp4", "webm", "mov", "mkv", "m4v"};
  // Turns "png" into the pattern "*.png" and appends it, so that calling it twice for "media"
  // joins both lists.
  const auto offer = [&](const auto& extensions) {
    for (auto ext : extensions) request.filter_patterns.push_back(std::string("*.") + ext);
  };
  if (kind == "image") {
    request.filter_name = "Image";
    offer(kImageExtensions);
  } else if (kind == "video") {
    request.filter_name = "Vidéo";
    offer(kVideoExtensions);
  } else if (kind == "media") {
    // A board takes either: one dialog, one filter.
    request.filter_name = "Image ou vidéo";
    offer(kImageExtensions);
    offer(kVideoExtensions);
  } else if (kind != "any") {
    return std::unexpected("Genre de fichier inconnu : « " + kind + " ».");
  }
  if (!app.dialogs) return std::optional<InsertedAsset>();
  // The dialog runs on the main thread; this task waits for the choice.
  std::promise<std::optional<std::filesystem::path>> chosen;
  auto future = chosen.get_future();
  // The posted function uses `request` and `chosen` by reference. They stay alive because the wait
  // below doesn't end before the value is set. Run from the main loop's own thread, this would
  // wait for a task that same thread has yet to run.
  app.loop->post([&] { chosen.set_value(app.dialogs->open(request)); });
  auto path = future.get();
  if (!path) return std::optional<InsertedAsset>();
  if (!path->is_absolute())
    return std::unexpected("chemin choisi inexploitable : " + path->string() + " n'est pas absolu");
  std::string file_name = path->filename().string();
  // The name goes back to the page as JSON text, so invalid bytes are replaced first. `path`
  // itself isn't changed: the file must still be opened under its real bytes. GLib allocates the
  // repaired string, hence the `g_free` once it is copied.
  if (!g_utf8_validate(file_name.data(), static_cast<gssize>(file_name.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(file_name.data(), static_cast<gssize>(file_name.size()));
    file_name = valid;
    g_free(valid);
  }
  std::string id;
  auto done = with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    // Opened inside the step, so the whole file is read into memory while the session lock is
    // held.
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::unexpected(os_error_text(errno));
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return std::unexpected(os_error_text(errno));
    const std::string bytes = std::move(contents).str();
    // The type guessed from the extension is only a claim, so a file with a misleading extension
    // meets the same content check as an upload.
    auto stored = store_asset_bytes(conn, mime_type_for_extension(*path), as_bytes(bytes));
    if (!stored) return std::unexpected(std::move(stored.error()));
    id = std::move(*stored);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Must come before the return below, which moves both the id and the name away.
  remote::note_asset_file_name(id, file_name);
  return std::optional<InsertedAsset>(InsertedAsset{std::move(id), std::move(file_name)});
}

// Separates "not stored" (false) from "couldn't look" (an error), so that the caller fetches only
// in the first case.
TextResult<bool> ensure_asset_cached_check(const App& app, WorkspaceSession& ws,
                                           const std::string& workspace_id, const std::string& asset_id) {
  bool present = false;
  auto done = with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    auto exists = asset_exists(conn, asset_id);
    if (!exists) return std::unexpected(exists.error().display());
    present = *exists;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return present;
}

TextResult<bool> ensure_asset_cached_store(const App& app, WorkspaceSession& ws,
                                           const std::string& workspace_id, const std::string& asset_id,
                                           std::string_view type, std::span<const std::uint8_t> bytes) {
  // The server's bytes are checked like an upload: the type stored is the
  // one the content shows, and content that fits no allowed type is dropped.
  auto settled = validate_upload_mime(type, bytes);
  // Settled before the workspace is opened. A refusal is a plain false, not an error: the asset
  // simply remains absent.
  if (!settled) return false;
  auto done = with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    if (auto stored = insert_asset_if_absent(conn, asset_id, *settled, bytes); !stored)
      return std::unexpected(stored.error().display());
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Also true when the row was already there and kept its content: the answer says that the asset
  // is present, not that these bytes were written.
  return true;
}

// An empty optional isn't an error: the read worked but produced no URL. The text is built inside
// the step and moved out, so it remains valid after the connection is closed.
TextResult<std::optional<std::string>> get_asset_data_url_in_workspace_db(const App& app,
                                                                          WorkspaceSession& ws,
                                                                          const std::string& workspace_id,
                                                                          const std::string& asset_id) {
  std::optional<std::string> url;
  auto done = with_workspace_db(app, ws, workspace_id, [&](db::Connection& conn) -> TextResult<void> {
    auto read = asset_data_url(conn, asset_id);
    if (!read) return std::unexpected(read.error().display());
    url = std::move(*read);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return url;
}

namespace {

// Present, or fetched and stored now; the lock is never held across the
// fetch, and `done` may run on another thread.
void start_ensure_cached(App& app, WorkspaceSession& ws, const std::string& workspace_id,
                         const std::string& asset_id, AssetFetched done) {
  auto present = ensure_asset_cached_check(app, ws, workspace_id, asset_id);
  // An error and an asset already present both end here, with `done` called before this function
  // returns. Callers must therefore be ready for an answer on their own thread as well as on
  // another one.
  if (!present || *present) return done(std::move(present));
  auto fetch = current_fetch();
  // Without an installed fetch the asset is reported as absent, not as an error.
  if (!fetch) return done(false);
  fetch(app, workspace_id, asset_id, std::move(done));
}

}  // namespace

// Binds each command name to its function. The argument descriptors after a lambda follow the
// order of its parameters, so the two must be changed together. The two commands that may fetch
// are resumable: they receive an `Answerer` and can reply after their handler has returned,
// instead of blocking while a server responds.
std::vector<CommandEntry> asset_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Db = std::shared_ptr<AppDb>;
  // Shared by the entries below, so these JSON names are part of what the page must send.
  const arg::State<WorkspaceSession> state{"state"};
  const arg::Json<S> workspace{"workspaceId"};
  const arg::Json<S> asset{"assetId"};
  return {
      command(
          "delete_asset", Execution::Sync,
          [](App& app, const Ws& ws, const S& id, const S& asset_id) {
            return delete_asset_in_workspace_db(app, *ws, id, asset_id);
          },
          arg::AppHandle{}, state, workspace, asset),
      command(
          "insert_asset_from_bytes", Execution::Sync,
          [](App& app, const Ws& ws, const S& id, const std::vector<std::uint8_t>& data, const S& type) {
            return insert_asset_from_bytes_in_workspace_db(app, *ws, id, data, type);
          },
          arg::AppHandle{}, state, workspace, arg::Json<std::vector<std::uint8_t>>{"data"},
          arg::Json<S>{"mimeType"}),
      command(
          "insert_asset_raw", Execution::Async,
          [](App& app, const Ws& ws, RawRequest request) {
            return insert_asset_raw_request(app, *ws, request);
          },
          arg::AppHandle{}, state, arg::Raw{}),
      command(
          "pick_and_insert_asset", Execution::Async,
          [](App& app, platform::MainWindow* window, const Ws& ws, const S& id, const S& kind) {
            return pick_and_insert_asset_dialog(app, window, *ws, id, kind);
          },
          arg::AppHandle{}, arg::CallingWindow{}, state, workspace, arg::Json<S>{"kind"}),
      resumable_command(
          "ensure_asset_cached",
          [](const Answerer& answer, App& app, const Ws& ws, const Db&, const S& id, const S& asset_id) {
            // The callback holds its own copy of `answer`, because it may run long after this
            // handler has returned.
            start_ensure_cached(app, *ws, id, asset_id,
                                [answer](TextResult<bool> cached) { answer.answer(std::move(cached)); });
          },
          arg::AppHandle{}, state, arg::State<AppDb>{"appState"}, workspace, asset),
      resumable_command(
          "get_asset_data_url",
          [](const Answerer& answer, App& app, const Ws& ws, const Db&, const S& id, const S& asset_id) {
            // The read after a fetch runs where the fetch ended: the session
            // is held by the capture.
            start_ensure_cached(app, *ws, id, asset_id, [answer, &app, ws, id, asset_id](const TextResult<bool>& cached) {
              // A failed lookup or fetch rejects the command, whereas an asset that couldn't be
              // obtained answers with an empty value, so the page can tell the two apart.
              if (!cached) return answer.reject(cached.error());
              if (!cached.value_or(false)) return answer.answer(std::optional<std::string>());
              // Opens the workspace again under a new lock, since the lock of the presence check
              // was released before the fetch.
              answer.answer(get_asset_data_url_in_workspace_db(app, *ws, id, asset_id));
            });
          },
          arg::AppHandle{}, state, arg::State<AppDb>{"appState"}, workspace, asset),
  };
}

}  // namespace ombrel::app
