#!/usr/bin/env bash
# Drags on a whiteboard that leave the window, with the X server's own
# pointer: the window is smaller than the screen, the pointer goes past its
# right edge with the button held and is released there. Without a window
# manager the keyboard follows the pointer, so the window loses the focus
# on the way out, as with a desktop whose focus follows the mouse. A shape
# moved, its side resized, the shape turned and a marquee drawn each end
# where the pointer was let go, in one undo step; Escape pressed once the pointer came back,
# still held, takes the move back. After the window ends, the shape is read
# back from the workspace's file.
# A probe script in the window leads, as in window_gestures_test.sh.
# Usage: window_board_drag_out_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
window_suite_home

open_new_workspace Atelier
board=$(call create_whiteboard '{"name":"Sortie","parentEntryId":null,"createdBy":"p"}' | id_of)
kill "$pid"; wait "$pid" || true; pid=

{ echo '(() => {'; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  const key = (name) => ['key', name];
  const undo = ['key-down', 'Control_L', 'key', 'z', 'key-up', 'Control_L'];
  const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
  const elements = () => {
    const s = stage();
    const origin = s.container().getBoundingClientRect();
    return s.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      return { id: node.id(), x: node.x(), y: node.y(), rotation: node.rotation(),
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height } };
    });
  };
  const byId = (id) => elements().find((e) => e.id === id);
  const selected = () => stage().find('Transformer')[0]?.nodes().length ?? 0;
  let blurs = 0;
  addEventListener('blur', () => (blurs += 1));

  const run = async () => {
    const row = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Sortie'), 90000);
    if (!row) throw new Error('tableau absent de la barre latérale');
    row.click();
    const canvas = await until(() => stage() && document.querySelector('.wb-canvas'), 30000);
    if (!canvas) throw new Error('tableau jamais dessiné');
    await frames();
    const cb = canvas.getBoundingClientRect();
    // Past the window's right edge, still on the screen (the window is 1360 wide on a 1400 screen).
    const outside = innerWidth + 30;
    say(`vue ${innerWidth}x${innerHeight}, toile jusqu'à ${Math.round(cb.right)}, lâcher à ${outside}`);
    // Back in the window, the button up, over empty board: the keys that follow are the page's again.
    const back = ['move', cb.x + 100, cb.bottom - 100];
    await act(...click({ x: cb.x + 20, y: cb.y + 20 }), ...key('r'), ...click({ x: cb.right - 300, y: cb.y + 300 }));
    if (!(await until(() => elements().length === 1, 10000))) throw new Error('pas de rectangle');
    await act(...key('Escape'), ...key('Escape'));
    const [rest] = elements();
    say(`forme ${rest.id}`);

    // The shape moved past the edge and let go there: the grabbed point stays under where the pointer was let go (the view
    // scrolls on its own meanwhile, the pointer being past the board's edge).
    const drag = async (from) => {
      const grab = centre(from.client);
      await act('move', grab.x, grab.y, 'down', 1, 'glide', grab.x + 100, grab.y, 'glide', outside, grab.y + 20, 'up', 1, ...back);
      const moved = byId(from.id);
      const under = moved && { x: moved.client.x + grab.x - from.client.x, y: moved.client.y + grab.y - from.client.y };
      return { moved, under, ok: !!under && near(under.x, outside, 10.5) && near(under.y, grab.y + 20, 10.5) };
    };
    const before = blurs;
    const out = await drag(rest);
    say(`fenêtre quittée : ${blurs - before} perte(s) de focus`);
    check('glisser lâché hors de la fenêtre : la forme reste où le pointeur l\'a laissée', out.ok, { from: [rest.x, rest.y], ...out.under, outside });
    // Undone only once made: an undo after a dropped move would take the shape away, and the next cases with it.
    if (out.ok) {
      await act(...undo);
      const undone = byId(rest.id);
      check('glisser lâché hors de la fenêtre : une annulation', undone?.x === rest.x && undone?.y === rest.y, undone && [undone.x, undone.y]);
    }

    // Its right side dragged past the edge: the left side stays, the right one is where the pointer was let go.
    const shape = byId(rest.id);
    await act(...click(centre(shape.client)));
    const side = { x: shape.client.x + shape.client.width, y: centre(shape.client).y };
    await act('move', side.x, side.y, 'down', 1, 'glide', side.x + 60, side.y, 'glide', outside, side.y, 'up', 1, ...back);
    const wide = byId(rest.id);
    const right = wide.client.x + wide.client.width;
    const resized = near(wide.x, shape.x, 0.5) && near(right, outside, 10.5);
    check('côté tiré hors de la fenêtre : la forme va jusqu\'au lâcher', resized, { x: wide.x, right, outside });
    if (resized) {
      await act(...undo);
      const narrow = byId(rest.id);
      check('côté tiré hors de la fenêtre : une annulation', narrow !== undefined && near(narrow.client.width, shape.client.width, 0.5), narrow?.client);
    }
    await act(...key('Escape'));

    // Turned from its top-right rotate zone, the pointer let go past the edge level with its centre: a turn of 35°
    // (the zone sits 33.7° above that level, the turn goes by 5°).
    const upright = byId(rest.id);
    await act(...click(centre(upright.client)));
    const mid = centre(upright.client);
    const far = { x: upright.client.x + upright.client.width - mid.x, y: upright.client.y - mid.y };
    const reach = Math.hypot(far.x, far.y);
    const zone = { x: mid.x + far.x * (1 + 14 / reach), y: mid.y + far.y * (1 + 14 / reach) };
    await act('move', zone.x, zone.y, 'down', 1, 'glide', zone.x + 40, mid.y - 20, 'glide', outside, mid.y, 'up', 1, ...back);
    const turned = byId(rest.id);
    check('tourné, lâché hors de la fenêtre : l\'angle du lâcher', turned.rotation === 35, turned.rotation);
    if (turned.rotation !== 0) {
      await act(...undo);
      check('tourné, lâché hors de la fenêtre : une annulation', byId(rest.id)?.rotation === 0, byId(rest.id)?.rotation);
    }
    await act(...key('Escape'));

    // A marquee from empty board above and left of the shape to past the edge.
    const box = byId(rest.id).client;
    const corner = { x: box.x - 60, y: box.y - 40 };
    await act('move', corner.x, corner.y, 'down', 1, 'glide', corner.x + 100, corner.y + 60, 'glide', outside, box.y + box.height + 40, 'up', 1, ...back);
    check('cadre de sélection lâché hors de la fenêtre : la forme choisie', selected() === 1, selected());
    await act(...key('Escape'));

    // Out and back in, still held: Escape takes the move back.
    const still = byId(rest.id);
    const hold = centre(still.client);
    await act('move', hold.x, hold.y, 'down', 1, 'glide', outside, hold.y + 20, 'glide', hold.x - 100, hold.y + 50, 'key', 'Escape', 'up', 1);
    const kept = byId(rest.id);
    check('Échap après un aller-retour hors de la fenêtre : la forme revient', kept.x === still.x && kept.y === still.y, [still.x, still.y, kept.x, kept.y]);

    // The last drag out, as the file keeps it.
    await act(...key('Escape'));
    const last = await drag(byId(rest.id));
    check('second glisser lâché hors de la fenêtre : la forme reste où le pointeur l\'a laissée', last.ok, { ...last.under, outside });
    say(`attendu ${last.moved.x} ${last.moved.y}`);
  };
  addEventListener('load', () =>
    run()
      .catch((error) => {
        say('échec sonde : ' + error.message);
      })
      .finally(() => say('fin')));
})();
JS

