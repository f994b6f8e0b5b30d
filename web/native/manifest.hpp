#pragma once
// The application manifest: the constant description of the program that the
// desktop shell reads at start — identity, the one window "main", the page's
// content-security policy, the self-updater's settings and the service
// commands the page may call. Nothing is read from disk or the environment;
// the values that differ between builds (product site, update endpoint and
// key, identifier) are fixed when the program is compiled (CMake cache
// variables OMBREL_PRODUCT_SITE, OMBREL_UPDATE_ENDPOINT, OMBREL_UPDATER_PUBKEY,
// OMBREL_APP_IDENTIFIER). All of it is immutable: any thread may read it.

#include <span>
#include <string>
#include <string_view>

namespace ombrel::web {

struct Identity {
  std::string_view product_name;  // "ombrel"
  std::string_view version;       // "0.6.0": compared with the release manifest
  std::string_view identifier;    // reverse-domain; names the app data directory
  std::span<const std::string_view> icon_files;
};

// Every setting of the window entry; "not set" settings are absent.
struct WindowEntry {
  std::string_view label;  // "main"
  std::string_view url;    // "index.html", a stored page file
  std::string_view title;  // "Ombrel"
  int width;               // logical pixels
  int height;
  bool create_at_start;    // false: the setup step builds it
  bool drag_drop_handled_by_shell;  // false: drops reach the page
  bool zoom_hotkeys;       // true
  std::string_view background_throttling;  // "disabled"
  std::string_view additional_browser_args;
  bool resizable, maximizable, minimizable, closable;
  bool focused, focusable, visible, decorations, shadow;
  bool fullscreen, maximized, transparent;
  bool always_on_top, always_on_bottom, visible_on_all_workspaces;
  bool content_protected, skip_taskbar;
  bool incognito, browser_extensions, use_https_scheme, javascript_disabled;
  bool link_previews;
  bool center;
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

struct UpdaterSettings {
  std::string_view endpoint;      // https, path "/updates/latest.json"
  std::string_view pubkey;        // base64 of a minisign public-key file
  std::string_view install_mode;  // "passive"
};

struct Manifest {
  Identity identity;
  std::span<const WindowEntry> windows;
  std::span<const CspDirective> csp;  // sorted by directive name
  UpdaterSettings updater;
  std::string_view product_site;  // https origin of the maker's site
  // Granted service commands, "plugin:<service>|<command>", sorted.
  std::span<const std::string_view> granted_service_commands;
  // Address patterns the opener service may open ("mailto:*", ...).
  std::span<const std::string_view> opener_allowed_urls;
};

const Manifest& manifest();

// The window entry with that label, or null.
const WindowEntry* window_entry(std::string_view label);

// Whether the page may call a command: application commands (no "plugin:"
// prefix) always; service commands only when granted to the window "main".
bool page_may_call(std::string_view command);

// Whether the opener service may open an address (scheme compared without case).
bool opener_may_open(std::string_view url);

// The Content-Security-Policy header for a served HTML document: the
// manifest's policy, with script-src extended by the document's inline
// script hashes and by `extra_script_sources` (the shell's own nonces).
std::string content_security_policy(std::string_view document_path,
                                    std::span<const std::string_view> extra_script_sources = {});

}  // namespace ombrel::web
