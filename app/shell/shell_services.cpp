/*
 * Builds the table of commands through which the page reaches the window, dialogs, notifications,
 * clipboard, opener and session autostart. Each entry joins a command name, a lambda and the
 * readers that fill the lambda's parameters from the call. The lambdas work on services held by
 * App, and where one is absent most of them answer with an error text that goes back to the page.
 * The synchronous commands answer before they return, while the message dialog checks its request
 * first and answers later from the main loop. The only state kept here between calls is the set of
 * clipboard images: reading one stores it under an id, and the pixel and size commands look it up
 * by that id.
 */
#include "app/shell/shell_services.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/platform/notifications.hpp"
#include "app/platform/page_access.hpp"
#include "app/shell/window_tray.hpp"
#include "json/record.hpp"

namespace ombrel::app {

namespace {

using OptText = std::optional<std::string>;

// The whole refusal of a window command, and the end of the dialog's refusal when there is nothing
// to show it with.
constexpr std::string_view kNoWindow = "aucune fenêtre principale";

// Runs one request on the window "main", refused when there is none.
template <class Request>
auto on_window(App& app, Request request) -> std::expected<decltype(request(*app.main_window)), std::string> {
  // Comes before the window is dereferenced. The result wraps whatever the request returns:
  // is_maximized gives expected<bool>, minimize gives expected<void>.
  if (!app.main_window) return std::unexpected(std::string(kNoWindow));
  // An expected<void> cannot be built from a void expression, so void requests run first and then
  // return an empty success. The branch that does not fit is discarded at compile time.
  if constexpr (std::is_void_v<decltype(request(*app.main_window))>) {
    request(*app.main_window);
    return {};
  } else {
    return request(*app.main_window);
  }
}

// The readers after each lambda match its parameters by position: set_fullscreen takes the app
// from AppHandle, then the boolean from the field "fullscreen". A new parameter needs its reader
// at the same place.
std::vector<CommandEntry> window_commands() {
  constexpr auto Sync = Execution::Sync;
  using W = platform::MainWindow;
  return {
      command("plugin:window|minimize", Sync, [](App& app) { return on_window(app, [](W& w) { w.minimize(); }); },
              arg::AppHandle{}),
      command("plugin:window|toggle_maximize", Sync,
              [](App& app) { return on_window(app, [](W& w) { w.toggle_maximize(); }); }, arg::AppHandle{}),
      command("plugin:window|is_maximized", Sync,
              [](App& app) { return on_window(app, [](W& w) { return w.is_maximized(); }); }, arg::AppHandle{}),
      command("plugin:window|start_dragging", Sync,
              [](App& app) { return on_window(app, [](W& w) { w.start_dragging(); }); }, arg::AppHandle{}),
      command("plugin:window|is_fullscreen", Sync,
              [](App& app) { return on_window(app, [](W& w) { return w.is_fullscreen(); }); }, arg::AppHandle{}),
      command("plugin:window|set_fullscreen", Sync,
              [](App& app, bool fullscreen) { return on_window(app, [=](W& w) { w.set_fullscreen(fullscreen); }); },
              arg::AppHandle{}, arg::Json<bool>{"fullscreen"}),
      command("plugin:window|close", Sync,
              [](App& app) -> std::expected<void, std::string> {
                // close_main_window takes the app and not the window, so this command makes the
                // check of on_window itself.
                if (!app.main_window) return std::unexpected(std::string(kNoWindow));
                close_main_window(app);
                return {};
              },
              arg::AppHandle{}),
  };
}

// Maps the page's word to a dialog kind. The comparison is exact, so "Info" is refused, and the
// error quotes the word received.
std::expected<platform::MessageKind, std::string> message_kind(const OptText& kind) {
  // The test for a missing kind comes first; past this line the optional is known to hold a value
  // and may be dereferenced.
  if (!kind || *kind == "info") return platform::MessageKind::Info;
  if (*kind == "warning") return platform::MessageKind::Warning;
  if (*kind == "error") return platform::MessageKind::Error;
  return std::unexpected("type de boîte de dialogue inconnu : « " + *kind + " » (attendu : info, warning ou error)");
}

// Turns the page's optional fields into a complete request, or into the text of the refusal. The
// texts are taken by value so that they can be moved into the request.
std::expected<platform::MessageDialogRequest, std::string> message_request(OptText title, std::string message,
                                                                          const OptText& kind, OptText ok_label,
                                                                          OptText cancel_label) {
  platform::MessageDialogRequest request;
  // Parsed before the texts are looked at, so an unknown kind is the error reported even when
  // title and message are empty too.
  auto parsed = message_kind(kind);
  if (!parsed) return std::unexpected(parsed.error());
  request.kind = *parsed;
  request.title = title.value_or("");
  request.message = std::move(message);
  // One of the two is enough: a title with an empty message passes. A missing title counts as an
  // empty one, so no title with message "" is refused.
  if (request.title.empty() && request.message.empty())
    return std::unexpected(std::string("boîte de dialogue sans titre ni message"));
  // A missing or empty label leaves the default of the request in place, so the button is not left
  // without a text.
  if (ok_label && !ok_label->empty()) request.ok_label = std::move(*ok_label);
  // Null and "" come out the same here: an empty label stands for no Cancel button.
  request.cancel_label = cancel_label.value_or("");
  return request;
}

CommandEntry message_dialog_command() {
  // The user's answer may take minutes: the dialog runs on the main thread
  // and answers from there, no worker waits for it.
  return resumable_command(
      "plugin:dialog|message",
      [](const Answerer& answer, App& app, OptText title, std::string message, OptText kind, OptText ok_label,
         OptText cancel_label) {
        // Checked before anything is posted, so a bad request is rejected at once and does not
        // occupy the main loop.
        auto request = message_request(std::move(title), std::move(message), kind, std::move(ok_label),
                                       std::move(cancel_label));
        if (!request) return answer.reject(request.error());
        if (!app.message_dialogs) return answer.reject("boîte de dialogue indisponible : " + std::string(kNoWindow));
        // The task runs after this function has returned, so it owns a copy of the answerer and
        // the request itself. The app is held by reference and has to outlive the tasks posted to
        // its loop.
        app.loop->post([answer, &app, request = std::move(*request)] {
          // The call to ask lasts until the user has chosen; its result is the answer to the page.
          answer.answer(app.message_dialogs->ask(request));
        });
      },
      arg::AppHandle{}, arg::Json<OptText>{"title"}, arg::Json<std::string>{"message"}, arg::Json<OptText>{"kind"},
      arg::Json<OptText>{"okLabel"}, arg::Json<OptText>{"cancelLabel"});
}

constexpr std::string_view kNoAutostart = "démarrage avec la session indisponible";
// This text and the next are for a service that is there but could not change its entry; the one
// above is for no service at all.
constexpr std::string_view kNotEnabled = "démarrage avec la session non activé : entrée non écrite";
constexpr std::string_view kNotDisabled = "démarrage avec la session non désactivé : entrée non supprimée";

// Without an autostart service, enable and disable are refused but is_enabled simply answers
// false, so the page can ask for the state without handling an error.
std::vector<CommandEntry> autostart_commands() {
  constexpr auto Sync = Execution::Sync;
  return {
      command("plugin:autostart|enable", Sync,
              [](App& app) -> std::expected<void, std::string> {
                if (!app.autostart) return std::unexpected(std::string(kNoAutostart));
                if (!app.autostart->enable()) return std::unexpected(std::string(kNotEnabled));
                return {};
              },
              arg::AppHandle{}),
      command("plugin:autostart|disable", Sync,
              [](App& app) -> std::expected<void, std::string> {
                if (!app.autostart) return std::unexpected(std::string(kNoAutostart));
                if (!app.autostart->disable()) return std::unexpected(std::string(kNotDisabled));
                return {};
              },
              arg::AppHandle{}),
      command("plugin:autostart|is_enabled", Sync,
              [](App& app) { return app.autostart != nullptr && app.autostart->is_enabled(); }, arg::AppHandle{}),
  };
}

// Shared by the clipboard commands, which test for the service before they touch it.
constexpr std::string_view kNoClipboard = "presse-papiers indisponible";

// Plain text to the system clipboard (the page's invitation links).
CommandEntry clipboard_write_text_command() {
  return command(
      "plugin:clipboard-manager|write_text", Execution::Sync,
      [](App& app, std::string text) -> std::expected<void, std::string> {
        if (!app.clipboard) return std::unexpected(std::string(kNoClipboard));
        app.clipboard->write_text(text);
        return {};
      },
      arg::AppHandle{}, arg::Json<std::string>{"text"});
}

// A board's copy: its HTML (the elements in a data attribute) with the
// copied texts as the alternative other programs paste.
CommandEntry clipboard_write_html_command() {
  return command(
      "plugin:clipboard-manager|write_html", Execution::Sync,
      [](App& app, std::string html, std::optional<std::string> alt_text) -> std::expected<void, std::string> {
        if (!app.clipboard) return std::unexpected(std::string(kNoClipboard));
        // A missing altText becomes "", so the clipboard gets the same call as for an empty
        // alternative.
        app.clipboard->write_html(html, alt_text.value_or(""));
        return {};
      },
      arg::AppHandle{}, arg::Json<std::string>{"html"}, arg::Json<std::optional<std::string>>{"altText"});
}

// The clipboard's plain text, null when it holds none (a board's menu paste).
CommandEntry clipboard_read_text_command() {
  return command(
      "plugin:clipboard-manager|read_text", Execution::Sync,
      [](App& app) -> std::expected<OptText, std::string> {
        if (!app.clipboard) return std::unexpected(std::string(kNoClipboard));
        // Two levels of absence: an error means that there is no clipboard service, while a null
        // answer means that the clipboard holds no text.
        return app.clipboard->read_text();
      },
      arg::AppHandle{});
}

constexpr std::string_view kNotAnImage = "image illisible : seules les images PNG sont copiées";

// A PNG of the board, a selection or a frame (the page's copy as an image).
CommandEntry clipboard_write_image_command() {
  return command(
      "plugin:clipboard-manager|write_image", Execution::Sync,
      [](App& app, std::vector<std::uint8_t> image) -> std::expected<void, std::string> {
        if (!app.clipboard) return std::unexpected(std::string(kNoClipboard));
        // Nothing here inspects the bytes: the false returned by write_image decides the refusal.
        if (!app.clipboard->write_image(image)) return std::unexpected(std::string(kNotAnImage));
        return {};
      },
      arg::AppHandle{}, arg::Json<std::vector<std::uint8_t>>{"image"});
}

constexpr std::string_view kNoImage = "aucune image dans le presse-papiers";
// Returned for an id that was never given out as well as for one whose image has since been
// dropped. In both cases the page has to call read_image again.
constexpr std::string_view kUnknownImage = "image inconnue : relire le presse-papiers";

// The images read from the clipboard, by the id the page reads their pixels
// and size with; only the latest few are kept.
struct ClipboardImages {
  // Each entry holds all the pixels of an image, so this limit bounds the memory that repeated
  // pastes can use.
  static constexpr std::size_t kKept = 2;
  // Guards both the map and the counter.
  std::mutex mutex;
  std::map<std::uint32_t, platform::ClipboardImage> by_id;
  // Goes up with each stored image, so the id of a dropped image is not given to the one that
  // follows; the page gets an error instead of other pixels.
  std::uint32_t next = 1;
};

std::shared_ptr<ClipboardImages> clipboard_images(App& app) {
  // Called on each access, with a fresh object each time. This relies on manage leaving an already
  // registered object in place: were it replaced, the map would be empty again and the id just
  // returned unknown.
  app.states.manage(std::make_shared<ClipboardImages>());
  return app.states.find<ClipboardImages>();
}

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The tag carries no value and only selects this overload. Its template argument lets
// argument-dependent lookup find the function from another namespace, so it has to stay in the
// namespace of ImageSize. The two names are the keys the page sees.
constexpr auto describe(std::type_identity<ImageSize>) {
  return json::record("ImageSize", json::field("width", &ImageSize::width), json::field("height", &ImageSize::height));
}

// The clipboard's image for a paste: its id, then its pixels and size by that id.
std::vector<CommandEntry> clipboard_image_read_commands() {
  constexpr auto Sync = Execution::Sync;
  // Looks an image up and runs `read` on it. The commands below capture this lambda by copy,
  // because they live on after this function has returned. `read` has to return a value, not a
  // reference into the map, since the entry may be erased once the lock is released.
  auto with_image = [](App& app, std::uint32_t rid, auto read) -> std::expected<decltype(read(std::declval<const platform::ClipboardImage&>())), std::string> {
    auto images = clipboard_images(app);
    // Held over both the lookup and the read, so that a read_image in between cannot erase the
    // entry in use.
    std::lock_guard lock(images->mutex);
    auto it = images->by_id.find(rid);
    if (it == images->by_id.end()) return std::unexpected(std::string(kUnknownImage));
    return read(it->second);
  };
  return {
      command("plugin:clipboard-manager|read_image", Sync,
              [](App& app) -> std::expected<std::uint32_t, std::string> {
                if (!app.clipboard) return std::unexpected(std::string(kNoClipboard));
                auto image = app.clipboard->read_image();
                // An image without a positive width and height counts as none, so the stored sizes
                // are always above zero.
                if (!image || image->width <= 0 || image->height <= 0) return std::unexpected(std::string(kNoImage));
                // The clipboard has been read by now, so the lock covers only the bookkeeping.
                auto images = clipboard_images(app);
                std::lock_guard lock(images->mutex);
                const std::uint32_t rid = images->next++;
                // Ids grow and the map is sorted by id, so its first entry is the oldest. With two
                // kept, adding 3 to {1, 2} erases 1 and leaves {2, 3}.
                images->by_id.emplace(rid, std::move(*image));
                while (images->by_id.size() > ClipboardImages::kKept) images->by_id.erase(images->by_id.begin());
                return rid;
              },
              arg::AppHandle{}),
      command("plugin:image|rgba", Sync,
              [with_image](App& app, std::uint32_t rid) {
                // Returns a copy of the pixels, which stays valid after the image is dropped.
                return with_image(app, rid, [](const platform::ClipboardImage& image) { return image.rgba; });
              },
              arg::AppHandle{}, arg::Json<std::uint32_t>{"rid"}),
      command("plugin:image|size", Sync,
              [with_image](App& app, std::uint32_t rid) {
                // The casts lose nothing, because read_image stores only positive sizes; a width
                // of -1 would otherwise turn into 4294967295.
                return with_image(app, rid, [](const platform::ClipboardImage& image) { return ImageSize{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height)}; });
              },
              arg::AppHandle{}, arg::Json<std::uint32_t>{"rid"}),
  };
}

// Used by both opener commands, for an address and for a folder.
constexpr std::string_view kNoOpener = "ouverture dans le navigateur indisponible";
// Names the schemes that opener_may_open lets through; a change there has to be repeated in this
// text.
constexpr std::string_view kOpenerRefused = "adresse refusée : seules les adresses http, https, mailto et tel s'ouvrent";
constexpr std::string_view kNotOpened = "adresse non ouverte par le système";

// An address in the system's default browser (the embed block's "open in
// the browser"). Only the schemes the manifest allows reach the opener: a
// document shared by others must not hand it a file or a program.
CommandEntry opener_open_url_command() {
  return command(
      "plugin:opener|open_url", Execution::Sync,
      [](App& app, std::string url) -> std::expected<void, std::string> {
        // Checked before the service, so a refused address gets the same answer whether or not
        // there is an opener, and it does not reach open.
        if (!platform::opener_may_open(url)) return std::unexpected(std::string(kOpenerRefused));
        if (!app.opener) return std::unexpected(std::string(kNoOpener));
        if (!app.opener->open(url)) return std::unexpected(std::string(kNotOpened));
        return {};
      },
      arg::AppHandle{}, arg::Json<std::string>{"url"});
}

constexpr std::string_view kNoReveal = "dossier non affiché : chemin relatif";
constexpr std::string_view kNotRevealed = "dossier non affiché par le système";

// A saved file shown in the file manager ("Afficher" after an export).
CommandEntry opener_reveal_command() {
  return command(
      "plugin:opener|reveal_item_in_dir", Execution::Sync,
      [](App& app, std::string path) -> std::expected<void, std::string> {
        // A relative path would depend on the working directory of the process, which the page
        // does not know. The test looks only at the form of the path, not at whether the file
        // exists.
        if (!std::filesystem::path(path).is_absolute()) return std::unexpected(std::string(kNoReveal));
        if (!app.opener) return std::unexpected(std::string(kNoOpener));
        if (!app.opener->reveal(path)) return std::unexpected(std::string(kNotRevealed));
        return {};
      },
      arg::AppHandle{}, arg::Json<std::string>{"path"});
}

}  // namespace

