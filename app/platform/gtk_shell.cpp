#include "app/platform/gtk_shell.hpp"

#include "app/platform/log.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/platform/file_filter.hpp"
#include "app/platform/gtk_clipboard.hpp"
#include "app/platform/page_console.hpp"
#include "app/platform/window_edges.hpp"
#include "app/platform/zoom.hpp"

namespace ombrel::app::platform {

namespace {

// The kept place, fitted onto the work areas of today's monitors.
void place_on_screen(GtkWindow* window, const WindowGeometry& saved) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  std::vector<ScreenArea> areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &work);
    areas.push_back(ScreenArea{work.x, work.y, work.width, work.height});
  }
  auto fitted = fit_on_screen(saved, areas);
  if (!fitted) return;
  gtk_window_set_default_size(window, fitted->width, fitted->height);
  gtk_window_move(window, fitted->x, fitted->y);
  if (fitted->maximized) gtk_window_maximize(window);
}

constexpr const char* kPageScheme = "ombrel";
constexpr const char* kIpcScheme = "ipc";
constexpr const char* kPageOrigin = kWindowOrigin.data();

// Maps WebKit's stock context-menu actions to the item names the spellcheck
// plan knows.
std::string action_name(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return "pasteAsPlainText";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "selectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return "delete";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return "emoji";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return "inspectElement";
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return "spellingGuess";
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return "spellingNoGuesses";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return "ignoreSpelling";
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return "learnSpelling";
    default: return "action" + std::to_string(static_cast<int>(action));
  }
}

