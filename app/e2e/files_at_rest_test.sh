#!/usr/bin/env bash
# A workspace's file alone holds what was made in it once the program has
# ended in order: ombrel-loopback, then the desktop window under Xvfb, are
# ended by SIGTERM after pages and a task were written, and a copy of the
# `.db` file without its `-wal` is read. A SIGKILL in between leaves the log
# beside the file, and the next start reads everything from it. A copy of
# the file alone taken while the program runs, or after the SIGKILL, is
# refused by another program's import step. A new page's title typed in the
# window and left without Enter is in the file after a SIGTERM and after the
# window's close, as is a book's value typed without Enter before a SIGTERM;
# a page that never says it is done does not hold the exit.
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
open_new_workspace Carnet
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
# close button); then a book's value typed the same way and SIGTERM. The
# file alone holds what was typed each time.
# What both probes share: an element waited for, and a click that puts the
# focus in a field where the typed text goes.
cat > "$work/typing.js" <<'JS'
  const found = async (find, what) => {
    const element = await until(find, 120000);
    if (!element) throw new Error(what + ' absent');
    return element;
  };
  const clicked = async (element) => act(...click(centre(await settled(element))));
  const typeInto = async (target, field) => {
    await clicked(target);
    const focused = await found(() => document.activeElement?.matches(field) && document.activeElement, field + ' focalisé');
    await act('type', typed);
    say('à l\'écran ' + focused.value);
  };
  const probe = (run) =>
    addEventListener('load', () => run().catch((error) => say('échec sonde : ' + error.message)).finally(() => say('fin')));
JS
cat > "$work/title-probe.js" <<'JS'
  probe(async () => {
    const button = await found(() => document.querySelector('aside.sidebar button[title="Nouvelle page"]'), '« Nouvelle page »');
    await typeInto(button, 'textarea.title-input');
  });
})();
JS
cat > "$work/value-probe.js" <<'JS'
  const sideRow = (name) => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === name);
  const valueOf = (name) =>
    [...document.querySelectorAll('.properties-table .value-editor')].find((e) => e.querySelector(`[aria-label="Modifier ${name}"], [aria-label="${name}"]`));
  probe(async () => {
    await clicked(await found(() => sideRow('Dune'), '« Dune »'));
    // The properties are folded under their heading at first.
    const heading = () => [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Propriétés' && e.offsetParent);
    await clicked(await found(heading, '« Propriétés »'));
    await typeInto(await found(() => valueOf('Auteur'), '« Auteur »'), '.properties-table input');
  });
})();
JS
typed_then_ended() {  # <probe: title|value> <typed: letters> <how: TERM|close>
  { echo '(() => {'; cat "$here/window_probe.js"; echo "const typed = '$2';"; cat "$work/typing.js" "$work/$1-probe.js"; } > "$work/probe.js"
  OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
  pid=$!
  await_window 300 0.2 "fenêtre « main » introuvable"
  follow_probe
  [[ -n "$finished" ]] && said | holds -x "à l'écran $2" ||
    { echo "la sonde n'a pas tapé « $2 »" >&2; said >&2; exit 1; }
  if [[ $3 == TERM ]]; then
    end_with TERM
  else
    python3 "$here/x11_input.py" close "$window"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && { echo "la fenêtre fermée n'a pas arrêté le programme" >&2; exit 1; }
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
typed_then_ended title tardif TERM
expect_copy objects "Alpha,Bêta,Gamma,tardif" "titre tapé sans Entrée, fenêtre arrêtée par SIGTERM"
typed_then_ended title ferme close
expect_copy objects "Alpha,Bêta,Gamma,ferme,tardif" "titre tapé sans Entrée, fenêtre fermée"
# A book's « Auteur » typed without Enter, then SIGTERM.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Carnet\"}" > /dev/null
books=$(call create_object_type '{"name":"Livres"}' | id_of)
author=$(python3 -c 'import uuid; print(uuid.uuid4())')
call upsert_property_definition "{\"definition\":{\"id\":\"$author\",\"object_type_id\":\"$books\",\"owner_object_id\":null,
  \"name\":\"Auteur\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":true,
  \"default_value\":null,\"select_options\":[],\"allowed_object_type_ids\":null,\"position\":0}}" > /dev/null
book=$(call create_object "{\"object\":{\"object_type_id\":\"$books\",\"name\":\"Dune\"}}" | id_of)
call place_object_in_tree "{\"objectId\":\"$book\",\"parentEntryId\":null,\"position\":null}" > /dev/null
end_with TERM
typed_then_ended value herbert TERM
held=$(python3 - "$data/workspaces/$id.db" "$book" "$author" <<'PY'
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "select value from property_values where object_id = ? and property_definition_id = ?", sys.argv[2:4]).fetchone()
print(json.loads(row[0]) if row else '')
PY
)
[[ $held == herbert ]] || { echo "valeur tapée sans Entrée, fenêtre arrêtée par SIGTERM : le fichier donne « $held »" >&2; exit 1; }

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
