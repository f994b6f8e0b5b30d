#!/usr/bin/env bash
# The desktop window with the X server's own pointer and keys: a page holding
# an image, a bulleted list followed by a table and a collection view is
# exported as Markdown through the program's own save dialog (the file's
# name typed in it), and the file reads back as separate blocks; then a milestone of the
# page is made from the history panel, the text changed, and the milestone's
# preview shows the image (drawn, not a broken frame) and the collection
# view, without the change.
# A probe script in the window leads (window_probe.js): it asks for the
# inputs it wants; "dialogue X Y" asks for the click at X,Y that opens the
# save dialog, which this script then fills through x11_input.py.
# Usage: window_versions_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
work=$(mktemp -d)
# The program starts in the export's folder, where the save dialog opens, so that only the file's
# name is typed there (a typed folder path races the dialog's completion of names).
out=$work/export
pid=
trap 'stop_and_remove "$work" $pid' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
data=$work/data
onboarded_data "$data"
exported=$out/page.md
mkdir -p "$out"
program=$(realpath "$program")

open_new_workspace Carnet
# A 60 × 40 red PNG, stored as the workspace's asset.
png=$(python3 -c '
import json, struct, zlib
w, h = 60, 40
raw = b"".join(b"\x00" + b"\xd0\x40\x40" * w for _ in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
print(json.dumps(list(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
  + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))))')
asset=$(call insert_asset_from_bytes "{\"workspaceId\":\"$id\",\"data\":$png,\"mimeType\":\"image/png\"}" |
  python3 -c 'import json, sys; print(json.load(sys.stdin))')
page=$(call create_object '{"object":{"object_type_id":"page","name":"Avec image"}}' | id_of)
call place_object_in_tree "{\"objectId\":\"$page\",\"parentEntryId\":null,\"position\":null}" > /dev/null
kill "$pid"; wait "$pid" || true; pid=

{
  echo '(() => {'
  printf 'const asset = %s;\n' "'$asset'"
  cat "$here/window_probe.js"
  cat <<'JS'
  const clickOn = async (element) => act(...click(centre(await settled(element))));
  const shown = (selector, text) =>
    [...document.querySelectorAll(selector)].find((e) => e.offsetParent && (text === undefined || e.textContent.trim() === text));

  const run = async () => {
    const entry = await until(() => shown('aside.sidebar .name', 'Avec image'), 90000);
    if (!entry) throw new Error('page absente de la barre latérale');
    await clickOn(entry);
    const text = await until(() => shown('.rte-document .ProseMirror[contenteditable="true"]'), 15000);
    if (!text) throw new Error('pas d\'éditeur');
    // The page's blocks, put in as the slash menu and the image dialog put them.
    text.editor.chain().focus('end').insertContent([
      { type: 'paragraph', content: [{ type: 'text', text: 'Texte de base.' }] },
      { type: 'paragraph', content: [{ type: 'image', attrs: { assetId: asset, alt: '' } }] },
      ...['un', 'deux'].map((t) => ({ type: 'bulletItem', attrs: { level: 1 }, content: [{ type: 'text', text: t }] })),
      { type: 'table', content: [['A', 'B'], ['1', '2']].map((row, r) => ({ type: 'tableRow',
        content: row.map((t) => ({ type: r === 0 ? 'tableHeader' : 'tableCell', content: [{ type: 'paragraph', content: [{ type: 'text', text: t }] }] })) })) },
      { type: 'collectionView', attrs: { viewType: 'table', source: 'manual' } }
    ]).run();
    const drawn = (root) => [...root.querySelectorAll('img')].some((img) => img.complete && img.naturalWidth === 60);
    check('l\'image se dessine dans la page', (await until(() => drawn(text), 15000)) === true, text.querySelectorAll('img').length);
    if (!(await until(() => text.querySelector('.dbview-block .collection-frame'), 15000))) throw new Error('la vue de collection ne se dessine pas');
    // Time for the text's save before the export and the milestone.
    await new Promise((resolve) => setTimeout(resolve, 2000));

    // Export as Markdown: the program's save dialog, the path typed in it.
    const share = await until(() => shown('button[title="Partager ce document"]'), 5000);
    if (!share) throw new Error('pas de bouton « Partager »');
    await clickOn(share);
    const markdown = await until(() => [...document.querySelectorAll('[role="menuitem"], button')].find((e) => e.offsetParent && e.textContent.includes('Exporter en Markdown')), 5000);
    if (!markdown) throw new Error('pas de « Exporter en Markdown… »');
    // The click opens the dialog, which takes the keys from then on: this script's Pause could not
    // come back, so the shell clicks and fills the dialog on its own.
    const at = centre(await settled(markdown));
    say('dialogue ' + Math.round(at.x) + ' ' + Math.round(at.y));
    const toast = await until(() => [...document.querySelectorAll('.toast')].find((e) => /Markdown/.test(e.textContent)), 60000);
    check('l\'export dit qu\'il a eu lieu', toast?.textContent.includes('Document exporté en Markdown.') === true, toast?.textContent);

    // A milestone of the page from the history panel.
    const panel = shown('button[aria-label="Afficher le panneau latéral"]');
    if (panel) await clickOn(panel);
    const named = (e) => [e.textContent, e.getAttribute('aria-label'), e.getAttribute('title')].some((t) => t?.includes('Historique des versions'));
    const tab = await until(() => [...document.querySelectorAll('[role="tab"]')].find((e) => e.offsetParent && named(e)), 10000);
    if (!tab) throw new Error('pas d\'onglet « Historique des versions »');
    if (tab.getAttribute('aria-selected') !== 'true') await clickOn(tab);
    const mark = await until(() => shown('button', 'Marquer cette version'), 10000);
    if (!mark) throw new Error('pas de « Marquer cette version »');
    await clickOn(mark);
    const name = await until(() => shown('input[placeholder="Nom du jalon…"]'), 5000);
    if (!name) throw new Error('pas de champ « Nom du jalon… »');
    await clickOn(name);
    await act('type', 'avant');
    const create = await until(() => shown('button', 'Créer le jalon'), 5000);
    if (!create) throw new Error('pas de « Créer le jalon »');
    await clickOn(create);
    const milestone = await until(() => [...document.querySelectorAll('li.entry')].find((e) => e.offsetParent && e.textContent.includes('avant')), 15000);
    if (!milestone) throw new Error('le jalon « avant » ne se montre pas');

    // A change at the start of the text, then the milestone's preview.
    const first = [...text.querySelectorAll('p')].find((p) => p.textContent === 'Texte de base.');
    const start = first.getBoundingClientRect();
    await act(...click({ x: start.x + 1, y: start.y + start.height / 2 }), 'type', 'ajout', 'key', 'space');
    check('la page change', (await until(() => text.textContent.includes('ajout Texte'), 5000)) === true, first.textContent);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await clickOn(milestone);
    const restore = await until(() => shown('button', 'Restaurer ce texte'), 15000);
    if (!restore) throw new Error('pas d\'aperçu du jalon (« Restaurer ce texte » absent)');
    const preview = await until(() => shown('.rte-document .ProseMirror[contenteditable="false"]'), 10000);
    if (!preview) throw new Error('pas d\'aperçu du jalon');
    check('l\'aperçu du jalon dessine l\'image', (await until(() => drawn(preview), 15000)) === true,
      [...preview.querySelectorAll('img')].map((img) => [img.complete, img.naturalWidth]));
    check('l\'aperçu du jalon dessine la vue de collection',
      (await until(() => preview.querySelector('.dbview-block .collection-frame'), 15000)) !== null, preview.innerHTML.slice(0, 300));
    check('l\'aperçu du jalon montre le texte d\'alors', preview.textContent.includes('Texte de base.') && !preview.textContent.includes('ajout'),
      preview.textContent.slice(0, 200));
    await new Promise((resolve) => setTimeout(resolve, 500));
  };
  addEventListener('load', () =>
    run()
      .catch((error) => {
        say('échec sonde : ' + error.message);
      })
      .finally(() => say('fin')));
})();
JS
} > "$work/probe.js"