std::string header_value(SoupMessageHeaders* headers, const char* name) {
  if (!headers) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value ? value : "";
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& extra_headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Headers given to the response stand for all of them: the media type goes
  // in too, or the page's fetch sees none and reads raw bytes as text.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page's timers keep their rates while the window is hidden in the tray
// or minimised, and its animations go on: WebKit's throttling of hidden
// pages is turned off.
void keep_running_while_hidden(WebKitSettings* settings) {
  constexpr std::string_view kOff[] = {"HiddenPageDOMTimerThrottling", "HiddenPageDOMTimerThrottlingAutoIncreases",
                                       "HiddenPageCSSAnimationSuspension"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (std::string_view id : kOff)
      if (id == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// A button label shown as written: GTK reads "_" as a mnemonic marker.
std::string literal_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

struct GtkShell::Impl {
  MainLoop& loop;
  PageFiles page;
  WindowConfig config;
  GtkShellHooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_loaded = false;
  bool ending = false;  // `before_end` was asked
  std::vector<std::string> pending_scripts;  // events emitted before the page loaded

  // The primary press the web view received last, while it is held: where
  // `start_dragging` moves the window from.
  struct Press {
    guint button;
    gint root_x, root_y;
    guint32 time;
  };
  std::optional<Press> held;
  // Presses on the border band resize the window (no frame, resizable).
  bool border_resize = false;
  // The resize pointers, made when first shown, and the page's own pointer
  // that one of them covers.
  std::array<GdkCursor*, 8> edge_cursors{};
  GdkCursor* covered_cursor = nullptr;
  // The size and maximised state last reported through `on_resized`.
  std::optional<std::tuple<int, int, bool>> reported;

  Impl(MainLoop& l, PageFiles p, WindowConfig c, GtkShellHooks h)
      : loop(l), page(std::move(p)), config(std::move(c)), hooks(std::move(h)) {}
  ~Impl() {
    for (GdkCursor* cursor : edge_cursors)
      if (cursor) g_object_unref(cursor);
    if (covered_cursor) g_object_unref(covered_cursor);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  GdkWindowState window_state() const {
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  }

  // The border edge under a point of an event window inside the window, or
  // nothing (a maximised or full-screen window has no border to pull).
  std::optional<ResizeEdge> edge_under(GdkWindow* event_window, double x, double y) const {
    if (!border_resize || !window) return std::nullopt;
    if (window_state() & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return std::nullopt;
    GdkWindow* top = gtk_widget_get_window(window);
    GdkWindow* w = event_window;
    // Event windows nest inside the toplevel: their offsets add up, with no
    // round trip to the server on every motion.
    for (; w && w != top; w = gdk_window_get_parent(w)) gdk_window_coords_to_parent(w, x, y, &x, &y);
    if (!w) return std::nullopt;
    return resize_edge_at(x, y, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->type != GDK_BUTTON_PRESS) return FALSE;  // the double-click that follows a press
    self->held.reset();
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (auto edge = self->edge_under(event->window, event->x, event->y)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(self->window), gdk_edge(*edge), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;  // the page never sees a press that resizes
    }
    self->held = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
    return FALSE;
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->held && self->held->button == event->button) self->held.reset();
    return FALSE;
  }

  // The resize pointer over the band; the page's pointer back elsewhere.
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->tooltip_held_at &&
        *self->tooltip_held_at != std::make_pair(static_cast<gint>(event->x_root), static_cast<gint>(event->y_root)))
      self->tooltip_held_at.reset();
    constexpr auto kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
    auto edge = (event->state & kButtons) ? std::nullopt : self->edge_under(event->window, event->x, event->y);
    self->show_edge_cursor(gtk_widget_get_window(widget), edge);
    return FALSE;
  }

  bool is_edge_cursor(GdkCursor* cursor) const {
    if (!cursor) return false;
    for (GdkCursor* own : edge_cursors)
      if (own == cursor) return true;
    return false;
  }

  void show_edge_cursor(GdkWindow* target, std::optional<ResizeEdge> edge) {
    if (!target) return;
    GdkCursor* current = gdk_window_get_cursor(target);
    if (!edge) {
      if (!is_edge_cursor(current)) return;
      gdk_window_set_cursor(target, covered_cursor);
      if (covered_cursor) g_object_unref(covered_cursor);
      covered_cursor = nullptr;
      return;
    }
    GdkCursor*& wanted = edge_cursors[static_cast<std::size_t>(*edge)];
    if (!wanted) wanted = gdk_cursor_new_from_name(gdk_window_get_display(target), resize_cursor_name(*edge));
    if (!wanted || current == wanted) return;
    // The page may have changed its pointer meanwhile: the latest one is
    // what comes back.
    if (!is_edge_cursor(current)) {
      if (covered_cursor) g_object_unref(covered_cursor);
      covered_cursor = current ? GDK_CURSOR(g_object_ref(current)) : nullptr;
    }
    gdk_window_set_cursor(target, wanted);
  }

  // The last place seen, kept for the next start.
  std::optional<WindowGeometry> place;

  void note_place() {
    if (!window || !gtk_widget_get_realized(window)) return;
    const GdkWindowState state = window_state();
    WindowGeometry now = place.value_or(WindowGeometry{});
    now.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    // A maximised or full-screen window keeps the place it comes back to.
    if (!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) || !place) {
      gtk_window_get_position(GTK_WINDOW(window), &now.x, &now.y);
      gtk_window_get_size(GTK_WINDOW(window), &now.width, &now.height);
    }
    place = now;
  }

  void report(int width, int height, bool maximized) {
    const auto now = std::make_tuple(width, height, maximized);
    if (reported == now) return;
    reported = now;
    if (hooks.on_resized) hooks.on_resized(maximized);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->note_place();
    self->report(event->width, event->height, self->window_state() & GDK_WINDOW_STATE_MAXIMIZED);
    return FALSE;
  }

  // The web view's tooltip text is what the page said under the pointer at
  // its last look, which may come just before the page answers a new window
  // state (the maximise button's "Agrandir" is "Niveau inférieur" once the
  // window is maximised). From a maximise, a restore or a full screen on, no
  // tooltip shows until the pointer moves: the one shown is hidden at once,
  // and one the web view asks for meanwhile is refused.
  std::optional<std::pair<gint, gint>> tooltip_held_at;  // the pointer's place on the screen then

  void hold_tooltip() {
    if (!view) return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    tooltip_held_at = std::make_pair(x, y);
    // GTK's own trigger waits for an idle; this one asks at once.
    gtk_tooltip_trigger_tooltip_query(display);
  }

  static gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->tooltip_held_at) return FALSE;  // the web view answers
    g_signal_stop_emission_by_name(widget, "query-tooltip");
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!(event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return FALSE;
    self->hold_tooltip();
    self->note_place();
    if (self->place) self->place->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    self->report(width, height, event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
    return FALSE;
  }

  static void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    auto field = [message](const char* name) {
      std::string out;
      JSCValue* value = jsc_value_object_get_property(message, name);
      if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        out = text;
        g_free(text);
      }
      g_object_unref(value);
      return out;
    };
    const std::string line = page_console_line(field("level"), field("text"));
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto file = self->page(path);
    if (!file) {
      write_log_line(kAppLogPrefix, {"fichier de la page introuvable : ", outside(path)});
      finish(request, 404, "text/plain", "", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (file->content_security_policy) headers.emplace_back("Content-Security-Policy", *file->content_security_policy);
    finish(request, 200, file->mime, file->body, headers);
  }

  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", kPageOrigin},
        {"Access-Control-Allow-Headers", "*"},
        {"Access-Control-Allow-Methods", "POST"},
        {"Access-Control-Expose-Headers", "*"}};
    if (method && std::string_view(method) == "OPTIONS") {
      finish(request, 204, "text/plain", "", cors);
      return;
    }
    // Only the application's own origin reaches the commands: embeds and
    // other documents never do.
    if (!window_origin_may_call(header_value(headers, "Origin")) || !method || std::string_view(method) != "POST") {
      finish(request, 403, "text/plain", "", cors);
      return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string_view segment(path);
    if (!segment.empty() && segment.front() == '/') segment.remove_prefix(1);
    auto command = percent_decode(segment);
    if (!command) {
      finish(request, 400, "text/plain", "", cors);
      return;
    }
    IpcRequest call;
    call.command = std::move(*command);
    call.content_type = header_value(headers, "Content-Type");
    call.body = read_body(request);
    if (headers) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string lower(name);
        for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
        call.headers.emplace_back(std::move(lower), value);
      }
    }
    g_object_ref(request);
    MainLoop* loop = &self->loop;
    self->hooks.ipc(std::move(call), [request, loop, cors](IpcResponse response) {
      loop->post([request, cors, response = std::move(response)]() mutable {
        cors.insert(cors.end(), response.headers.begin(), response.headers.end());
        finish(request, response.status, response.content_type, response.body, cors);
        g_object_unref(request);
      });
    });
  }

  // The request arrives on the main thread; the handler answers from the
  // blocking pool and the answer is written back on the main thread.
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->hooks.asset) {
      finish(request, 404, "application/octet-stream", "", {{"access-control-allow-origin", "*"}});
      return;
    }
    // A cross-origin read with a range may be asked first; only reads are served.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
      finish(request, 204, "text/plain", "",
             {{"access-control-allow-origin", "*"}, {"access-control-allow-methods", "GET, HEAD"},
              {"access-control-allow-headers", "range"}});
      return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto range = usable_range_header(headers ? soup_message_headers_get_one(headers, "Range") : nullptr);
    g_object_ref(request);
    MainLoop* loop = &self->loop;
    self->hooks.asset(std::move(path), std::move(range), [request, loop](AssetResponse response) {
      loop->post([request, response = std::move(response)] {
        std::string type;
        std::vector<std::pair<std::string, std::string>> rest;
        for (const auto& [name, value] : response.headers) {
          if (name == "content-type")
            type = value;
          else
            rest.emplace_back(name, value);
        }
        finish(request, response.status, type.empty() ? "application/octet-stream" : type,
               std::string(response.body.begin(), response.body.end()), rest);
        g_object_unref(request);
      });
    });
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->hooks.on_close_requested && self->hooks.on_close_requested()) return TRUE;
    // The window stays until the page has sent what its fields hold.
    self->close_after_page();
    return TRUE;
  }

  void close_after_page() {
    before_end([this] {
      if (window) gtk_widget_destroy(window);
    });
  }

  // The page's answer and the bound both hold it; the first to come calls
  // `then`, the last frees it.
  struct EndWait {
    MainLoop& loop;
    std::function<void()> then;
    int holders = 2;
    void finish() {
      if (then) loop.post(std::exchange(then, nullptr));
      if (--holders == 0) delete this;
    }
  };
  static constexpr guint kEndBoundMs = 1500;

  void before_end(std::function<void()> then) {
    if (ending) return;
    ending = true;
    if (!view || !page_loaded) {
      loop.post(std::move(then));
      return;
    }
    auto* wait = new EndWait{loop, std::move(then)};
    g_timeout_add(
        kEndBoundMs,
        [](gpointer data) -> gboolean {
          auto* wait = static_cast<EndWait*>(data);
          if (wait->then)
            write_log_line(kAppLogPrefix, {"la page n'a pas fini d'envoyer ses champs à temps, fin quand même"});
          wait->finish();
          return G_SOURCE_REMOVE;
        },
        wait);
    // A page that fails or has no hook is answered like one that is done.
    webkit_web_view_call_async_javascript_function(
        view, "if (window.__OMBREL_ENDING__) await window.__OMBREL_ENDING__(); return true;", -1, nullptr, nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          if (JSCValue* value =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
            g_object_unref(value);
          if (error) g_error_free(error);
          static_cast<EndWait*>(data)->finish();
        },
        wait);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->view = nullptr;
    if (self->hooks.on_closed) self->hooks.on_closed();
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (!self->page_loaded) load_spell_checker_when_idle(webkit_web_view_get_context(view));
    self->page_loaded = true;
    auto scripts = std::move(self->pending_scripts);
    for (auto& script : scripts) self->run_script(script);
  }

  // WebKit starts the spell checker (it loads every provider module) in
  // this process at the first word it checks, the page waiting on that
  // check: the first key typed into a page after the start held for it.
  // Asking which languages it checks starts it, once the page is up and the
  // loop idle.
  static void load_spell_checker_when_idle(WebKitWebContext* context) {
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
          webkit_web_context_get_spell_checking_languages(static_cast<WebKitWebContext*>(data));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(context), g_object_unref);
  }

  // Links the user follows to other addresses open in the system's browser;
  // the page's own loads (its origin, embeds in frames) go on. Documents of
  // other origins never reach the commands (see on_ipc_request).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool own = uri == kPageOrigin || uri.rfind(std::string(kPageOrigin) + "/", 0) == 0;
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || !clicked)) return FALSE;
    if (!own && self->hooks.opener) self->hooks.opener->open(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  void apply_zoom(ZoomStep step) {
    if (view) webkit_web_view_set_zoom_level(view, zoom_level_after(webkit_web_view_get_zoom_level(view), step));
  }

  // Zoom keys the page left alone: the board's own Ctrl+= and Ctrl+0 zoom
  // the board only.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto state = event->state;
    auto step = zoom_step_for_key(event->keyval, state & GDK_CONTROL_MASK, state & GDK_SHIFT_MASK,
                                  state & GDK_MOD1_MASK, state & (GDK_SUPER_MASK | GDK_META_MASK));
    if (!step) return FALSE;
    self->apply_zoom(*step);
    return TRUE;
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    double delta_y = 0;
    if (event->direction == GDK_SCROLL_UP) delta_y = -1;
    else if (event->direction == GDK_SCROLL_DOWN) delta_y = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH) delta_y = event->delta_y;
    const auto state = event->state;
    auto step = zoom_step_for_wheel(delta_y, state & GDK_CONTROL_MASK, state & GDK_MOD1_MASK,
                                    state & (GDK_SUPER_MASK | GDK_META_MASK));
    if (!step) return FALSE;
    self->apply_zoom(*step);
    return TRUE;
  }

  static void on_custom_entry(GSimpleAction*, GVariant*, gpointer data) {
    auto* entry = static_cast<std::pair<Impl*, std::string>*>(data);
    if (entry->first->hooks.on_spellcheck_entry) entry->first->hooks.on_spellcheck_entry(entry->second);
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!menu || !hit) return FALSE;
    bool editable = webkit_hit_test_result_context_is_editable(hit);
    std::vector<MenuEntry> entries;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      MenuEntry entry;
      entry.name = action_name(webkit_context_menu_item_get_stock_action(item));
      entry.is_command = !webkit_context_menu_item_is_separator(item) && !webkit_context_menu_item_get_submenu(item);
      entries.push_back(std::move(entry));
    }
    auto plan = plan_spellcheck_menu(editable, entries);
    if (!plan.add_switch) return FALSE;
    bool enabled = self->hooks.spellcheck_enabled ? self->hooks.spellcheck_enabled() : true;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, self->custom_item(spellcheck_switch_label(enabled), kToggleEntry));
    if (plan.add_word_at)
      webkit_context_menu_insert(menu, self->custom_item(kAddWordLabel, kAddWordEntry),
                                 static_cast<gint>(*plan.add_word_at));
    return FALSE;  // WebKit shows the menu itself
  }

  WebKitContextMenuItem* custom_item(std::string_view label, std::string_view id) {
    GSimpleAction* action = g_simple_action_new(std::string(id).c_str(), nullptr);
    auto* entry = new std::pair<Impl*, std::string>(this, std::string(id));
    g_signal_connect_data(action, "activate", G_CALLBACK(on_custom_entry), entry,
                          [](gpointer p, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(p); },
                          GConnectFlags(0));
    auto* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), std::string(label).c_str(), nullptr);
    g_object_unref(action);
    return item;
  }

  void run_script(const std::string& script) {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

GtkShell::GtkShell(MainLoop& loop, PageFiles page, WindowConfig config, GtkShellHooks hooks)
    : impl_(std::make_unique<Impl>(loop, std::move(page), std::move(config), std::move(hooks))) {}

GtkShell::~GtkShell() {
  if (impl_->window) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
}

void GtkShell::build() {
  Impl* impl = impl_.get();
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kPageScheme, &Impl::on_page_request, impl, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, &Impl::on_ipc_request, impl, nullptr);
  const std::string asset_scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, asset_scheme.c_str(), &Impl::on_asset_request, impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  // The page reads assets across origins (images drawn on canvases, fetches).
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl->window), impl->config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl->window), impl->config.width, impl->config.height);
  if (impl->config.placement) place_on_screen(GTK_WINDOW(impl->window), *impl->config.placement);
  gtk_window_set_decorated(GTK_WINDOW(impl->window), impl->config.decorations);
  gtk_window_set_resizable(GTK_WINDOW(impl->window), impl->config.resizable);
  impl->border_resize = !impl->config.decorations && impl->config.resizable;
  int side = impl->config.icon_size;
  if (side > 0 && impl->config.icon_rgba.size() == static_cast<std::size_t>(side * side * 4)) {
    // An icon that cannot be made is skipped: the window keeps the default.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(impl->config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side,
                                               side * 4, nullptr, nullptr);
    if (icon) {
      gtk_window_set_icon(GTK_WINDOW(impl->window), icon);
      g_object_unref(icon);
    }
  }
  // The page's console lines reach stderr as the program's own log lines
  // (the web view's writer would print them bare on stdout).
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kPageConsoleHandler).c_str(),
                   G_CALLBACK(&Impl::on_console_message), impl);
  webkit_user_content_manager_register_script_message_handler(content, kPageConsoleHandler);
  WebKitUserScript* console_script =
      webkit_user_script_new(kPageConsoleScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, console_script);
  webkit_user_script_unref(console_script);
  if (!impl->config.probe_script.empty()) {
    WebKitUserScript* probe =
        webkit_user_script_new(impl->config.probe_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
  }
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  keep_running_while_hidden(settings);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));

  g_signal_connect(impl->window, "delete-event", G_CALLBACK(&Impl::on_delete), impl);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(&Impl::on_destroy), impl);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), impl);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl);
  g_signal_connect(impl->view, "context-menu", G_CALLBACK(&Impl::on_context_menu), impl);
  // Both after the web view's own handlers, which take every key and wheel
  // event to the page and give back only those the page left alone: a zoom
  // the board takes for itself does not zoom the whole window as well.
  g_signal_connect_after(impl->window, "key-press-event", G_CALLBACK(&Impl::on_key_press), impl);
  g_signal_connect_after(impl->view, "scroll-event", G_CALLBACK(&Impl::on_scroll), impl);
  // Before the web view's own handlers, which run last.
  g_signal_connect(impl->view, "button-press-event", G_CALLBACK(&Impl::on_button_press), impl);
  g_signal_connect(impl->view, "button-release-event", G_CALLBACK(&Impl::on_button_release), impl);
  g_signal_connect(impl->view, "motion-notify-event", G_CALLBACK(&Impl::on_motion), impl);
  g_signal_connect(impl->view, "query-tooltip", G_CALLBACK(&Impl::on_query_tooltip), impl);
  g_signal_connect(impl->window, "configure-event", G_CALLBACK(&Impl::on_configure), impl);
  g_signal_connect(impl->window, "window-state-event", G_CALLBACK(&Impl::on_window_state), impl);

  // The entry document is the origin's root: the page's router knows "/",
  // not "/index.html".
  std::string path = impl->config.start_path == "index.html" ? "" : impl->config.start_path;
  std::string start = std::string(kPageOrigin) + "/" + path;
  webkit_web_view_load_uri(impl->view, start.c_str());
  gtk_widget_show_all(impl->window);
}

