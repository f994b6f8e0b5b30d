#!/usr/bin/env bash
# The desktop window with the X server's own pointer and keys as a user
# gives them: "2,5" typed in a book's number cell is kept as 2.5, and on its
# page Ctrl+= and Ctrl+0 zoom the window; "2,5" in quick access's property
# filter reads 2,5; a short word in the book's text, a pause and Enter keep
# the word and start a line, no link; keys typed at once after « Nouvelle
# page » all land in the new title; two options ticked and a tag's colour
# picked twice, each while the first save's answer is held back, keep the
# second edit on screen and in the file; two values typed one after the
# other (a text left by Tab for a number, a number left by a click into a
# text, a text then a day picked), the first save's answer held back while
# the second is typed, keep both on screen, through the program and in the
# workspace's file. Letters typed on a value's button reached by Tab open
# its editor with all of them, and Enter leaves the focus on the value, on
# the book's page and in its Type's grid, whose screen its tab names; a
# number refused in quick access's filter keeps its menu, the text typed and
# the refusal. On a whiteboard, a rectangle's
# side dragged past the opposite edge, a right click on the way ending
# nothing, gives the mirrored box, upright; a right click in the middle of a
# drag opens no menu and the shape goes on following; Space held while a
# rectangle is drawn pans the view; a Ctrl+wheel zoom in the middle of a
# drag keeps the grabbed point under the pointer; Escape from a selected
# table cell leaves the table and the next tool key is the board's; Ctrl+wheel
# and Ctrl+= zoom the board, not the window (over the title bar Ctrl+wheel
# still zooms the window).
# A probe script in the window leads: it reads the screen as it stands, says
# on stderr ("[sonde] faire ...") the inputs it wants at which page points,
# and says what it found ("ok ..." or "échec ..."). This script gives each
# set of inputs through x11_input.py, ended by a Pause key the probe takes
# as "all given". After the window ends, the box is read back from the
# workspace's file through ombrel-loopback, and the book's number.
# Usage: window_gestures_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
window_suite_home

open_new_workspace Carnet
board=$(call create_whiteboard '{"name":"Gestes","parentEntryId":null,"createdBy":"p"}' | id_of)
# A property of the books, made through the program; prints its id.
book_property() {  # <name> <kind> <position> [options as JSON]
  local made
  made=$(python3 -c 'import uuid; print(uuid.uuid4())')
  call upsert_property_definition "{\"definition\":{\"id\":\"$made\",\"object_type_id\":\"$books\",\"owner_object_id\":null,
    \"name\":\"$1\",\"value_kind\":\"$2\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":true,
    \"default_value\":null,\"select_options\":${4:-[]},\"allowed_object_type_ids\":null,\"position\":$3}}" > /dev/null || return 1
  echo "$made"
}
# A book with a number property, for "2,5" typed in its cell.
books=$(call create_object_type '{"name":"Livres"}' | id_of)
mark=$(book_property Note number 0)
# A several-choice property and a tag, for the quick edits made while an answer is late.
genre=$(book_property Genre multi_select 1 '["Polar","BD"]')
# A text, a date and a second number, for two values typed one after the other while the first save's answer is late.
author=$(book_property Auteur text 2)
published=$(book_property Parution date 3)
pages=$(book_property Pages number 4)
# A text reached by Tab, then typed into in the Type's grid.
publisher=$(book_property Éditeur text 5)
book=$(call create_object "{\"object\":{\"object_type_id\":\"$books\",\"name\":\"Dune\"}}" | id_of)
tag=$(call create_tag '{"name":"urgent","color":null}' | id_of)
call attach_tag "{\"objectId\":\"$book\",\"tagId\":\"$tag\"}" > /dev/null
call place_object_in_tree "{\"objectId\":\"$book\",\"parentEntryId\":null,\"position\":null}" > /dev/null
# Pages whose names short words begin or hold, for the words typed in the book's text.
for name in "Cahier des charges" "Idées en vrac" "Notes de réunion"; do
  call create_object "{\"object\":{\"object_type_id\":\"page\",\"name\":\"$name\"}}" > /dev/null
done
kill "$pid"; wait "$pid" || true; pid=

