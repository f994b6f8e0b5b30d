#!/usr/bin/env bash
# Keys typed on a whiteboard at once, in the desktop window with the X
# server's own pointer and keys: "Bonjour" typed right after the click that
# makes a note (the note tool taken by its key or from the dock, keys 30 ms
# apart or all at once, the click a hand's or a quick tap) or a text, and
# "Tableau" after the click that makes a table, all land in the new editor,
# in order, once, and no key meanwhile is a board shortcut, also while the
# page is kept busy by the press as on a loaded machine; a double click
# on a note or a shape and keys at once add them to its text; a double click
# on a table's cell and keys at once give the cell those keys. After the
# window ends, the notes are read back from the workspace's file.
# A probe script in the window leads, as in window_gestures_test.sh.
# Usage: window_board_keys_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
window_suite_home

open_new_workspace Atelier
board=$(call create_whiteboard '{"name":"Touches","parentEntryId":null,"createdBy":"p"}' | id_of)
kill "$pid"; wait "$pid" || true; pid=

{ echo '(() => {'; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  const key = (name) => ['key', name];
  const elements = () => {
    const s = stage();
    const origin = s.container().getBoundingClientRect();
    return s.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      const text = node.findOne('.wb-element-text');
      return { id: node.id(), type: node.getAttr('wbType'), text: text ? String(text.getAttr('richPlainText') ?? '') : null,
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height } };
    });
  };
  const editor = () => document.querySelector('.wb-editor-layer .ProseMirror');
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // What a burst of keys left: the edited text once the keys stopped, the tool, and what the board holds.
  const landed = async () => {
    let last = null;
    for (let same = 0; same < 5; ) {
      await pause(100);
      const now = JSON.stringify([editor()?.textContent ?? null, pressedTool(), elements().length]);
      same = now === last ? same + 1 : 0;
      last = now;
    }
    return { text: editor()?.textContent ?? null, tool: pressedTool(), count: elements().length };
  };
  // Leaves the editor (a table's text, then its cell), then the selection.
  const leave = async () => {
    for (let i = 0; i < 3 && editor(); i++) await act(...key('Escape'));
    await act(...key('Escape'));
  };

  const run = async () => {
    const row = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Touches'), 90000);
    if (!row) throw new Error('tableau absent de la barre latérale');
    row.click();
    const canvas = await until(() => stage() && document.querySelector('.wb-canvas'), 30000);
    if (!canvas) throw new Error('tableau jamais dessiné');
    await frames();
    const cb = canvas.getBoundingClientRect();
    const at = (x, y) => ({ x: cb.x + x, y: cb.y + y });
    const dockNote = () => document.querySelector('[aria-label="Outils whiteboard"] button[aria-label^="Note (N)"]');

    // A note made and "Bonjour" typed at once: by the tool's key or the dock, a hand's click or a tap, 30 ms or 0 ms apart.
    const dockTable = async () => {
      await act(...click(centre(await settled(document.querySelector('[aria-label="Outils whiteboard"] button[aria-label="Plus d\'éléments"]')))));
      const item = await until(() => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === 'Tableau'), 5000);
      if (!item) throw new Error('pas de « Tableau » dans « Plus d\'éléments »');
      await act(...click(centre(await settled(item))));
    };
    const roads = [
      ['une note, touche N, clic, 30 ms', () => act(...key('n')), 'click', 30, 'Bonjour'],
      ['une note, touche N, clic, 0 ms', () => act(...key('n')), 'click', 0, 'Bonjour'],
      ['une note, touche N, clic bref, 0 ms', () => act(...key('n')), 'tap', 0, 'Bonjour'],
      ['une note, bouton Note, clic, 30 ms', async () => act(...click(centre(await settled(dockNote())))), 'click', 30, 'Bonjour'],
      ['une note, bouton Note, clic bref, 0 ms', async () => act(...click(centre(await settled(dockNote())))), 'tap', 0, 'Bonjour'],
      ['un texte, touche T, clic bref, 0 ms', () => act(...key('t')), 'tap', 0, 'Bonjour'],
      ['un tableau, clic bref, 0 ms', dockTable, 'tap', 0, 'Tableau'],
      // A page busy for a moment with the press (as a loaded machine keeps it): its next frame comes after the keys.
      ['une note, la page occupée par l\'appui, 0 ms', () => act(...key('n')), 'tap', 0, 'Bonjour', true],
      ['un texte, la page occupée par l\'appui, 30 ms', () => act(...key('t')), 'click', 30, 'Bonjour', true],
      ['un tableau, la page occupée par l\'appui, 0 ms', dockTable, 'tap', 0, 'Tableau', true]
    ];
    const busyOnPress = () =>
      addEventListener('pointerdown', () => {
        const end = performance.now() + 150;
        while (performance.now() < end);
      }, { capture: true, once: true });
    let column = 0;
    for (const [road, pick, press, gap, text, busy] of roads) {
      const place = at(140 + 240 * (column % 4), 120 + 200 * Math.floor(column / 4));
      column += 1;
      const before = elements().length;
      await pick();
      if (busy) busyOnPress();
      const gesture = press === 'tap' ? ['move', place.x, place.y, 'tap'] : click(place);
      await act(...gesture, 'rush', gap, text);
      const seen = await landed();
      check(`${road} : « ${text} » entier dans l'éditeur, l'outil Sélection, un élément de plus`,
        seen.text === text && /^Sélection/.test(seen.tool) && seen.count === before + 1, seen);
      await leave();
    }

    // A double click on a note and keys at once: they join its text, in order.
    const note = elements().find((e) => e.type === 'note');
    await act('move', centre(note.client).x, centre(note.client).y, 'down', 1, 'up', 1, 'down', 1, 'up', 1, 'rush', 30, 'Salut');
    let seen = await landed();
    check('double clic sur une note, des touches aussitôt : elles rejoignent son texte',
      seen.text !== null && seen.text.includes('Salut') && seen.text.replace('Salut', '') === note.text, { seen, before: note.text });
    await leave();

    // A rectangle, then a double click on it and keys at once.
    await act(...key('r'), ...click(at(300, 720)));
    const shape = await until(() => elements().find((e) => e.type === 'shape'), 5000);
    if (!shape) throw new Error('pas de rectangle');
    await act(...key('Escape'));
    await pause(700);
    await act('move', centre(shape.client).x, centre(shape.client).y, 'down', 1, 'up', 1, 'down', 1, 'up', 1, 'rush', 30, 'Forme');
    seen = await landed();
    check('double clic sur une forme, des touches aussitôt : elle les a toutes', seen.text === 'Forme', seen);
    await leave();

    // A table with a word in its first cell; a double click on that cell and keys at once give it those keys.
    const more = document.querySelector('[aria-label="Outils whiteboard"] button[aria-label="Plus d\'éléments"]');
    await act(...click(centre(await settled(more))));
    const item = await until(() => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === 'Tableau'), 5000);
    if (!item) throw new Error('pas de « Tableau » dans « Plus d\'éléments »');
    await act(...click(centre(await settled(item))), ...click(at(800, 720)));
    if (!(await until(() => editor() && document.activeElement?.closest('.wb-table-edit'), 10000))) throw new Error('tableau jamais en édition');
    await act('type', 'etape', ...key('Escape'), ...key('Escape'));
    await until(() => editor() === null, 5000);
    await act(...key('Escape'));
    const table = elements().filter((e) => e.type === 'table').at(-1);
    await act(...click({ x: table.client.x + table.client.width - 20, y: table.client.y + table.client.height - 10 }));
    await pause(700);
    const cellAt = { x: table.client.x + 30, y: table.client.y + 14 };
    await act('move', cellAt.x, cellAt.y, 'down', 1, 'up', 1, 'down', 1, 'up', 1, 'rush', 30, 'Cellule');
    seen = await landed();
    const firstCell = () => editor()?.querySelector('th, td')?.textContent ?? null;
    check('double clic sur une cellule, des touches aussitôt : la cellule les a toutes', firstCell() === 'Cellule', { seen, cell: firstCell() });
    await leave();
  };
  addEventListener('load', () =>
    run()
      .catch((error) => {
        say('échec sonde : ' + error.message);
      })
      .finally(() => say('fin')));
})();
JS

run_window_probe "touches sur le tableau dans la fenêtre"
kill "$pid"; wait "$pid" || true; pid=

# The notes as the workspace's file keeps them.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Atelier\"}" > /dev/null
call read_preview_state "{\"targetId\":\"$board\"}" > "$work/state"
# The double-clicked note has "Salut" where its caret was.
stored=$(stored_elements "$work/state" | python3 -c '
import json, re, sys
notes = [e for e in json.load(sys.stdin).values() if e.get("type") == "note"]
print(" ".join(re.sub("<[^>]*>", "", str(e.get("text"))).replace("Salut", "", 1) for e in notes))')
[[ $stored == "Bonjour Bonjour Bonjour Bonjour Bonjour Bonjour" ]] || { echo "les notes gardées : « $stored » au lieu de six « Bonjour »" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=
echo "touches sur le tableau dans la fenêtre : des touches tapées aussitôt après le clic qui fait une note, un texte ou un tableau, 30 ms ou 0 ms, et après un double clic sur une note, une forme ou une cellule ; les notes gardées"