void GtkShell::show() {
  if (impl_->window) gtk_widget_show(impl_->window);
}
void GtkShell::unminimize() {
  if (impl_->window) gtk_window_deiconify(GTK_WINDOW(impl_->window));
}
void GtkShell::focus() {
  if (impl_->window) gtk_window_present(GTK_WINDOW(impl_->window));
}
std::optional<WindowGeometry> GtkShell::geometry() const { return impl_->place; }

void GtkShell::hide() {
  if (impl_->window) gtk_widget_hide(impl_->window);
}

void GtkShell::minimize() {
  if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

void GtkShell::toggle_maximize() {
  if (!impl_->window) return;
  if (gtk_window_is_maximized(GTK_WINDOW(impl_->window)))
    gtk_window_unmaximize(GTK_WINDOW(impl_->window));
  else
    gtk_window_maximize(GTK_WINDOW(impl_->window));
}

bool GtkShell::is_maximized() { return impl_->window && gtk_window_is_maximized(GTK_WINDOW(impl_->window)); }

void GtkShell::start_dragging() {
  // A press already released (a click on the bar) moves nothing: a move
  // begun without a held button would stick the window to the pointer.
  if (!impl_->window || !impl_->held) return;
  const Impl::Press press = *impl_->held;
  impl_->held.reset();  // the window manager takes the pointer: no release comes
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), static_cast<gint>(press.button), press.root_x, press.root_y,
                             press.time);
}