{ echo '(() => {'; echo "const publisherId = '$publisher';"; cat "$here/window_probe.js"; cat <<'JS'; } > "$work/probe.js"
  // The first answer of a command from now on held back until `release()`, as on a slow link: the
  // call reaches the program at once, which applies it; `later()` counts the calls sent meanwhile.
  const realFetch = window.fetch.bind(window);
  const holds = new Map();
  window.fetch = async (input, init) => {
    const command = String(input instanceof Request ? input.url : input).split('?')[0].split('/').pop();
    const hold = holds.get(command);
    if (hold?.first === false) hold.later += 1;
    const response = await realFetch(input, init);
    if (hold?.first) {
      hold.first = false;
      await hold.released;
    }
    return response;
  };
  const holdFirstAnswer = (command) => {
    const hold = { first: true, later: 0 };
    hold.released = new Promise((resolve) => (hold.release = resolve));
    holds.set(command, hold);
    return { release: () => hold.release(), later: () => hold.later, sent: () => !hold.first };
  };
  const key = (name) => ['key', name];
  const undo = ['key-down', 'Control_L', 'key', 'z', 'key-up', 'Control_L'];
  const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

  const elements = () => {
    const s = stage();
    const origin = s.container().getBoundingClientRect();
    return s.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      return { id: node.id(), type: node.getAttr('wbType'), x: node.x(), y: node.y(), rotation: node.rotation(),
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height } };
    });
  };
  const view = () => {
    const s = stage();
    const origin = s.container().getBoundingClientRect();
    return { x: s.x() + origin.left, y: s.y() + origin.top, scale: s.scaleX() };
  };
  const byId = (id) => elements().find((e) => e.id === id);
  const menuOpen = () => document.querySelector('.wb-ctx') !== null;

  const run = async () => {
    // "2,5" typed in the book's number cell.
    const book = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Dune'), 90000);
    if (!book) throw new Error('livre absent de la barre latérale');
    book.click();
    const fold = await until(() => [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Propriétés' && e.offsetParent), 20000);
    if (!fold) throw new Error('pas de « Propriétés »');
    await act(...click(centre(await settled(fold))));
    const cell = await until(() => document.querySelector('.properties-table .value-editor[data-value-kind="number"]'), 5000);
    if (!cell) throw new Error('pas de cellule de nombre');
    await act(...click(centre(await settled(cell))));
    const field = await until(() => document.activeElement?.matches('.properties-table input.value-input') && document.activeElement, 5000);
    if (!field) throw new Error('la cellule ne s\'édite pas');
    await act('type', '2,5', ...key('Return'));
    await until(() => !document.querySelector('.properties-table input.value-input'), 5000);
    say('nombre affiché ' + JSON.stringify(document.querySelector('.properties-table .value-editor[data-value-kind="number"]')?.textContent.trim()));

    // Two options ticked while the first save's answer is held back: both stay.
    const choices = await until(() => [...document.querySelectorAll('.properties-table [aria-label="Choisir une option"]')].find((e) => e.offsetParent), 5000);
    if (!choices) throw new Error('pas de menu « Choisir une option » pour Genre');
    await act(...click(centre(await settled(choices))));
    const option = (name) => [...document.querySelectorAll('[role="menu"][aria-label="Choisir une option"] [role="menuitemcheckbox"]')].find((e) => e.textContent.trim() === name);
    if (!(await until(() => option('Polar') && option('BD'), 5000))) throw new Error('pas d\'options Polar et BD');
    const ticks = holdFirstAnswer('set_property_value');
    const polar = centre(await settled(option('Polar')));
    const bd = centre(await settled(option('BD')));
    await act(...click(polar), ...click(bd), ...key('Escape'));
    const pills = () => [...document.querySelectorAll('.properties-table .pill')].map((e) => e.textContent.trim()).join(',');
    check('deux cases cochées vite : la première réponse encore retenue, les deux se voient',
      ticks.sent() && (await until(() => pills() === 'Polar,BD', 5000)) === true, [ticks.sent(), pills()]);
    ticks.release();
    check('deux cases cochées vite : la seconde s\'enregistre après la réponse à la première', (await until(() => ticks.later() > 0, 5000)) === true, ticks.later());
    await new Promise((resolve) => setTimeout(resolve, 500));
    check('deux cases cochées vite : les deux restent une fois tout répondu', pills() === 'Polar,BD', pills());

    // A tag's colour picked twice, the first answer late: the second stays on the chip.
    const swatch = () => [...document.querySelectorAll('button[aria-label="Changer la couleur de urgent"]')].find((e) => e.offsetParent);
    if (!(await until(swatch, 5000))) throw new Error('pas de tag « urgent » sur la fiche');
    const colour = (code) => until(() => [...document.querySelectorAll('[aria-label="Couleurs"] button.swatch')].find((e) => e.getAttribute('aria-label') === code), 5000);
    const pick = async (code) => {
      await act(...click(centre(await settled(swatch()))));
      const button = await colour(code);
      if (!button) throw new Error('pas de couleur ' + code + ' dans la palette');
      await act(...click(centre(await settled(button))));
    };
    const colours = holdFirstAnswer('set_tag_color');
    await pick('#d97d7d');
    await pick('#7cc47f');
    const chip = () => swatch()?.closest('.tag-chip')?.style.getPropertyValue('--tag-color');
    check('couleur choisie deux fois : choisie pendant que la première réponse est retenue', colours.sent(), colours.sent());
    colours.release();
    check('couleur choisie deux fois : la seconde s\'enregistre après la réponse à la première', (await until(() => colours.later() > 0, 5000)) === true, colours.later());
    check('couleur choisie deux fois, la première réponse en retard : la seconde reste', (await until(() => chip() === '#7cc47f', 5000)) === true, chip());
    await new Promise((resolve) => setTimeout(resolve, 500));
    check('couleur choisie deux fois : la seconde reste une fois tout répondu', chip() === '#7cc47f', chip());

    // Two values typed one after the other, the first save's answer held back until the second is
    // typed: left by Tab, by a click straight into the next field, or for a day picked in a date.
    const valueOf = (name) =>
      [...document.querySelectorAll('.properties-table .value-editor')].find((e) => e.querySelector(`[aria-label="Modifier ${name}"], [aria-label="${name}"]`));
    const shownOf = (name) => valueOf(name)?.textContent.trim();
    const startTyping = async (name) => {
      await act(...click(centre(await settled(valueOf(name)))));
      if (!(await until(() => document.activeElement?.matches(`.properties-table input[aria-label="${name}"]`), 5000)))
        throw new Error(`la valeur ${name} ne s'édite pas`);
    };
    const typedInput = () => document.querySelector('.properties-table input.value-input');
    const quickEdits = [
      ['un texte quitté par Tab, puis un nombre', async () => {
        await startTyping('Auteur');
        await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', 'asimov', ...key('Tab'));
        await startTyping('Pages');
        await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', '7');
      }, 'asimov', '7'],
      ['un nombre quitté d\'un clic dans un texte', async () => {
        await startTyping('Pages');
        await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', '8');
        const next = centre(await settled(valueOf('Auteur')));
        await act(...click(next), 'key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', 'herbert');
      }, 'herbert', '8'],
      ['un texte, puis un jour choisi', async () => {
        await startTyping('Auteur');
        await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', 'lem');
        await act(...click(centre(await settled(valueOf('Parution').querySelector('button')))));
        const day = await until(() => document.querySelector('[data-day="2027-01-14"]'), 5000);
        if (!day) throw new Error('pas de 14 janvier 2027 dans le calendrier');
        await act(...click(centre(await settled(day))));
      }, 'lem', '8']
    ];
    for (const [road, edit, text, number] of quickEdits) {
      const values = holdFirstAnswer('set_property_value');
      await edit();
      check(`deux valeurs vite, ${road} : la première réponse retenue pendant la seconde`, values.sent(), values.sent());
      // What is still being typed stays in its field when the first answer lands.
      const typing = typedInput()?.value ?? null;
      values.release();
      await new Promise((resolve) => setTimeout(resolve, 300));
      check(`deux valeurs vite, ${road} : ce qui se tape garde son texte à la réponse`, (typedInput()?.value ?? null) === typing, [typing, typedInput()?.value]);
      if (typedInput()) await act(...key('Return'));
      const both = () => [shownOf('Auteur'), shownOf('Pages')];
      check(`deux valeurs vite, ${road} : les deux se voient une fois tout répondu`,
        (await until(() => both()[0] === text && both()[1] === number, 5000)) === true, both());
    }
    check('deux valeurs vite : le jour choisi se voit', shownOf('Parution') === '14 janvier 2027', shownOf('Parution'));

    // Tab from the last value typed onto the next value's button, then letters: they all open its editor.
    const publisherButton = '.properties-table [aria-label="Modifier Éditeur"]';
    await startTyping('Pages');
    for (let tabs = 0; tabs < 6 && !document.activeElement?.matches(publisherButton); tabs += 1) await act(...key('Tab'));
    check('Tab sur la valeur Éditeur : son bouton a le focus', document.activeElement?.matches(publisherButton), document.activeElement?.outerHTML.slice(0, 120));
    await act('type', 'gallimard');
    check('des lettres tapées sur le bouton d\'une valeur : son champ les a toutes',
      (await until(() => typedInput()?.value === 'gallimard', 5000)) === true, typedInput()?.value);
    await act(...key('Return'));
    check('Entrée dans une valeur de la fiche : le focus reste sur la valeur',
      (await until(() => document.activeElement?.matches(publisherButton), 5000)) === true, document.activeElement?.outerHTML.slice(0, 120));
    check('Entrée dans une valeur de la fiche : la valeur se voit', (await until(() => shownOf('Éditeur') === 'gallimard', 5000)) === true, shownOf('Éditeur'));
    // Away from a board, Ctrl+= and Ctrl+0 zoom the window.
    const full = innerWidth;
    await act('key-down', 'Control_L', 'key', 'equal', 'key-up', 'Control_L');
    check('Ctrl+= sur une fiche : la fenêtre zoome', await until(() => innerWidth < full, 5000), [full, innerWidth]);
    await act('key-down', 'Control_L', 'key', '0', 'key-up', 'Control_L');
    check('Ctrl+0 sur une fiche : la fenêtre revient à sa taille', await until(() => innerWidth === full, 5000), [full, innerWidth]);

    // "2,5" typed in quick access's property filter reads 2.5.
    await act('key-down', 'Control_L', 'key', 'k', 'key-up', 'Control_L');
    const addProperty = await until(() => [...document.querySelectorAll('button.chip-add')].find((e) => e.textContent.trim() === '+ Propriété'), 5000);
    if (!addProperty) throw new Error('pas de « + Propriété » dans l\'accès rapide');
    await act(...click(centre(await settled(addProperty))));
    const noteItem = await until(() => [...document.querySelectorAll('[aria-label="Filtre"] button.item')].find((e) => e.querySelector('.label')?.textContent.trim() === 'Note'), 5000);
    if (!noteItem) throw new Error('pas de « Note » parmi les propriétés filtrables');
    await act(...click(centre(await settled(noteItem))));
    const valueField = await until(() => document.querySelector('[aria-label="Filtre"] input.field'), 5000);
    if (!valueField) throw new Error('pas de champ de valeur');
    // A text that is no number first: the menu stays with it and says why.
    await act(...click(centre(await settled(valueField))), 'key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', 'abc', ...key('Return'));
    const refusal = () => document.querySelector('[aria-label="Filtre"] [role="alert"]')?.textContent;
    check('« abc » refusé dans le filtre de nombre : le menu reste, le texte et le refus avec',
      (await until(() => refusal() === "« abc » n'est pas un nombre : la valeur reste inchangée.", 5000)) === true &&
        document.querySelector('[aria-label="Filtre"] input.field')?.value === 'abc', [refusal(), document.querySelector('[aria-label="Filtre"] input.field')?.value]);
    await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', '2,5', ...key('Return'));
    const chipText = () => [...document.querySelectorAll('.chip-main .chip-text')].map((e) => e.textContent.trim()).find((t) => t.startsWith('Note'));
    check('« 2,5 » dans le filtre de propriété de l\'accès rapide : lu 2,5', (await until(() => chipText() === 'Note : 2,5', 5000)) === true, chipText());
    await act(...key('Escape'));
    await until(() => !document.querySelector('input.search-input'), 3000);
    if (document.querySelector('input.search-input')) await act(...key('Escape'));

    // The Type's screen: its tab names it, and Enter in a grid cell leaves the focus in the grid.
    const typeRow = await until(() => [...document.querySelectorAll('aside.sidebar .type-item-btn')].find((e) => e.textContent.trim() === 'Livres'), 5000);
    if (!typeRow) throw new Error('pas de Type « Livres » dans la barre latérale');
    await act(...click(centre(await settled(typeRow))));
    const tabLabel = () => document.querySelector('.tabs-scroll .tab.active .tab-label')?.textContent;
    check('l\'écran d\'un Type : son onglet le nomme', (await until(() => tabLabel() === 'Livres', 5000)) === true, tabLabel());
    const gridCell = await until(() => document.querySelector('.object-grid .object-value[data-property-id="' + publisherId + '"]'), 10000);
    if (!gridCell) throw new Error('pas de cellule Éditeur dans la grille');
    // A text cell's box runs on under the next columns: its own column is its first 150 px.
    const cellBox = await settled(gridCell);
    const cellCentre = { x: cellBox.x + 20, y: cellBox.y + cellBox.height / 2 };
    await act(...click(cellCentre));
    if (!(await until(() => document.activeElement?.matches('.object-grid input.value-input'), 5000)))
      throw new Error('la cellule de la grille ne s\'édite pas : ' + JSON.stringify([cellCentre, cellBox]) + ' ' +
        (document.elementFromPoint(cellCentre.x, cellCentre.y)?.outerHTML.slice(0, 160) ?? 'rien') + ' focus ' + (document.activeElement?.outerHTML.slice(0, 100) ?? 'rien'));
    await act('key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L', 'type', 'folio', ...key('Return'));
    const gridButton = '.object-grid [aria-label="Modifier Éditeur"]';
    check('Entrée dans une cellule de la grille : le focus reste sur la cellule',
      (await until(() => document.activeElement?.matches(gridButton), 5000)) === true, document.activeElement?.outerHTML.slice(0, 120));
    await act('type', 'x');
    check('Entrée dans une cellule de la grille : la touche suivante va à la cellule',
      (await until(() => document.activeElement?.matches('.object-grid input.value-input') && document.activeElement.value === 'x', 5000)) === true, document.activeElement?.outerHTML.slice(0, 120));
    await act(...key('Escape'));

    // A short word, a pause, Enter: the word stays, and a new line starts.
    book.click();
    await until(() => [...document.querySelectorAll('.breadcrumb-current')].some((e) => e.offsetParent && e.textContent.trim() === 'Dune'), 5000);
    const text = await until(() => [...document.querySelectorAll('.rte-document .ProseMirror[contenteditable="true"]')].find((e) => e.offsetParent), 10000);
    if (!text) throw new Error('pas de texte éditable sur la fiche');
    text.querySelector('p').scrollIntoView({ block: 'center' });
    await frames();
    const line = text.querySelector('p').getBoundingClientRect();
    await act(...click({ x: line.x + 20, y: line.y + line.height / 2 }));
    if (!(await until(() => text.contains(document.activeElement), 3000)))
      throw new Error('le clic dans le texte ne le focalise pas : ' + JSON.stringify(line) + ' ' +
        (document.elementFromPoint(line.x + 20, line.y + line.height / 2)?.outerHTML.slice(0, 160) ?? 'rien') + ' focus ' + (document.activeElement?.outerHTML.slice(0, 100) ?? 'rien'));
    await act('type', 'on', ...key('space'), 'type', 'garde', ...key('space'), 'type', 'en');
    await new Promise((resolve) => setTimeout(resolve, 700));
    await act(...key('Return'), 'type', 'fin');
    const lines = () => [...text.querySelectorAll('p')].map((p) => p.textContent);
    check('« en », une pause, Entrée : le mot reste, une ligne commence', (await until(() => lines().join('|').endsWith('on garde en|fin'), 5000)) === true, lines());
    check('« en », une pause, Entrée : aucun lien', text.querySelector('.objectref-chip') === null, text.innerHTML.slice(0, 300));

    // Keys typed at once after « Nouvelle page » name the new page.
    const newPage = document.querySelector('aside.sidebar button[title="Nouvelle page"]');
    if (!newPage) throw new Error('pas de « Nouvelle page »');
    await act(...click(centre(newPage.getBoundingClientRect())), 'type', 'rapide0');
    const title = () => [...document.querySelectorAll('textarea.title-input')].find((e) => e.offsetParent);
    check('« Nouvelle page » puis des touches aussitôt : le titre les a toutes', (await until(() => title()?.value === 'rapide0', 5000)) === true, title()?.value);
    // Its title still focused, Ctrl+N and keys at once: they name the second page, not the first.
    await act('key-down', 'Control_L', 'key', 'n', 'key-up', 'Control_L', 'type', 'titre800');
    check('Ctrl+N, le titre encore focalisé, puis des touches : le nouveau titre les a toutes', (await until(() => title()?.value === 'titre800', 5000)) === true, title()?.value);
    await act(...key('Return'));
    const names = () => [...document.querySelectorAll('aside.sidebar .name')].map((e) => e.textContent.trim());
    check('Ctrl+N, le titre encore focalisé : la première page garde son nom', (await until(() => names().includes('rapide0') && names().includes('titre800'), 5000)) === true, names());

    const row = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Gestes'), 10000);
    if (!row) throw new Error('tableau absent de la barre latérale');
    row.click();
    const canvas = await until(() => stage() && document.querySelector('.wb-canvas'), 30000);
    if (!canvas) throw new Error('tableau jamais dessiné');
    await frames();
    const cb = canvas.getBoundingClientRect();
    say(`vue ${innerWidth}x${innerHeight} toile ${Math.round(cb.width)}x${Math.round(cb.height)}`);
    const at = (x, y) => ({ x: cb.x + x, y: cb.y + y });
    const count = (n) => until(() => elements().length === n, 10000);

    // A 120 × 80 rectangle whose right side goes 40 past its left edge, a right click on the way.
    await act(...click(at(20, 20)), ...key('r'), ...click(at(400, 300)));
    if (!(await count(1))) throw new Error('pas de rectangle');
    const [shape] = elements();
    await act(...click(centre(shape.client)));
    const side = { x: shape.client.x + shape.client.width, y: centre(shape.client).y };
    await act('move', side.x, side.y, 'down', 1, 'glide', side.x - 60, side.y, 'down', 3, 'up', 3,
      'glide', shape.client.x - 40, side.y, 'up', 1);
    const flipped = byId(shape.id);
    check('bord passé : sans demi-tour', flipped.rotation === 0, flipped);
    check('bord passé : 40 × 80 à gauche de l\'ancien bord',
      near(flipped.client.width, 40, 1) && near(flipped.client.height, 80, 1) && near(flipped.client.x, shape.client.x - 40, 1), flipped);
    check('bord passé : pas de menu', !menuOpen(), null);
    say(`boîte ${shape.id}`);
    await act(...key('Escape'));

    // A right click in the middle of a drag ends nothing.
    const rest = byId(shape.id);
    const grab = centre(rest.client);
    await act('move', grab.x, grab.y, 'down', 1, 'glide', grab.x + 100, grab.y + 20, 'down', 3, 'up', 3,
      'glide', grab.x + 200, grab.y + 60, 'up', 1);
    let dragged = byId(shape.id);
    check('clic droit pendant un glisser : la forme suit jusqu\'au lâcher',
      near(dragged.x, rest.x + 200, 10.5) && near(dragged.y, rest.y + 60, 10.5), { rest, dragged });
    check('clic droit pendant un glisser : pas de menu', !menuOpen(), null);
    await act(...undo);
    dragged = byId(shape.id);
    check('clic droit pendant un glisser : une annulation', dragged.x === rest.x && dragged.y === rest.y, { rest, dragged });

    // Space held while a rectangle is drawn pans the view.
    const before = view();
    const start = at(700, 150);
    // Each of Space's presses is in the page before the next move: a loaded engine can hand the page
    // a move given after a key before the key, and the view would then pan from that later point.
    await act(...key('r'), 'move', start.x, start.y, 'down', 1, 'glide', start.x + 60, start.y + 40, 'key-down', 'space');
    await act('move', start.x + 60, start.y + 40, 'glide', start.x + 160, start.y + 90, 'key-up', 'space');
    await act('move', start.x + 160, start.y + 90, 'glide', start.x + 200, start.y + 130, 'up', 1);
    await count(2);
    const panned = view();
    check('Espace pendant un tracé : la vue suit le pointeur',
      near(panned.x - before.x, 100, 1) && near(panned.y - before.y, 50, 1), { before, panned });
    const drawn = elements().find((e) => e.id !== shape.id);
    check('Espace pendant un tracé : le rectangle va de l\'appui au lâcher',
      drawn !== undefined && near(drawn.client.width, 100, 10.5) && near(drawn.client.height, 80, 10.5), drawn);
    await act(...undo, ...key('v'));
    await count(1);

    // Ctrl+wheel in the middle of a drag: the grabbed point stays under the pointer.
    const still = byId(shape.id);
    const hold = { x: Math.round(still.client.x + 30), y: Math.round(still.client.y + 20) };
    const inside = { x: (hold.x - panned.x) / panned.scale - still.x, y: (hold.y - panned.y) / panned.scale - still.y };
    const end = { x: hold.x + 180, y: hold.y + 100 };
    await act('move', hold.x, hold.y, 'down', 1, 'glide', hold.x + 80, hold.y + 40, 'key-down', 'Control_L', 'wheel', 'up',
      'glide', end.x, end.y, 'up', 1, 'key-up', 'Control_L');
    const zoomed = view();
    const moved = byId(shape.id);
    const under = { x: (end.x - zoomed.x) / zoomed.scale, y: (end.y - zoomed.y) / zoomed.scale };
    check('zoom pendant un glisser : la vue a zoomé', zoomed.scale !== panned.scale, zoomed);
    check('zoom pendant un glisser : le point saisi reste sous le pointeur',
      near(moved.x + inside.x, under.x, 1) && near(moved.y + inside.y, under.y, 1), { moved, inside, under });
    await act(...undo);
    const back = byId(shape.id);
    check('zoom pendant un glisser : une annulation', back.x === still.x && back.y === still.y, { still, back });

    // Escape from a selected table cell leaves the table; "r" is then the board's.
    const more = document.querySelector('[aria-label="Outils whiteboard"] button[aria-label="Plus d\'éléments"]');
    await act(...click(centre(await settled(more))));
    const item = await until(() => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === 'Tableau'), 5000);
    if (!item) throw new Error('pas de « Tableau » dans « Plus d\'éléments »');
    const place = { x: cb.x + cb.width / 2 - 100, y: cb.y + cb.height - 200 };
    await act(...click(centre(await settled(item))), ...click(place));
    const editor = () => document.querySelector('.wb-editor-layer .wb-table-edit .ProseMirror');
    if (!(await until(() => editor() && document.activeElement?.closest('.wb-table-edit'), 10000))) throw new Error('tableau jamais en édition');
    await act('type', 'etape', ...key('Escape'));
    check('tableau : la première Échap choisit la cellule', Boolean(await until(() => editor()?.querySelector('.selectedCell'), 5000)), null);
    await act(...key('Escape'));
    check('tableau : la seconde Échap quitte le tableau', await until(() => editor() === null, 5000), null);
    await act(...key('r'));
    check('tableau : « r » choisit le rectangle', Boolean(await until(() => /^Forme : Rectangle/.test(pressedTool()), 5000)), pressedTool());
    await act(...key('v'), ...key('Escape'));
    check('tableau : la touche n\'a rien ajouté', Boolean(await count(2)), elements().length);

    // The table selected, a double click on that filled cell, one Escape, a tool key: the first
    // click opens the editor on the cell, whose second press must leave the cell selected, not a caret.
    const table = elements().find((e) => e.type === 'table');
    const cellAt = { x: table.client.x + 30, y: table.client.y + 14 };
    await act(...click({ x: table.client.x + table.client.width - 20, y: table.client.y + table.client.height - 10 }));
    await new Promise((resolve) => setTimeout(resolve, 700));
    await act('move', cellAt.x, cellAt.y, 'down', 1, 'up', 1, 'down', 1, 'up', 1);
    check('double clic sur une cellule : la cellule choisie', Boolean(await until(() => editor()?.querySelector('.selectedCell'), 5000)),
      editor() ? document.getSelection()?.toString() : 'pas d\'éditeur');
    await act(...key('Escape'));
    check('double clic sur une cellule : une Échap quitte le tableau', await until(() => editor() === null, 5000), null);
    await act(...key('n'));
    check('double clic sur une cellule : « n » choisit la note', Boolean(await until(() => /^Note/.test(pressedTool()), 5000)), pressedTool());
    await act(...key('v'), ...key('Escape'));
    say(`table ${table.id}`);

    // A wheel, then a Ctrl+wheel, during a middle-button pan: the next 10 px move moves the view by exactly 10 px.
    for (const wheel of [['wheel', 'down'], ['key-down', 'Control_L', 'wheel', 'up', 'key-up', 'Control_L']]) {
      const from = at(500, 120);
      await act('move', from.x, from.y, 'down', 2, 'glide', from.x + 60, from.y + 20, ...wheel);
      const left = view();
      await act('move', from.x + 70, from.y + 20);
      const after = view();
      await act('up', 2);
      check(`${wheel.length > 2 ? 'Ctrl+roue' : 'roue'} pendant un déplacement de la vue : 10 px de plus`,
        near(after.x - left.x, 10, 0.5) && near(after.y, left.y, 0.5) && after.scale === left.scale, { left, after });
    }

    // Ctrl+= is the board's zoom, not the window's.
    const wide = innerWidth;
    const scale = view().scale;
    await act('key-down', 'Control_L', 'key', 'equal', 'key-up', 'Control_L');
    check('Ctrl+= sur le tableau : le tableau zoome', Boolean(await until(() => view().scale > scale, 5000)), [scale, view().scale]);
    check('Ctrl+= sur le tableau : la fenêtre ne zoome pas', innerWidth === wide, [wide, innerWidth]);
    // Over the title bar, away from the board, Ctrl+wheel still zooms the window, both ways.
    await act('move', cb.x + cb.width / 2, 15, 'key-down', 'Control_L', 'wheel', 'up', 'key-up', 'Control_L');
    check('Ctrl+roue hors du tableau : la fenêtre zoome', await until(() => innerWidth < wide, 5000), [wide, innerWidth]);
    await act('key-down', 'Control_L', 'wheel', 'down', 'key-up', 'Control_L');
    check('Ctrl+roue arrière : la fenêtre revient à sa taille', await until(() => innerWidth === wide, 5000), [wide, innerWidth]);
  };
  addEventListener('load', () =>
    run()
      .catch((error) => {
        say('échec sonde : ' + error.message);
      })
      .finally(() => say('fin')));
})();
JS

