/*
 * Saves text or PNG contents to a path picked in a dialog, and produces JSON or CSV text from a
 * workspace. A save first checks its input, then builds a clean proposed name, asks on the main
 * thread, completes the extension and writes the file atomically. Its result has three outcomes:
 * an error, an empty optional when no path was chosen, or the path written. The workspace exports
 * write no file: they return text from a read on the session, and export_commands binds everything
 * to command names and arguments.
 */
#include "app/commands/export.hpp"

#include <glib.h>

#include <algorithm>
#include <future>

#include "app/appdata/file_store.hpp"
#include "core/model/export.hpp"

namespace ombrel::app {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_toupper(c);
  return out;
}

// True when the path's own extension (not a leading dot of its name) is
// `extension`, ASCII case ignored.
bool has_extension(const std::filesystem::path& path, std::string_view extension) {
  // For "a.CSV" the extension is ".CSV", compared as "csv"; the caller must pass its own in lower
  // case and without the dot. A name ending in a bare dot gives "." and counts as having none.
  auto ext = path.extension().string();
  return ext.size() > 1 && ascii_lower(std::string_view(ext).substr(1)) == extension;
}

// White space at both ends, Unicode's as well as ASCII's.
std::string_view trim_space(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back a whole character, since a Unicode space may take several bytes. The text must be
    // valid UTF-8: the decoding calls here do not validate it.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::string_view trim_dots_at_end(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

std::string_view trim_dots_at_start(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return text;
}

bool is_plain_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7e);
  });
}

// The dialog runs on the main thread; the task waits for the choice.
std::optional<std::filesystem::path> ask_on_main(App& app, const platform::SaveDialogRequest& request) {
  // Without dialogs the answer is the same as a cancelled choice, so callers report no error.
  if (!app.dialogs) return std::nullopt;
  std::promise<std::optional<std::filesystem::path>> chosen;
  auto future = chosen.get_future();
  // The callback borrows the promise, the request and app from this frame. That holds because
  // get() below keeps the frame alive until the value is set. Called on the main thread, this
  // would block the very loop that has to run the callback.
  app.loop->post([&] { chosen.set_value(app.dialogs->save(request)); });
  return future.get();
}

std::expected<std::optional<std::string>, std::string> write_chosen(const std::filesystem::path& path,
                                                                    std::string_view contents) {
  // A relative path would be resolved against the process's working directory, which the user did
  // not choose.
  if (!path.is_absolute()) return std::unexpected("chemin choisi inexploitable : " + path.string() + " n'est pas absolu");
  auto written = write_file_atomically(path, contents);
  if (!written) return std::unexpected("écriture de " + path.string() + " impossible : " + written.error());
  return path.string();
}

constexpr std::string_view kDefaultPngName = "Tableau.png";

}  // namespace

std::string clean_file_name(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  const char* p = name.data();
  const char* end = name.data() + name.size();
  // The limit counts characters kept, not bytes or characters read: a forbidden one is dropped
  // without using up any of the 120.
  while (p < end && characters < 120) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 an incomplete one. Either ends the name there, keeping
    // what came before, so the result is always valid UTF-8.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    const char* next = g_utf8_next_char(p);
    // C0 and C1 controls, DEL, and what file names may not hold.
    bool forbidden = c < 0x20 || (c >= 0x7f && c <= 0x9f) ||
                     (c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos);
    if (!forbidden) {
      out.append(p, next);
      ++characters;
    }
    p = next;
  }
  return out;
}

// Undoes percent-encoding and nothing else; a "+" stays a "+". For "%C3%A9" the two escapes give
// the bytes 0xC3 and 0xA9, which together form one character.
std::expected<std::string, std::string> decode_file_name_header(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // Both digits must exist: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it, while "%41"
    // has size 3 and goes on to give 0x41, "A".
    if (i + 2 >= value.size()) return std::unexpected(std::string("Séquence « % » incomplète dans le nom de fichier."));
    int hi = g_ascii_xdigit_value(value[i + 1]), lo = g_ascii_xdigit_value(value[i + 2]);
    if (hi < 0 || lo < 0) return std::unexpected(std::string("Séquence « % » invalide dans le nom de fichier."));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked once at the end because a character may be spread over several escapes. With an
  // explicit length GLib also refuses a zero byte, so "%00" fails here.
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    return std::unexpected(std::string("Nom de fichier : UTF-8 invalide."));
  return out;
}

std::string png_name_from_header(std::optional<std::string_view> header) {
  // An unusable header only costs the proposal: the default name stands in.
  if (!header || !is_plain_header_value(*header)) return std::string(kDefaultPngName);
  auto decoded = decode_file_name_header(trim_space(*header));
  if (!decoded) return std::string(kDefaultPngName);
  // Cleaning has to follow decoding, or an encoded separator would slip through: "a%2Fb" decodes
  // to "a/b" and becomes "ab".
  std::string cleaned = clean_file_name(*decoded);
  // Dots and blanks at the end go together until neither is left, so that a
  // name of dots and spaces alone ends empty rather than as ".".
  std::string_view name = trim_space(cleaned);
  // Runs until a pass removes nothing; npos only forces the first pass. "a. ." shrinks to "a." and
  // then to "a", and one more pass finds the size unchanged.
  for (std::size_t size = std::string_view::npos; size != name.size();) {
    size = name.size();
    name = trim_space(trim_dots_at_end(name));
  }
  return name.empty() ? std::string(kDefaultPngName) : std::string(name);
}