void GtkShell::set_fullscreen(bool fullscreen) {
  if (!impl_->window) return;
  if (fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(impl_->window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(impl_->window));
}

bool GtkShell::is_fullscreen() { return impl_->window && (impl_->window_state() & GDK_WINDOW_STATE_FULLSCREEN); }

void GtkShell::close() {
  // "destroy" follows, and with it `on_closed`.
  impl_->close_after_page();
}

void GtkShell::before_end(std::function<void()> then) { impl_->before_end(std::move(then)); }

void GtkShell::reset_cursor() {
  if (!impl_->window) return;
  if (GdkWindow* window = gtk_widget_get_window(impl_->window)) gdk_window_set_cursor(window, nullptr);
  if (impl_->view) {
    if (GdkWindow* view = gtk_widget_get_window(GTK_WIDGET(impl_->view))) gdk_window_set_cursor(view, nullptr);
  }
}

void GtkShell::emit(std::string_view event, std::string_view payload_json) {
  // Event names are JSON-quoted by the caller's rules: plain ASCII words.
  std::string script = "window.__OMBREL_EVENT__ && window.__OMBREL_EVENT__(\"" + std::string(event) + "\", " +
                       std::string(payload_json) + ")";
  Impl* impl = impl_.get();
  impl->loop.post([impl, script = std::move(script)] {
    if (!impl->page_loaded) {
      impl->pending_scripts.push_back(script);
      return;
    }
    impl->run_script(script);
  });
}

namespace {

// Adds the request's filter, runs the dialog, and answers the chosen path
// (none when cancelled); the dialog is destroyed either way.
std::optional<std::filesystem::path> run_file_chooser(GtkWidget* dialog, const std::string& filter_name,
                                                      const std::vector<std::string>& filter_patterns) {
  if (!filter_patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_name.c_str());
    for (const auto& pattern : filter_patterns)
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(pattern).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> GtkShell::save(const SaveDialogRequest& request) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), GTK_WINDOW(impl_->window),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Annuler", GTK_RESPONSE_CANCEL,
                                                  "_Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.suggested_name.c_str());
  return run_file_chooser(dialog, request.filter_name, request.filter_patterns);
}

std::optional<std::filesystem::path> GtkShell::open(const OpenDialogRequest& request) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), GTK_WINDOW(impl_->window),
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Annuler", GTK_RESPONSE_CANCEL,
                                                  "_Ouvrir", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  return run_file_chooser(dialog, request.filter_name, request.filter_patterns);
}

