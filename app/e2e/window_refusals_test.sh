#!/usr/bin/env bash
# A value typed with the X server's own keys in a Type's grid, in the
# desktop window, for a book removed meanwhile (as by another member, between
# the keys and their Enter): the program refuses it in its own sentence, the
# window shows that sentence, and the cell is back in editing with what was
# typed; the stored value is untouched.
# A probe script in the window leads, as in window_gestures_test.sh.
# Usage: window_refusals_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
window_suite_home

open_new_workspace Lectures
type_id=$(call create_object_type '{"name":"Livre"}' | id_of)
definition=7d1c2a80-3f4b-4c55-9a10-5b7e6a2f0c11
call upsert_property_definition "{\"definition\":{\"id\":\"$definition\",\"object_type_id\":\"$type_id\",\"owner_object_id\":null,
  \"name\":\"Auteur\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":true,
  \"default_value\":null,\"select_options\":[],\"allowed_object_type_ids\":null,\"position\":0}}" > /dev/null
dune=$(call create_object "{\"object\":{\"object_type_id\":\"$type_id\",\"name\":\"Dune\"}}" | id_of)
call set_property_value "{\"objectId\":\"$dune\",\"propertyDefinitionId\":\"$definition\",\"value\":\"\\\"Herbert\\\"\",\"changedBy\":null}" > /dev/null
kill "$pid"; wait "$pid" || true; pid=

{ echo '(() => {'; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  // The book goes, as another member's removal would, once its value is
  // sent and before the program takes it; the page's next look at the
  // workspace waits a little, so that the row is still there to be read.
  const realFetch = window.fetch.bind(window);
  const ipc = (command, args) =>
    realFetch('ipc://localhost/' + command, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
  let gone = null;
  let heldUntil = 0;
  window.fetch = async (input, init) => {
    const command = String(input instanceof Request ? input.url : input).split('?')[0].split('/').pop();
    if (command === 'set_property_value' && gone === null) {
      gone = JSON.parse(init.body).objectId;
      await ipc('remove_object', { id: gone, changedBy: null });
      heldUntil = Date.now() + 3000;
    } else if (command === 'local_metadata_revision' && Date.now() < heldUntil) {
      await new Promise((resolve) => setTimeout(resolve, heldUntil - Date.now()));
    }
    return realFetch(input, init);
  };
  const visible = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.offsetParent && (text === undefined || e.textContent.trim() === text));
  const press = async (element) => act(...click(centre(await settled(element))));
  const selectAll = ['key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L'];

  const run = async () => {
    const type = await until(() => visible('.type-item-btn', 'Livre'), 90000);
    if (!type) throw new Error('pas de Type « Livre » dans la barre latérale');
    await press(type);
    const cell = await until(() => document.querySelector('.type-screen .list-row .object-value'), 10000);
    if (!cell) throw new Error('pas de ligne « Dune » dans la grille');
    // On its text: the cell runs the row's width.
    const box = await settled(cell);
    await act(...click({ x: box.x + 20, y: box.y + box.height / 2 }));
    const input = await until(() => cell.querySelector('input'), 5000);
    if (!input) throw new Error('la cellule ne s’édite pas');
    await act(...selectAll, 'type', 'asimov⏎');
    const said = await until(() => visible('.toast-message')?.textContent.trim(), 10000);
    check('la valeur refusée : la phrase du programme', (said ?? '').startsWith('Objet inconnu : ' + gone), said);
    const kept = await until(() => cell.querySelector('input')?.value === 'asimov', 2000);
    check('la valeur refusée : ce qui était tapé reste dans la cellule', kept, cell.querySelector('input')?.value);
    check('la valeur refusée : le livre est bien parti', gone !== null, gone);
  };
  addEventListener('load', () =>
    run()
      .catch((error) => say('échec sonde : ' + error.message))
      .finally(() => say('fin')));
})();
JS
run_window_probe "refus dans la fenêtre"
kill "$pid"; wait "$pid" || true; pid=

# The program wrote nothing for the refused value: the book is gone, and no value of it was kept.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Lectures\"}" > /dev/null
left=$(call list_property_values "{\"objectId\":\"$dune\"}")
[[ $left == "[]" ]] || { echo "des valeurs du livre parti restent : $left" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=
echo "refus dans la fenêtre : la phrase du programme montrée, la valeur tapée gardée"
