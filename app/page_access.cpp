/*
 * Serves a small built-in page and decides by name which commands it may call. The document loads
 * the script, which asks for the preferences over the bridge and writes the answer, or the error,
 * into the document's elements.
 */
#include "app/page_access.hpp"



namespace ombrel::app {

namespace {

// A stand-in page until the packaged page is linked in: it calls one real
// command through the bridge and shows the answer.
constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Ombrel</title>
<script src="/boot.js" defer></script>
<style>body{font:16px sans-serif;margin:2em}pre{background:#eef;padding:1em}</style></head>
<body><h1>Ombrel</h1><p id="status">chargement…</p><pre id="result"></pre></body></html>
)";

// The page's own protocol picks the transport: under ombrel: calls go to the ipc scheme, elsewhere
// to /ipc/ on the serving host, where events also have to be fetched through an EventSource. The
// script tag's defer matters, since the callbacks look up elements by id.
constexpr std::string_view kBoot = R"(
const BASE = location.protocol === 'ombrel:' ? 'ipc://localhost/' : '/ipc/';
async function invoke(command, args) {
  const response = await fetch(BASE + encodeURIComponent(command), {
    method: 'POST', headers: {'content-type': 'application/json'}, body: JSON.stringify(args ?? {})});
  const value = await response.json();
  if (!response.ok) throw value;
  return value;
}
window.__OMBREL_EVENT__ = (name, payload) => { document.getElementById('status').dataset.lastEvent = name; };
if (location.protocol !== 'ombrel:') {
  new EventSource('/events').onmessage = (m) => { const e = JSON.parse(m.data); window.__OMBREL_EVENT__(e.event, e.payload); };
}
invoke('get_preferences').then((prefs) => {
  document.getElementById('result').textContent = JSON.stringify(prefs, null, 2);
  document.getElementById('status').textContent = 'préférences lues : thème ' + prefs.theme;
  document.body.dataset.ready = 'yes';
  console.log('ombrel-page get_preferences ' + JSON.stringify(prefs));
}, (error) => {
  document.getElementById('status').textContent = 'erreur : ' + error;
  document.body.dataset.ready = 'error';
});
)";

// The style element in the document needs 'unsafe-inline'; scripts fall under default-src, so they
// must come from a file such as /boot.js.
constexpr std::string_view kPolicy = "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'";

}  // namespace

// The prefix alone decides: get_preferences passes, and a name starting with "plugin:" is refused.
bool page_may_call(std::string_view command) { return !command.starts_with("plugin:"); }

platform::PageFiles page_files() {
  return [](std::string_view path) -> std::optional<platform::ServedFile> {
    if (path == "/boot.js") return platform::ServedFile{"text/javascript", std::string(kBoot), std::nullopt};
    // Any path other than /boot.js gets the document, so the lookup never comes back empty.
    return platform::ServedFile{"text/html; charset=utf-8", std::string(kIndex), std::string(kPolicy)};
  };
}

}  // namespace ombrel::app