run_window_probe "gestes dans la fenêtre"
box=$(said | sed -n 's/^boîte //p')
[[ -n "$box" ]] || { echo "la sonde n'a pas dit quelle boîte" >&2; exit 1; }
table=$(said | sed -n 's/^table //p')
[[ -n "$table" ]] || { echo "la sonde n'a pas dit quelle table" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=

# The box as the workspace's file keeps it.
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Carnet\"}" > /dev/null
call read_preview_state "{\"targetId\":\"$board\"}" > "$work/state"
stored=$(stored_elements "$work/state" |
  python3 -c 'import json, sys; e = json.load(sys.stdin)[sys.argv[1]]; print(*(round(e.get(k) or 0) for k in ("width", "height", "rotation")))' "$box")
[[ $stored == "40 80 0" ]] || { echo "la boîte gardée : $stored au lieu de « 40 80 0 »" >&2; exit 1; }
# The cell typed in, double-clicked, left with Escape and followed by "n" keeps its text.
cell=$(stored_elements "$work/state" |
  python3 -c 'import json, re, sys; print((re.sub("<[^>]*>", " ", str(json.load(sys.stdin)[sys.argv[1]]["table"])).split() or [""])[0])' "$table")
[[ $cell == "etape" ]] || { echo "la cellule double-cliquée garde « $cell » au lieu de « etape »" >&2; exit 1; }
# "2,5" kept as the number 2.5, never 25.
note=$(call list_property_values "{\"objectId\":\"$book\"}" |
  python3 -c 'import json, sys; print([json.loads(v["value"]) for v in json.load(sys.stdin) if v["property_definition_id"] == sys.argv[1]])' "$mark")
[[ $note == "[2.5]" ]] || { echo "« 2,5 » tapé dans la cellule : gardé $note au lieu de [2.5]" >&2; exit 1; }
# The two options and the second colour, as the file keeps them.
ticked=$(call list_property_values "{\"objectId\":\"$book\"}" |
  python3 -c 'import json, sys; print([json.loads(v["value"]) for v in json.load(sys.stdin) if v["property_definition_id"] == sys.argv[1]])' "$genre")
[[ $ticked == "[['Polar', 'BD']]" ]] || { echo "deux cases cochées vite : gardé $ticked au lieu de [['Polar', 'BD']]" >&2; exit 1; }
# The last two quick values and the day, through the program and in the workspace's file itself.
quick=$(call list_property_values "{\"objectId\":\"$book\"}" | python3 -c '
import json, sys
held = {v["property_definition_id"]: json.loads(v["value"]) for v in json.load(sys.stdin)}
print([held.get(d) for d in sys.argv[1:]])' "$author" "$pages" "$published")
[[ $quick == "['lem', 8, '2027-01-14']" ]] || { echo "deux valeurs vite : gardé $quick au lieu de ['lem', 8, '2027-01-14']" >&2; exit 1; }
# The text typed after Tab on the page, then in the grid, the grid's last.
edited=$(call list_property_values "{\"objectId\":\"$book\"}" |
  python3 -c 'import json, sys; print([json.loads(v["value"]) for v in json.load(sys.stdin) if v["property_definition_id"] == sys.argv[1]])' "$publisher")
[[ $edited == "['folio']" ]] || { echo "Éditeur tapé après Tab puis dans la grille : gardé $edited au lieu de ['folio']" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=
filed=$(python3 -c '
import json, sqlite3, sys
file = sqlite3.connect(sys.argv[1])
held = dict(file.execute("select property_definition_id, value from property_values where object_id = ?", (sys.argv[2],)))
print([json.loads(held[d]) if d in held else None for d in sys.argv[3:]])' "$data/workspaces/$id.db" "$book" "$author" "$pages" "$published")
[[ $filed == "['lem', 8, '2027-01-14']" ]] || { echo "deux valeurs vite, dans le fichier : $filed au lieu de ['lem', 8, '2027-01-14']" >&2; exit 1; }
start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Carnet\"}" > /dev/null
kept=$(call list_tags '{}' | python3 -c 'import json, sys; print([t["color"] for t in json.load(sys.stdin) if t["id"] == sys.argv[1]])' "$tag")
[[ $kept == "['#7cc47f']" ]] || { echo "couleur choisie deux fois : gardé $kept au lieu de ['#7cc47f']" >&2; exit 1; }
echo "gestes dans la fenêtre : des lettres sur une valeur atteinte par Tab, Entrée dans une valeur de la fiche et de la grille, l'onglet d'un Type, un nombre refusé dans l'accès rapide ; bord passé, clic droit pendant un glisser, Espace pendant un tracé, zoom pendant un glisser, Échap hors d'un tableau, double clic sur une cellule, roue pendant un déplacement de la vue ; « 2,5 » gardé 2.5, lu 2,5 dans l'accès rapide ; deux cases, deux couleurs et deux valeurs, la première réponse en retard ; un mot court et Entrée ; les touches après « Nouvelle page »"
