#!/usr/bin/env bash
# A board of 2,000 shapes in the desktop window (WebKitGTK) in full view,
# with the X server's own pointer and keys: "Tout voir" shows every shape; a
# shape a few pixels wide, clicked, is selected alone and, dragged by its
# middle, moves at its size; Ctrl+Z puts it back and Ctrl+Shift+Z moves it
# again; Shift and a click on the shape below and right of it add that one,
# and the two dragged together move together; Shift and a click on the right
# half of a selected shape's right neighbour add it, making nothing (no
# connect handle lies over it); Ctrl+wheel zooms in around
# the pointer. After the window ends, the shapes are read back from the
# workspace's file: 2,000, the two moved where they were left.
# A probe script in the window leads, as in window_gestures_test.sh.
# Usage: window_board_at_size_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
window_suite_start 1400x900 "$@"

open_new_workspace Atelier
board=$(call create_whiteboard '{"name":"Grand","parentEntryId":null,"createdBy":"p"}' | id_of)
# 50 columns of 40 rectangles, 100 × 60, 150 and 100 apart.
(cd "$here" && node --input-type=module -e '
import * as Y from "yjs";
const doc = new Y.Doc();
const elements = doc.getMap("elements");
doc.transact(() => {
  for (let i = 0; i < 2000; i++) {
    const element = new Y.Map();
    for (const [key, value] of Object.entries({ id: `s-${i}`, type: "shape", shape: "rect", x: (i % 50) * 150, y: Math.floor(i / 50) * 100, width: 100, height: 60, z: i }))
      element.set(key, value);
    element.set("text", new Y.XmlFragment());
    elements.set(`s-${i}`, element);
  }
});
console.log(JSON.stringify({ targetId: process.argv[1], updateBytes: Array.from(Y.encodeStateAsUpdate(doc)) }));' "$board") > "$work/seed.json"
call insert_content_update "@$work/seed.json" > /dev/null
kill "$pid"; wait "$pid" || true; pid=

{ echo '(() => {'; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  const key = (name) => ['key', name];
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const shape = (id) => {
    const s = stage();
    const node = s.find('.wb-element').find((n) => n.id() === id);
    const box = node.getClientRect({ skipShadow: true });
    const origin = s.container().getBoundingClientRect();
    return { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height, board: { x: node.x(), y: node.y() } };
  };
  const selected = () => stage().findOne('Transformer')?.nodes().map((n) => n.id()).sort() ?? [];
  const at = (i) => ({ x: (i % 50) * 150, y: Math.floor(i / 50) * 100 });
  // What `read` answers once it stays the same for five looks in a row.
  const rested = async (read) => {
    let last = null;
    for (let same = 0; same < 5; ) {
      await pause(100);
      const now = JSON.stringify(read());
      same = now === last ? same + 1 : 0;
      last = now;
    }
    return JSON.parse(last);
  };
  // A drag by the pointer's own steps, from the middle of a box.
  const drag = (from, dx, dy) => ['move', from.x, from.y, 'down', 1, 'glide', from.x + dx, from.y + dy, 'up', 1];
  const near = (a, b, within) => Math.abs(a - b) < within;

  const run = async () => {
    const row = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Grand'), 90000);
    if (!row) throw new Error('tableau absent de la barre latérale');
    row.click();
    if (!(await until(() => stage()?.find('.wb-element').length > 0, 60000))) throw new Error('tableau jamais dessiné');
    await act(...click(centre(await settled(document.querySelector('.wb-zoom-percent')))));
    const all = await until(() => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim().startsWith('Tout voir')), 5000);
    if (!all) throw new Error('pas de « Tout voir »');
    await act(...click(centre(await settled(all))));
    // The shapes out of view are drawn once the whole board is in view.
    if (!(await until(() => stage().find('.wb-element').length === 2000, 30000))) throw new Error('les 2 000 formes jamais dessinées');
    const scale = await rested(() => stage().scaleX());
    const canvas = document.querySelector('.wb-canvas').getBoundingClientRect();
    const outside = stage().find('.wb-element').filter((n) => {
      const b = n.getClientRect();
      const o = stage().container().getBoundingClientRect();
      return b.x + o.left < canvas.x - 1 || b.y + o.top < canvas.y - 1 || b.x + o.left + b.width > canvas.right + 1 || b.y + o.top + b.height > canvas.bottom + 1;
    }).length;
    check('« Tout voir » montre les 2 000 formes', outside === 0, { outside, scale });
    // Within a few pixels on screen: a move may snap onto a neighbour's line.
    const within = 8 / scale;

    const before = shape('s-1234');
    await act(...click(centre(before)));
    check('un clic sélectionne la forme seule', JSON.stringify(selected()) === '["s-1234"]', selected());
    await act(...drag(centre(before), 60, 30));
    const moved = await rested(() => shape('s-1234'));
    check('la forme tirée par son milieu suit le pointeur, à sa taille',
      near(moved.board.x - before.board.x, 60 / scale, within) && near(moved.board.y - before.board.y, 30 / scale, within) && near(moved.width, before.width, 1) && near(moved.height, before.height, 1),
      { before, moved, scale });
    await act('key-down', 'Control_L', 'key', 'z', 'key-up', 'Control_L');
    const undone = await rested(() => shape('s-1234').board);
    check('Ctrl+Z la remet', JSON.stringify(undone) === JSON.stringify(at(1234)), undone);
    await act('key-down', 'Control_L', 'key-down', 'Shift_L', 'key', 'z', 'key-up', 'Shift_L', 'key-up', 'Control_L');
    const redone = await rested(() => shape('s-1234').board);
    check('Ctrl+Maj+Z la déplace de nouveau', JSON.stringify(redone) === JSON.stringify(moved.board), { redone, moved: moved.board });

    const neighbour = shape('s-1285');
    await act('key-down', 'Shift_L', ...click(centre(neighbour)), 'key-up', 'Shift_L');
    check('Maj et un clic sur la voisine l\'ajoutent', JSON.stringify(selected()) === '["s-1234","s-1285"]', selected());
    const pair = [shape('s-1234'), shape('s-1285')];
    await act(...drag(centre(pair[0]), -30, 45));
    const after = await rested(() => [shape('s-1234'), shape('s-1285')]);
    check('les deux tirées ensemble bougent ensemble, à leur taille',
      after.every((now, i) => near(now.board.x - pair[i].board.x, -30 / scale, within) && near(now.board.y - pair[i].board.y, 45 / scale, within) && near(now.height, pair[i].height, 1)),
      { pair, after });

    // Shift and a click on the right half of the shape right of the one selected add it, making nothing.
    await act(...key('Escape'));
    await pause(700);
    await act(...click(centre(shape('s-1500'))));
    const right = shape('s-1501');
    await act('key-down', 'Shift_L', ...click({ x: right.x + right.width * 0.75, y: centre(right).y }), 'key-up', 'Shift_L');
    const count = stage().find('.wb-element').length;
    check('Maj et un clic sur la moitié droite de la voisine de droite l\'ajoutent, sans rien créer', JSON.stringify(selected()) === '["s-1500","s-1501"]' && count === 2000, { selected: selected(), count });

    await act(...key('Escape'));
    const aimed = centre(shape('s-777'));
    await act('move', aimed.x, aimed.y, 'key-down', 'Control_L', 'wheel', 'up', 'wheel', 'up', 'wheel', 'up', 'wheel', 'up', 'wheel', 'up', 'key-up', 'Control_L');
    const closer = await rested(() => stage().scaleX());
    const under = centre(shape('s-777'));
    check('Ctrl+molette rapproche le tableau autour du pointeur', closer > scale * 2 && Math.hypot(under.x - aimed.x, under.y - aimed.y) < 8, { scale, closer, aimed, under });
    await pause(1500);
  };
  runOnLoad(run);
})();
JS

run_window_probe "un tableau de 2 000 formes dans la fenêtre"
# The shapes as the workspace's file keeps them.
read_back_after_window Atelier "$board"
moved=$(stored_elements "$work/state" | python3 -c '
import json, sys
elements = json.load(sys.stdin)
print(len(elements), " ".join(sorted(i for i, e in elements.items() if (e["x"], e["y"]) != ((int(i[2:]) % 50) * 150, (int(i[2:]) // 50) * 100))))')
[[ $moved == "2000 s-1234 s-1285" ]] || { echo "les formes gardées : « $moved » au lieu de 2000, s-1234 et s-1285 déplacées" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=
echo "un tableau de 2 000 formes dans la fenêtre : « Tout voir », une forme cliquée, tirée, annulée, rétablie, une voisine ajoutée, les deux tirées, Ctrl+molette ; les formes gardées"