// Takes dots off both ends, so "..notes.." becomes "notes" and the proposal is not a hidden file.
// When nothing is left the name is "export." plus the extension, which must come without its dot.
// A missing extension is not added here but after the dialog.
std::string text_export_name(std::string_view file_name, std::string_view extension) {
  std::string cleaned = clean_file_name(file_name);
  std::string_view name = trim_dots_at_end(trim_dots_at_start(trim_space(cleaned)));
  return name.empty() ? "export." + std::string(extension) : std::string(name);
}

std::expected<std::optional<std::string>, std::string> save_text_file_dialog(App& app, platform::MainWindow*,
                                                                             std::string file_name,
                                                                             std::string extension,
                                                                             std::string contents) {
  // Lowered once, so "CSV" is accepted and the same form serves the proposed name, the file
  // pattern and the extension test after the dialog.
  std::string ext = ascii_lower(extension);
  if (ext != "json" && ext != "csv" && ext != "md")
    return std::unexpected("Format d'export non pris en charge : « " + ext + " ».");
  auto chosen = ask_on_main(app, {"Enregistrer", text_export_name(file_name, ext), ascii_upper(ext), {"*." + ext}});
  if (!chosen) return std::nullopt;
  std::filesystem::path path = *chosen;
  // Appends and never replaces: "report.txt" saved as csv becomes "report.txt.csv", while
  // "report.CSV" is left alone.
  if (!has_extension(path, ext)) path += "." + ext;
  return write_chosen(path, contents);
}

std::expected<std::optional<std::string>, std::string> save_png_file_request(App& app, platform::MainWindow*,
                                                                             RawRequest request) {
  // A missing body and an empty one get different messages, and both are refused before the dialog
  // opens, so the user is not asked for a path that cannot be used.
  if (!request.body) return std::unexpected(std::string("Contenu de l'image manquant : un corps binaire brut est attendu."));
  if (request.body->empty()) return std::unexpected(std::string("Image vide : rien à enregistrer."));
  auto chosen = ask_on_main(app, {"Enregistrer", png_name_from_header(request.header("x-file-name")), "Image PNG", {"*.png"}});
  if (!chosen) return std::nullopt;
  std::filesystem::path path = *chosen;
  if (!has_extension(path, "png")) path += ".png";
  return write_chosen(path, *request.body);
}

// The lambda borrows type_id, so it has to run while the caller's string is alive. The same goes
// for the filters and host id in the exports below.
TextResult<std::string> export_object_type_as_json_in_session(WorkspaceSession& ws, const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return type_objects_to_json(conn, type_id); });
}

TextResult<std::string> export_object_type_as_csv_in_session(WorkspaceSession& ws, const std::string& type_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return type_objects_to_csv(conn, type_id); });
}

TextResult<std::string> export_view_as_json_in_session(WorkspaceSession& ws, const ObjectQueryFilters& filters,
                                                       const std::optional<std::string>& host_object_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return export_view_json(conn, filters, host_object_id); });
}

TextResult<std::string> export_view_as_csv_in_session(WorkspaceSession& ws, const ObjectQueryFilters& filters,
                                                      const std::optional<std::string>& host_object_id) {
  return with_workspace_read(ws, [&](db::Connection& conn) { return export_view_csv(conn, filters, host_object_id); });
}

// The argument descriptors of each entry follow the parameter order of its function, and their
// strings are the JSON keys callers send, so renaming one breaks those callers. The two saves are
// Async because they wait in ask_on_main for the main thread; the four exports open no dialog and
// are Sync. Their lambdas turn the shared session pointer into the reference the export functions
// take.
std::vector<CommandEntry> export_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("save_text_file", Execution::Async, save_text_file_dialog, arg::AppHandle{}, arg::CallingWindow{},
              arg::Json<S>{"fileName"}, arg::Json<S>{"extension"}, arg::Json<S>{"contents"}),
      command("save_png_file", Execution::Async, save_png_file_request, arg::AppHandle{}, arg::CallingWindow{}, arg::Raw{}),
      command("export_object_type_as_json", Execution::Sync,
              [](const Ws& ws, const S& type_id) { return export_object_type_as_json_in_session(*ws, type_id); },
              state, arg::Json<S>{"objectTypeId"}),
      command("export_object_type_as_csv", Execution::Sync,
              [](const Ws& ws, const S& type_id) { return export_object_type_as_csv_in_session(*ws, type_id); },
              state, arg::Json<S>{"objectTypeId"}),
      command("export_view_as_json", Execution::Sync,
              [](const Ws& ws, const ObjectQueryFilters& filters, const std::optional<S>& host) {
                return export_view_as_json_in_session(*ws, filters, host);
              },
              state, arg::Json<ObjectQueryFilters>{"filters"}, arg::Json<std::optional<S>>{"hostObjectId"}),
      command("export_view_as_csv", Execution::Sync,
              [](const Ws& ws, const ObjectQueryFilters& filters, const std::optional<S>& host) {
                return export_view_as_csv_in_session(*ws, filters, host);
              },
              state, arg::Json<ObjectQueryFilters>{"filters"}, arg::Json<std::optional<S>>{"hostObjectId"}),
  };
}

}  // namespace ombrel::app