bool GtkShell::ask(const MessageDialogRequest& request) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (request.kind == MessageKind::Warning) type = GTK_MESSAGE_WARNING;
  if (request.kind == MessageKind::Error) type = GTK_MESSAGE_ERROR;
  // The title is the bold first line, the message under it; the texts are
  // passed as arguments of "%s", never as formats or markup.
  const bool titled = !request.title.empty();
  const std::string& first_line = titled ? request.title : request.message;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(impl_->window),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", first_line.c_str());
  if (titled && !request.message.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), (titled ? request.title : impl_->config.title).c_str());
  const bool has_cancel = !request.cancel_label.empty();
  if (has_cancel)
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(request.cancel_label).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(request.ok_label).c_str(), GTK_RESPONSE_OK);
  // These dialogs confirm deletions: Enter alone never confirms one.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), has_cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return ok;
}

std::optional<std::string> GtkShell::read_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

void GtkShell::write_text(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
}

void GtkShell::write_html(std::string_view html, std::string_view alt_text) { gtk_clipboard_write_html(html, alt_text); }

bool GtkShell::write_image(std::span<const std::uint8_t> png) { return gtk_clipboard_write_png(png); }

std::optional<ClipboardImage> GtkShell::read_image() { return gtk_clipboard_read_image(); }

}  // namespace ombrel::app::platform
