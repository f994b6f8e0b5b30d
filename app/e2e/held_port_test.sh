#!/usr/bin/env bash
# Another program holds the embedded server's port: the desktop window runs
# on without its server and shows what the workspace's file stores, read-only.
# A page with a line of text and a board with two notes and a rectangle are
# made through ombrel-loopback; the port is then taken and the window
# started under Xvfb with a probe script that opens both from the sidebar
# and reports, as console lines on stderr, the editor's text and whether it
# can be typed into, and the elements the board draws.
# Usage: held_port_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
work=$(mktemp -d)
pid=
holder=
trap 'stop_and_remove "$work" $pid $holder' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
port=${OMBREL_SERVER_PORT:-3001}
data=$work/data
onboarded_data "$data"

line='Une ligne gardée dans le fichier du workspace.'
open_new_workspace Carnet
page=$(call create_object '{"object":{"object_type_id":"page","name":"Notes du jour"}}' | id_of)
call place_object_in_tree "{\"objectId\":\"$page\",\"parentEntryId\":null,\"position\":null}" > /dev/null
call insert_content_update "{\"targetId\":\"$page\",\"updateBytes\":$(node "$here/stored_content.mjs" page "$line")}" > /dev/null
board=$(call create_whiteboard '{"name":"Tableau gardé","parentEntryId":null,"createdBy":"p"}' | id_of)
call insert_content_update \
  "{\"targetId\":\"$board\",\"updateBytes\":$(node "$here/stored_content.mjs" board 'Première note' 'Seconde note')}" > /dev/null
kill "$pid"; wait "$pid" || true; pid=

python3 -c '
import socket, sys, time
s = socket.socket()
# The loopback host just held this port: its closed connections may linger.
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
print("listening", flush=True)
time.sleep(600)' "$port" > "$work/holder" &
holder=$!
for _ in $(seq 1 50); do grep -q listening "$work/holder" && break; sleep 0.1; done
grep -q listening "$work/holder" || { echo "port $port impossible à prendre avant le démarrage" >&2; exit 1; }

# The probe: what a user sees, read from the page as it stands.
{ printf 'const LINE = %s;\n' "$(printf '%s' "$line" | python3 -c 'import json, sys; print(json.dumps(sys.stdin.read()))')"
echo '(() => {'
cat "$here/window_probe.js"
cat <<'JS'
  const stop = (why) => {
    say(why);
    say('fin');
  };
  const shown = (element) => element && element.offsetParent !== null;
  const open = (name) => {
    const row = [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === name);
    if (row) row.click();
    return Boolean(row);
  };
  const editor = () => [...document.querySelectorAll('.kept-sheet-host .rte-host .ProseMirror')].find(shown);
  const drawn = () =>
    Math.max(0, ...(window.Konva?.stages ?? []).filter((s) => s.container().isConnected).map((s) => s.find('.wb-element').length));
  addEventListener('load', async () => {
    // The page is opened at once, maybe before the window knows its server
    // is down; the board once the window has said so.
    if (!(await until(() => open('Notes du jour'), 90000))) return stop('page absente de la barre latérale');
    await until(() => editor()?.textContent.includes(LINE) && editor().getAttribute('contenteditable') === 'false', 30000);
    const text = editor();
    say('page texte=' + JSON.stringify(text ? text.textContent.trim() : null) + ' modifiable=' + (text ? text.getAttribute('contenteditable') : null));
    const notice = await until(() => document.body.innerText.includes("Le serveur local d'Ombrel n'a pas démarré"), 30000);
    say('avis=' + notice);
    if (!(await until(() => open('Tableau gardé'), 10000))) return stop('tableau absent de la barre latérale');
    await until(() => drawn() === 3, 30000);
    await frames();
    const dock = document.querySelector('[role="toolbar"][aria-label="Outils whiteboard"]');
    say('tableau éléments=' + drawn() + ' outils=' + Boolean(dock));
    say('fin');
  });
})();
JS
} > "$work/probe.js"

OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 600); do
  grep -q '\[sonde\] fin$' "$work/err" && break
  still_running
  sleep 0.3
done
[[ -n "$shot" ]] && import -window root "$shot"
grep -q 'script de sonde chargé' "$work/err" || { echo "la sonde n'a pas été chargée" >&2; cat "$work/err" >&2; exit 1; }
grep -q "écoute sur 127.0.0.1:$port impossible" "$work/err" ||
  { echo "le serveur embarqué n'a pas trouvé son port pris" >&2; cat "$work/err" >&2; exit 1; }
expect() {  # <line the probe should have said> <what it means>
  said | holds -xF "$1" || { echo "$2 : la sonde dit" >&2; said >&2; exit 1; }
}
expect "page texte=\"$line\" modifiable=false" "le texte de la page, en lecture seule"
expect "avis=true" "l'avis du serveur local arrêté"
expect "tableau éléments=3 outils=false" "les trois éléments du tableau, sans outils"
echo "port pris : la fenêtre montre le texte de la page et les éléments du tableau, en lecture seule"
