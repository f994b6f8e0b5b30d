#include "app/commands/export.hpp"

#include <glib.h>

#include <algorithm>
#include <future>

#include "app/appdata/file_store.hpp"

namespace ombrel::app {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool ends_with_extension(const std::string& path, const std::string& extension) {
  std::string suffix = "." + extension;
  return path.size() >= suffix.size() && ascii_lower(path.substr(path.size() - suffix.size())) == suffix;
}

// The dialog runs on the main thread; the task waits for the choice.
std::optional<std::filesystem::path> ask_on_main(App& app, const platform::SaveDialogRequest& request) {
  if (!app.dialogs) return std::nullopt;
  std::promise<std::optional<std::filesystem::path>> chosen;
  auto future = chosen.get_future();
  app.loop->post([&] { chosen.set_value(app.dialogs->save(request)); });
  return future.get();
}

std::expected<std::optional<std::string>, std::string> write_chosen(const std::filesystem::path& path,
                                                                    std::string_view contents) {
  if (!path.is_absolute()) return std::unexpected("chemin choisi inexploitable : " + path.string() + " n'est pas absolu");
  auto written = write_file_atomically(path, contents);
  if (!written) return std::unexpected("écriture de " + path.string() + " impossible : " + written.error());
  return path.string();
}

}  // namespace

std::string clean_file_name(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end && characters < 120) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    const char* next = g_utf8_next_char(p);
    bool forbidden = c < 0x20 || c == 0x7f || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
    if (c >= 0x80) forbidden = false;
    if (!forbidden) {
      out.append(p, next);
      ++characters;
    }
    p = next;
  }
  return out;
}

std::expected<std::string, std::string> decode_file_name_header(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::unexpected(std::string("Séquence « % » incomplète dans le nom de fichier."));
    int hi = g_ascii_xdigit_value(value[i + 1]), lo = g_ascii_xdigit_value(value[i + 2]);
    if (hi < 0 || lo < 0) return std::unexpected(std::string("Séquence « % » invalide dans le nom de fichier."));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    return std::unexpected(std::string("Nom de fichier : UTF-8 invalide."));
  return out;
}

std::expected<std::optional<std::string>, std::string> save_text_file_dialog(App& app, platform::MainWindow*,
                                                                             std::string file_name,
                                                                             std::string extension,
                                                                             std::string contents) {
  std::string ext = ascii_lower(extension);
  static constexpr std::pair<std::string_view, std::string_view> kFormats[] = {
      {"json", "JSON"}, {"csv", "CSV"}, {"md", "Markdown"}};
  auto format = std::find_if(std::begin(kFormats), std::end(kFormats), [&](auto& f) { return f.first == ext; });
  if (format == std::end(kFormats))
    return std::unexpected("Format d'export non pris en charge : « " + extension + " ».");
  std::string proposed = clean_file_name(file_name);
  if (proposed.empty()) proposed = "export";
  if (!ends_with_extension(proposed, ext)) proposed += "." + ext;
  auto chosen = ask_on_main(app, {"Enregistrer", proposed, std::string(format->second), {"*." + ext}});
  if (!chosen) return std::nullopt;
  std::string path = chosen->string();
  if (!ends_with_extension(path, ext)) path += "." + ext;
  return write_chosen(path, contents);
}

std::expected<std::optional<std::string>, std::string> save_png_file_request(App& app, platform::MainWindow*,
                                                                             RawRequest request) {
  if (!request.body) return std::unexpected(std::string("Contenu de l'image manquant : un corps binaire brut est attendu."));
  if (request.body->empty()) return std::unexpected(std::string("Image vide : rien à enregistrer."));
  std::string proposed;
  if (auto header = request.header("x-file-name")) {
    auto decoded = decode_file_name_header(*header);
    if (!decoded) return std::unexpected(decoded.error());
    proposed = clean_file_name(*decoded);
  }
  if (proposed.empty()) proposed = "image";
  if (!ends_with_extension(proposed, "png")) proposed += ".png";
  auto chosen = ask_on_main(app, {"Enregistrer", proposed, "Image PNG", {"*.png"}});
  if (!chosen) return std::nullopt;
  return write_chosen(*chosen, *request.body);
}

std::vector<CommandEntry> export_commands() {
  using S = std::string;
  return {
      command("save_text_file", Execution::Async, save_text_file_dialog, arg::AppHandle{}, arg::CallingWindow{},
              arg::Json<S>{"fileName"}, arg::Json<S>{"extension"}, arg::Json<S>{"contents"}),
      command("save_png_file", Execution::Async, save_png_file_request, arg::AppHandle{}, arg::CallingWindow{}, arg::Raw{}),
  };
}

}  // namespace ombrel::app
