#!/usr/bin/env bash
# A workspace's file alone holds what was made in it once the program has
# ended in order: ombrel-loopback, then the desktop window under Xvfb, are
# ended by SIGTERM after pages and a task were written, and a copy of the
# `.db` file without its `-wal` is read. A SIGKILL in between leaves the log
# beside the file, and the next start reads everything from it. A copy of
# the file alone taken while the program runs, or after the SIGKILL, is
# refused by another program's import step. A new page's title typed in the
# window and left without Enter is in the file after a SIGTERM and after the
# window's close; a page that never says it is done does not hold the exit.
# Usage: files_at_rest_test.sh <ombrel executable> <ombrel-loopback executable>
set -euo pipefail
program=$1
loopback=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1200x800 "$0" "$@"
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -9 "$pid" 2>/dev/null; stop_and_remove "$work" $pid' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
data=$work/data
onboarded_data "$data"

make_page() {  # <name>
  call create_object "{\"object\":{\"object_type_id\":\"page\",\"name\":\"$1\"}}" > /dev/null
}
end_with() {  # <signal>
  kill "-$1" "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
# The names of the live objects, and the titles of the tasks, that a copy of
# the workspace's file, taken alone, holds.
copy_alone_holds() {  # <what to print: objects|tasks>
  rm -rf "$work/copy"; mkdir -p "$work/copy"
  cp "$data/workspaces/$id.db" "$work/copy/w.db"
  python3 - "$work/copy/w.db" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
if sys.argv[2] == 'objects':
    rows = db.execute("select name from objects where object_type_id = 'page' order by name")
else:
    rows = db.execute("select o.name from objects o join task_details t on t.object_id = o.id order by o.name")
print(','.join(r[0] for r in rows))
PY
}
expect_copy() {  # <what> <expected> <when>
  local got
  got=$(copy_alone_holds "$1")
  [[ $got == "$2" ]] || { echo "$3 : la copie du seul fichier .db donne « $got » au lieu de « $2 »" >&2; exit 1; }
}
# A copy of the file alone taken while its program runs, or after it was
# killed, misses what the log holds: the import step refuses it in words.
expect_refused_at_import() {  # <copied file> <when>
  local answer before
  before=$(ls -A "$other/imports" 2>/dev/null || true)
  answer=$(curl -s -b "$work/jar" -H "Origin: $origin" -H 'content-type: application/octet-stream' \
    --data-binary "@$1" "$origin/ipc/stage_import_file")
  [[ $answer == *"copié pendant qu'Ombrel l'avait ouvert"* ]] ||
    { echo "$2 : le fichier déposé sur l'import donne « $answer » au lieu d'un refus" >&2; exit 1; }
  [[ $(ls -A "$other/imports" 2>/dev/null || true) == "$before" ]] ||
    { echo "$2 : l'import refusé a laissé un fichier" >&2; exit 1; }
}

# 1. ombrel-loopback ended by SIGTERM.
start_loopback "$data"
id=$(call create_local_workspace '{"name":"Carnet"}' | id_of)
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Carnet\"}" > /dev/null
make_page "Alpha"
make_page "Bêta"
call pm_create_task '{"new":{"title":"Relire","type_id":null,"workstream_id":null,"deadline":null,"author":"p"}}' > /dev/null
cp "$data/workspaces/$id.db" "$work/running.db"
end_with TERM
expect_copy objects "Alpha,Bêta" "ombrel-loopback arrêté par SIGTERM"
expect_copy tasks "Relire" "ombrel-loopback arrêté par SIGTERM"

# The file alone, dropped on the import step of another program, gives the
# whole workspace.
other=$work/other
mkdir -p "$other"
cp "$data/preferences.json" "$other/"
start_loopback "$other"
expect_refused_at_import "$work/running.db" "copie prise pendant que le programme tournait"
staged=$(curl -sf -b "$work/jar" -H "Origin: $origin" -H 'content-type: application/octet-stream' \
  --data-binary "@$data/workspaces/$id.db" "$origin/ipc/stage_import_file" | python3 -c 'import json, sys; print(json.load(sys.stdin))')
imported=$(call import_workspace_db "{\"name\":\"Copie\",\"srcPath\":\"$staged\"}" | python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
call open_workspace "{\"workspaceId\":\"$imported\",\"name\":\"Copie\"}" > /dev/null
names=$(call list_all_objects '{}' | python3 -c 'import json, sys; print(",".join(sorted(o["name"] for o in json.load(sys.stdin) if o["name"] in ("Alpha", "Bêta", "Relire"))))')
[[ $names == "Alpha,Bêta,Relire" ]] || { echo "le fichier déposé sur l'import d'un autre programme donne « $names »" >&2; exit 1; }
end_with TERM

# 2. A SIGKILL leaves the log: the next start still finds everything.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Carnet\"}" > /dev/null
make_page "Gamma"
end_with KILL
[[ -s "$data/workspaces/$id.db-wal" ]] || { echo "après SIGKILL, le journal du workspace devrait rester à côté du fichier" >&2; exit 1; }
cp "$data/workspaces/$id.db" "$work/killed.db"
start_loopback "$other"
expect_refused_at_import "$work/killed.db" "copie prise après SIGKILL"
end_with TERM

# 3. The window, started on the folder and ended by SIGTERM once it shows:
# the file alone holds the page the killed program wrote.
OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
pid=$!
await_window 300 0.2 "fenêtre « main » introuvable"
sleep 2
end_with TERM
expect_copy objects "Alpha,Bêta,Gamma" "fenêtre arrêtée par SIGTERM"
[[ ! -s "$data/workspaces/$id.db-wal" ]] || { echo "après SIGTERM de la fenêtre, le journal n'est pas vide" >&2; exit 1; }

# 4. A new page's title typed in the window with real keys, no Enter, then
# the program ended: by SIGTERM, then by the window's close (its manager's
# close button). The file alone holds the typed title each time.
cat > "$work/probe-body.js" <<'JS'
  const run = async () => {
    const button = await until(() => document.querySelector('aside.sidebar button[title="Nouvelle page"]'), 120000);
    if (!button) throw new Error('« Nouvelle page » absent');
    await act(...click(centre(await settled(button))));
    const title = await until(() => document.activeElement?.matches('textarea.title-input') && document.activeElement, 10000);
    if (!title) throw new Error('le titre de la nouvelle page n\'a pas pris le focus');
    await act('type', typed);
    say('titre à l\'écran ' + title.value);
  };
  addEventListener('load', () => run().catch((error) => say('échec sonde : ' + error.message)).finally(() => say('fin')));
})();
JS
typed_then_ended() {  # <title: letters> <how: TERM|close>
  { echo '(() => {'; cat "$here/window_probe.js"; echo "const typed = '$1';"; cat "$work/probe-body.js"; } > "$work/probe.js"
  OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
  pid=$!
  await_window 300 0.2 "fenêtre « main » introuvable"
  follow_probe
  [[ -n "$finished" ]] && said | holds -x "titre à l'écran $1" ||
    { echo "la sonde n'a pas tapé « $1 »" >&2; said >&2; exit 1; }
  if [[ $2 == TERM ]]; then
    end_with TERM
  else
    python3 "$here/x11_input.py" close "$window"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && { echo "la fenêtre fermée n'a pas arrêté le programme" >&2; exit 1; }
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
typed_then_ended tardif TERM
expect_copy objects "Alpha,Bêta,Gamma,tardif" "titre tapé sans Entrée, fenêtre arrêtée par SIGTERM"
typed_then_ended ferme close
expect_copy objects "Alpha,Bêta,Gamma,ferme,tardif" "titre tapé sans Entrée, fenêtre fermée"

# 5. A page that never says it is done does not hold the exit: SIGTERM
# still ends the program, which says why it did not wait longer.
{ echo '(() => {'; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  addEventListener('load', async () => {
    await until(() => window.__OMBREL_ENDING__, 120000);
    // Held from the page, as a call that never comes back would be.
    window.__OMBREL_ENDING__ = () => new Promise((resolve) => (window.heldEnd = resolve));
    say('fin');
  });
})();
JS
OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
pid=$!
await_window 300 0.2 "fenêtre « main » introuvable"
follow_probe
[[ -n "$finished" ]] || { echo "la sonde de la page muette n'a pas fini" >&2; said >&2; exit 1; }
kill -TERM "$pid"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && { echo "une page muette retient le programme après SIGTERM" >&2; exit 1; }
wait "$pid" 2>/dev/null || true
pid=
holds -a "la page n'a pas fini d'envoyer ses champs à temps" < "$work/err" ||
  { echo "la fin sans réponse de la page n'est pas dite" >&2; cat "$work/err" >&2; exit 1; }
echo "fichiers au repos : copies du seul .db entières après SIGTERM (ombrel-loopback et fenêtre) et titre tapé gardé à la fin de la fenêtre"