std::vector<CommandEntry> shell_service_commands() {
  constexpr auto Sync = Execution::Sync;
  // An initializer list hands out its elements as const, so these entries are copied into the
  // vector and CommandEntry has to stay copyable.
  std::vector<CommandEntry> table = {
      command("plugin:notification|is_permission_granted", Sync,
              [](App& app) { return platform::notification_permission_granted(app.notifier); }, arg::AppHandle{}),
      command("plugin:notification|request_permission", Sync,
              [](App& app) { return platform::request_notification_permission(app.notifier); }, arg::AppHandle{}),
      command("plugin:notification|notify", Sync,
              [](App& app, std::string title, std::optional<std::string> body) {
                // The notifier is passed on as it is, with no refusal text from here: the result
                // of the platform function is the answer. A missing body becomes "".
                return platform::show_system_notification(app.notifier, title, body.value_or(""));
              },
              arg::AppHandle{}, arg::Json<std::string>{"title"}, arg::Json<std::optional<std::string>>{"body"}),
      message_dialog_command(),
      clipboard_write_text_command(),
      clipboard_write_html_command(),
      clipboard_read_text_command(),
      clipboard_write_image_command(),
      opener_open_url_command(),
      opener_reveal_command(),
  };
  // These helpers return several entries each, so they are appended one by one. The returned
  // vector lives until its loop ends, which allows moving the entries out of it.
  for (auto& entry : clipboard_image_read_commands()) table.push_back(std::move(entry));
  for (auto& entry : window_commands()) table.push_back(std::move(entry));
  for (auto& entry : autostart_commands()) table.push_back(std::move(entry));
  return table;
}

}  // namespace ombrel::app