input() { python3 "$here/x11_input.py" "$@"; }
# The save dialog's window (its title « Enregistrer »), or nothing while it has none.
save_dialog() {
  xwininfo -root -tree | awk '/"Enregistrer": \(/ && !found { print $1; found = 1 }'
}
(cd "$out" && OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data exec "$program") > "$work/out" 2> "$work/err" &
pid=$!
await_window 200 0.3 "fenêtre « main » introuvable"
given=0
clicked=
filled=
finished=
for _ in $(seq 1 1500); do
  give_asked_inputs
  if [[ -z "$filled" ]] && said | holds '^dialogue '; then
    if [[ -z "$clicked" ]]; then
      read -r x y _ _ < <(window_geometry "$window")
      read -r cx cy < <(said | sed -n 's/^dialogue //p')
      input do "$x" "$y" move "$cx" "$cy" down 1 up 1
      clicked=1
    fi
    dialog=$(save_dialog)
    if [[ -n "$dialog" ]]; then
      sleep 0.5
      read -r x y w h < <(window_geometry "$dialog")
      # The name field has the focus: its text replaced by the file's name, as a user types one.
      input do "$x" "$y" move $((w / 2)) $((h / 2)) key-down Control_L key a key-up Control_L type page.md key Return
      filled=1
    fi
  fi
  if said | holds -x fin; then finished=1; break; fi
  still_running
  sleep 0.2
done
[[ -n "$shot" ]] && import -window root "$shot"
[[ -n "$finished" ]] || { echo "la sonde n'a pas fini" >&2; said >&2; exit 1; }
said | grep -v '^faire ' >&2
if said | holds '^échec'; then echo "versions dans la fenêtre : échec" >&2; exit 1; fi
[[ -n "$filled" ]] || { echo "la fenêtre « Enregistrer » ne s'est jamais ouverte" >&2; exit 1; }
[[ -f "$exported" ]] || { echo "pas de fichier Markdown à $exported" >&2; exit 1; }
# The list, the table and the text read back by the page's own Markdown reader as separate blocks.
blocks=$(cd "$here/../../web" && node --input-type=module -e '
import { marked } from "marked";
import { readFileSync } from "node:fs";
console.log(marked.lexer(readFileSync(process.argv[1], "utf8")).filter((t) => t.type !== "space").map((t) => t.type).join(" "));' "$exported")
[[ $blocks == *"list table"* && $blocks == "paragraph"* ]] ||
  { echo "le Markdown exporté se relit « $blocks » au lieu d'une liste puis un tableau" >&2; cat "$exported" >&2; exit 1; }
echo "versions dans la fenêtre : export Markdown par le dialogue ($blocks) ; aperçu du jalon avec son image et sa vue de collection"
