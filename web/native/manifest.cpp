/*
 * Holds the program's fixed settings as constant tables and answers questions over them: which
 * window has a label, whether a command or an address is permitted, and which policy header a
 * document gets. kManifest ties the tables together with views and spans, not copies, so the
 * arrays behind it must keep static storage. The two permission checks read their tables directly,
 * while the window lookup and the header go through kManifest. The header also asks the page file
 * table for the document's inline script hashes.
 */
#include "web/native/manifest.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "web/native/page_files.hpp"

// Build settings (web/CMakeLists.txt).
#if !defined(OMBREL_PRODUCT_SITE) || !defined(OMBREL_UPDATE_ENDPOINT) || !defined(OMBREL_UPDATER_PUBKEY) || \
    !defined(OMBREL_APP_IDENTIFIER)
#error "the manifest's build settings are missing"
#endif

namespace ombrel::web {
namespace {

using sv = std::string_view;

// The manifest test pins five entries, so adding or dropping an icon means changing that number
// too.
constexpr sv kIconFiles[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                             "icons/icon.ico"};

// The outer braces open the array, the inner ones its single entry. Designated initialisers must
// follow the field order of WindowEntry, and a field left out would silently become false, zero or
// an empty view, so a new setting needs its value written here.
constexpr WindowEntry kWindows[] = {{
    .label = "main",
    .url = "index.html",
    .title = "Ombrel",
    .width = 1360,
    .height = 840,
    .create_at_start = false,
    .drag_drop_handled_by_shell = false,
    .zoom_hotkeys = true,
    .background_throttling = "disabled",
    .additional_browser_args =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-background-timer-throttling",
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .focused = true,
    .focusable = true,
    .visible = true,
    // No frame: the page draws its own title bar and window buttons
    // (the shell keeps the window resizable from its edges).
    .decorations = false,
    .shadow = true,
    .fullscreen = false,
    .maximized = false,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .content_protected = false,
    .skip_taskbar = false,
    .incognito = false,
    .browser_extensions = false,
    .use_https_scheme = false,
    .javascript_disabled = false,
    .link_previews = true,
    .center = false,
}};

// The single quotes belong to the value: policy keywords are quoted, while hosts and schemes are
// not. Without them a browser would read self as a host name.
constexpr sv kSelf = "'self'";
constexpr sv kSite = OMBREL_PRODUCT_SITE;
// The trailing colon makes this a scheme source, while kAssetHost is an origin. Each list below
// that names one names the other as well.
constexpr sv kAssetScheme = "ombrel-asset:";
constexpr sv kAssetHost = "http://ombrel-asset.localhost";

constexpr sv kBaseUri[] = {kSelf, kSite};
constexpr sv kConnect[] = {kSelf, "ipc:", "http://ipc.localhost", "ws:", "wss:", kAssetScheme, kAssetHost};
// Browsers fall back to default-src for fetch kinds that have no directive of their own. base-uri
// and form-action have no such fallback, which is why they need their own rows in kCsp.
constexpr sv kDefault[] = {kSelf};
constexpr sv kFont[] = {kSelf, "data:", kSite};
// The keyword 'none' has effect only as the sole source of a directive, so replace it rather than
// append to it.
constexpr sv kNone[] = {"'none'"};
constexpr sv kFrame[] = {"https:", "http:", kAssetScheme, kAssetHost};
// Shared by img-src and media-src: a change here alters both.
constexpr sv kImgMedia[] = {kSelf, "data:", "blob:", "https:", kAssetScheme, kAssetHost};
// There is no 'unsafe-inline' here, so an inline script runs only if content_security_policy adds
// its hash or a matching nonce.
constexpr sv kScript[] = {kSelf, kSite};
constexpr sv kStyle[] = {kSelf, "'unsafe-inline'", kSite};
constexpr sv kWorker[] = {kSelf, "blob:"};

// Rows appear in the header in this order, and the header test compares the complete text, so
// moving a row or a source breaks it. Each row only refers to its source array above.
constexpr CspDirective kCsp[] = {
    {"base-uri", kBaseUri},   {"connect-src", kConnect}, {"default-src", kDefault}, {"font-src", kFont},
    {"form-action", kNone},   {"frame-src", kFrame},     {"img-src", kImgMedia},    {"media-src", kImgMedia},
    {"object-src", kNone},    {"script-src", kScript},   {"style-src", kStyle},     {"worker-src", kWorker},
};

// The 127 service commands granted to the window "main", sorted so that
// lookups can bisect. Anything else under "plugin:" is refused.
constexpr auto kGranted = [] {
  // The size must change together with the list. One initialiser too many fails to compile, but a
  // shortfall is filled with empty views, which sort to the front.
  std::array<sv, 127> granted = {
      "plugin:app|bundle_type", "plugin:app|identifier",
      "plugin:app|name", "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|shell_version",
      "plugin:app|version",
      "plugin:autostart|disable", "plugin:autostart|enable", "plugin:autostart|is_enabled",
      "plugin:clipboard-manager|read_image", "plugin:clipboard-manager|read_text",
      "plugin:clipboard-manager|write_html", "plugin:clipboard-manager|write_image",
      "plugin:clipboard-manager|write_text",
      "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
      "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
      "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
      "plugin:image|size",
      "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
      "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
      "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
      "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
      "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
      "plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|check_permissions",
      "plugin:notification|create_channel", "plugin:notification|delete_channel",
      "plugin:notification|get_active", "plugin:notification|get_pending",
      "plugin:notification|is_permission_granted", "plugin:notification|list_channels",
      "plugin:notification|notify", "plugin:notification|permission_state",
      "plugin:notification|register_action_types", "plugin:notification|register_listener",
      "plugin:notification|remove_active", "plugin:notification|request_permission",
      "plugin:notification|show",
      "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
      "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
      "plugin:process|restart",
      "plugin:resources|close",
      "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
      "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip",
      "plugin:tray|set_visible",
      "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
      "plugin:updater|install",
      "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
      "plugin:webview|webview_position", "plugin:webview|webview_size",
      "plugin:window|available_monitors", "plugin:window|close", "plugin:window|current_monitor",
      "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
      "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
      "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
      "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
      "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
      "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|minimize",
      "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
      "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|set_fullscreen",
      "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title",
      "plugin:window|toggle_maximize",
  };
  // The sort runs at compile time, so the list above may be grouped by service, but binary_search
  // in page_may_call depends on this step.
  std::sort(granted.begin(), granted.end());
  return granted;
}();

// opener_may_open cuts the last character off each entry, so an entry must end in "*". Keeping
// "://" in the web patterns stops "http" from matching a longer scheme name.
constexpr sv kOpenerAllowed[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// page_may_call and opener_may_open do not read the fields here. Pointing a field at another table
// would change what the manifest reports, but not what is permitted.
const Manifest kManifest{
    .identity = {.product_name = "ombrel", .version = "0.6.0", .identifier = OMBREL_APP_IDENTIFIER,
                 .icon_files = kIconFiles},
    .windows = kWindows,
    .csp = kCsp,
    .updater = {.endpoint = OMBREL_UPDATE_ENDPOINT, .pubkey = OMBREL_UPDATER_PUBKEY, .install_mode = "passive"},
    .product_site = kSite,
    .granted_service_commands = kGranted,
    .opener_allowed_urls = kOpenerAllowed,
};

bool starts_with_ignoring_case(sv text, sv prefix) {
  // The length test must come first: this form of std::equal reads prefix.size() characters from
  // text without checking where text ends.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values, which a plain char can hold for
           // non-ASCII bytes, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

// The object lasts as long as the program, so references, spans and entry pointers taken from it
// stay valid.
const Manifest& manifest() { return kManifest; }

// Labels are compared exactly, including case. The result points into the static table, so the
// caller does not own it.
const WindowEntry* window_entry(std::string_view label) {
  for (const WindowEntry& entry : kManifest.windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

// For example, "plugin:window|minimize" is found in the table, while "plugin:window|maximize" and
// the bare "plugin:" are not and are refused.
bool page_may_call(std::string_view command) {
  // A true answer here says nothing about whether such an application command exists.
  if (!command.starts_with("plugin:")) return true;
  return std::binary_search(kGranted.begin(), kGranted.end(), command);
}

bool opener_may_open(std::string_view url) {
  for (sv pattern : kOpenerAllowed) {
    // Every pattern is a scheme prefix followed by "*".
    if (starts_with_ignoring_case(url, pattern.substr(0, pattern.size() - 1))) return true;
  }
  return false;
}

// document_path must be the stored path, such as "/index.html", because the hash lookup compares
// it exactly. Passing the request path "/" would add no hashes, and the document's inline script
// would be blocked.
std::string content_security_policy(std::string_view document_path,
                                    std::span<const std::string_view> extra_script_sources) {
  std::string header;
  for (const CspDirective& directive : kManifest.csp) {
    // Written before each directive but the first, so the header has no leading or trailing
    // separator.
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (sv source : directive.sources) (header += ' ') += source;
    // Matches the row name in kCsp: if that row were renamed, hashes and nonces would be dropped
    // without an error.
    if (directive.name == "script-src") {
      for (sv source : inline_script_hashes(document_path)) (header += ' ') += source;
      // Sources are appended as given, so a nonce must arrive already quoted, as in 'nonce-abc'.
      // The text is copied, so the caller's views need to last only for this call.
      for (sv source : extra_script_sources) (header += ' ') += source;
    }
  }
  return header;
}

}  // namespace ombrel::web