run_window_probe "glisser hors de la fenêtre"
shape=$(said | sed -n 's/^forme //p')
expected=$(said | sed -n 's/^attendu //p')
[[ -n "$shape" && -n "$expected" ]] || { echo "la sonde n'a pas dit quelle forme ni où" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=

# The last move, let go outside the window, as the workspace's file keeps it.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Atelier\"}" > /dev/null
call read_preview_state "{\"targetId\":\"$board\"}" > "$work/state"
stored=$(stored_elements "$work/state" | python3 -c 'import json, sys; e = json.load(sys.stdin)[sys.argv[1]]; print(e["x"], e["y"])' "$shape")
read -r want_x want_y <<< "$expected"
python3 -c 'import sys; s = list(map(float, sys.argv[1].split())); w = list(map(float, sys.argv[2:])); sys.exit(0 if all(abs(a - b) <= 0.5 for a, b in zip(s, w)) else 1)' "$stored" "$want_x" "$want_y" ||
  { echo "la forme gardée : $stored au lieu de « $want_x $want_y », où la page l'a laissée" >&2; exit 1; }
echo "glisser hors de la fenêtre : une forme, son côté, sa rotation et un cadre de sélection lâchés hors de la fenêtre, Échap après un aller-retour ; la forme gardée à $stored"
