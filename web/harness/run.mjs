#!/usr/bin/env node
// Builds the component harness into a temporary folder, serves it on
// 127.0.0.1 and drives its editors in Debian's Chromium (headless).
// Usage: node harness/run.mjs [screenshot folder]
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { serveFolder } from './serve.mjs';
import { settlesTo } from './page-setup.mjs';
import { viewsChecks } from './views-checks.mjs';
import { layoutsChecks } from './layouts-checks.mjs';
import { whiteboardChecks } from './whiteboard-checks.mjs';
import { previewChecks } from './wbpreview-checks.mjs';
import { menusChecks } from './menus-checks.mjs';
import { objectPreviewChecks } from './previews-checks.mjs';
import { shellChecks } from './shell-checks.mjs';
import { sheetChecks } from './sheet-checks.mjs';
import { rteChecks } from './rte-checks.mjs';
import { sidebarChecks } from './sidebar-checks.mjs';
import { settingsChecks } from './settings-checks.mjs';
import { toolbarChecks } from './toolbar-checks.mjs';
import { quickAccessChecks } from './quick-access-checks.mjs';
import { propsChecks } from './props-checks.mjs';
import { workspacesChecks } from './workspaces-checks.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '..');
// node harness/run.mjs [screenshot folder] [--dist folder] [--groups a,b]
// --build-only folder: builds the harness there and stops, so that several
// runs of a few groups each (CTest runs them side by side) share one build.
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const [value] = args.splice(at, 2).slice(1);
  if (!value) throw new Error(`harness: ${name} attend une valeur`);
  return value;
};
const buildOnly = option('--build-only');
const prebuilt = option('--dist');
const groups = option('--groups')?.split(',') ?? null;
const shots = args[0] ?? null;
const work = mkdtempSync(join(tmpdir(), 'ombrel-harness-'));
// About three times a whole run on a loaded machine; the CTest TIMEOUT of the
// harness entry stays a little above it.
const deadline = setTimeout(() => { console.error('harness: délai dépassé'); process.exit(2); }, 765000);

const dist = prebuilt ?? buildOnly ?? join(work, 'dist');
if (!prebuilt) {
  const { build } = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
  await build({ configFile: join(here, 'vite.config.ts'), build: { outDir: dist, emptyOutDir: true } });
}
if (buildOnly) {
  rmSync(work, { recursive: true, force: true });
  clearTimeout(deadline);
  process.exit(0);
}
const server = await serveFolder(dist);

// The groups of checks, in the order a whole run takes them.
const allGroups = ['editor', 'fields', 'views', 'layouts', 'whiteboard', 'previews', 'objectPreviews', 'menus', 'shell', 'sheet',
  'rte', 'sidebar', 'settings', 'toolbar', 'quickAccess', 'props', 'workspaces'];
for (const name of groups ?? []) {
  if (!allGroups.includes(name)) throw new Error(`harness: groupe inconnu « ${name} »`);
}
const wanted = (name) => groups === null || groups.includes(name);

let browser;
let failures = 0;
try {
  browser = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 800, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
  });
  const page = await browser.newPage();
  // OMBREL_HARNESS_CPU_SLOWDOWN=8 runs the page as on a machine eight times slower (a loaded CI runner).
  const slowdown = Number(process.env.OMBREL_HARNESS_CPU_SLOWDOWN ?? 1);
  if (slowdown > 1) await (await page.context().newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: slowdown });
  page.on('pageerror', (error) => console.error('page:', error.message));
  const open = async () => {
    await page.goto(`${server.origin}/editor.html`);
    await page.waitForSelector('body[data-ready="true"]');
  };
  const h = (fn, ...args) => page.evaluate(fn, ...args);
  const blocks = async (id) => (await h((id) => window.harness.json(id), id)).content;
  // Runs one named check, counting a failure instead of stopping the run.
  const report = async (name, body) => {
    try {
      await body();
      console.log(`ok ${name}`);
    } catch (error) {
      failures++;
      console.error(`ÉCHEC ${name}\n${error.stack ?? error}`);
    }
  };
  const check = (name, body) => wanted('editor') ? report(name, async () => {
    await open();
    await body();
  }) : undefined;

  await check('"- " makes a bullet, "1. " in a heading numbers it instead of making a list', async () => {
    await h(() => window.harness.mount('e', { type: 'doc', content: [{ type: 'paragraph' }, { type: 'heading', attrs: { level: 2 } }] }));
    await h(() => window.harness.caretIn('e', 0));
    await page.keyboard.type('- puce');
    await h(() => window.harness.caretIn('e', 1));
    await page.keyboard.type('1. titre');
    const [first, second] = await blocks('e');
    assert.equal(first.type, 'bulletItem', JSON.stringify(first));
    assert.equal(first.attrs.level, 0);
    assert.deepEqual(first.content, [{ type: 'text', text: 'puce' }]);
    assert.equal(second.type, 'heading');
    assert.equal(second.attrs.numbered, true, JSON.stringify(second));
    assert.deepEqual(second.content, [{ type: 'text', text: 'titre' }]);
  });

  await check('Tab, Shift-Tab, Enter and Backspace change levels; numbers are shown', async () => {
    await h(() => window.harness.mount('e', { type: 'doc', content: [{ type: 'paragraph' }] }));
    await h(() => window.harness.caretIn('e', 0));
    await page.keyboard.type('1. un');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.type('un-un');
    await page.keyboard.press('Enter');
    await page.keyboard.type('un-deux');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.type('deux');
    const levels = (await blocks('e')).filter((b) => b.type === 'numberedItem').map((b) => b.attrs.level);
    assert.deepEqual(levels, [0, 1, 1, 0]);
    const shown = await page.$$eval('[data-numbered-item]', (els) => els.map((el) => el.getAttribute('data-number')));
    assert.deepEqual(shown, ['1', '1', '2', '2']);
    const before = await page.$$eval('[data-numbered-item]', (els) => getComputedStyle(els[3], '::before').content);
    assert.match(before, /^"2"?\s*"?\."$/);
    // Enter on an empty item goes up a level, then out of the list; Backspace at the start lowers a level.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const fifth = async () => {
      const block = (await blocks('e'))[4];
      return [block.type, block.attrs?.level];
    };
    assert.deepEqual(await fifth(), ['numberedItem', 1]);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await fifth(), ['numberedItem', 0]);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await fifth(), ['paragraph', undefined]);
  });

  await check('"-->" gives "→" in the editor and in a text field, nothing in a password field or under data-no-text-shortcuts', async () => {
    await h(() => window.harness.mount('e', { type: 'doc', content: [{ type: 'paragraph' }] }));
    await h(() => window.harness.caretIn('e', 0));
    await page.keyboard.type('a-->b');
    assert.deepEqual((await blocks('e'))[0].content, [{ type: 'text', text: 'a→b' }]);
    await page.click('#text-field');
    await page.keyboard.type('a-->b');
    assert.equal(await page.inputValue('#text-field'), 'a→b');
    // The replacement went through the field's own editing, so its undo still works.
    await page.keyboard.press('Control+z');
    assert.notEqual(await page.inputValue('#text-field'), 'a→b');
    for (const field of ['#password-field', '#quiet-field']) {
      await page.click(field);
      await page.keyboard.type('a-->b');
      assert.equal(await page.inputValue(field), 'a-->b', field);
    }
  });

  await check('pasting a span with a text colour gives a textColor mark', async () => {
    await h(() => window.harness.mount('e', { type: 'doc', content: [{ type: 'paragraph' }] }));
    await h(() => window.harness.caretIn('e', 0));
    await h(() => window.harness.paste('e', '<p><span style="color: #cf5148">rouge</span> <span style="background-color: #383836">fond</span> <mark>surligné</mark></p>'));
    const texts = (await blocks('e'))[0].content;
    const red = texts.find((t) => t.text === 'rouge');
    assert.deepEqual(red.marks, [{ type: 'textColor', attrs: { color: 'rgb(207, 81, 72)' } }]);
    const back = texts.find((t) => t.text === 'fond');
    assert.deepEqual(back.marks, [{ type: 'highlight', attrs: { color: 'rgb(56, 56, 54)' } }]);
    const marked = texts.find((t) => t.text === 'surligné');
    assert.deepEqual(marked.marks, [{ type: 'highlight', attrs: { color: null } }]);
  });

  await check('grabbing a table column border stores every rendered width before the drag', async () => {
    const cell = (text) => ({ type: 'tableCell', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
    await h((doc) => window.harness.mount('e', doc), {
      type: 'doc',
      content: [{ type: 'table', content: [{ type: 'tableRow', content: [cell('a'), cell('b'), cell('c')] }, { type: 'tableRow', content: [cell('d'), cell('e'), cell('f')] }] }]
    });
    // A table set into an open editor is drawn again once the tables' editing part has arrived.
    await h(() => window.harness.tablesReady());
    const box = await page.locator('#e td').first().boundingBox();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
    await page.waitForSelector('#e .column-resize-handle');
    await page.mouse.down();
    const frozen = (await blocks('e'))[0].content.flatMap((row) => row.content.map((c) => c.attrs.colwidth));
    assert.equal(frozen.length, 6);
    for (const width of frozen) assert.ok(Array.isArray(width) && width.length === 1 && width[0] > 0, JSON.stringify(frozen));
    await page.mouse.move(box.x + box.width + 60, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    const after = (await blocks('e'))[0].content[0].content.map((c) => c.attrs.colwidth[0]);
    assert.ok(after[0] > frozen[0][0] + 40, JSON.stringify({ frozen, after }));
    assert.equal(after[1], frozen[1][0]);
    assert.equal(after[2], frozen[2][0]);
  });

  await check('dragging a column border stores the fractions', async () => {
    const column = (text) => ({ type: 'column', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
    await h((doc) => window.harness.mount('e', doc), { type: 'doc', content: [{ type: 'columnList', content: [column('gauche'), column('droite')] }, { type: 'paragraph' }] });
    const second = await page.locator('#e [data-column]').nth(1).boundingBox();
    const list = await page.locator('#e .column-list').boundingBox();
    const border = second.x + 12; // half the left padding of the second column
    await page.mouse.move(border - 3, list.y + list.height / 2);
    await page.mouse.move(border, list.y + list.height / 2);
    await page.waitForSelector('#e .column-list-block.is-resize-hover');
    await page.mouse.down();
    await page.mouse.move(border + 150, list.y + list.height / 2, { steps: 5 });
    assert.ok(await page.evaluate(() => document.body.classList.contains('is-column-resizing')));
    await page.mouse.up();
    const widths = (await blocks('e'))[0].content.map((c) => c.attrs.width);
    assert.equal(widths.length, 2);
    assert.ok(Math.abs(widths[0] + widths[1] - 1) < 0.001, JSON.stringify(widths));
    assert.ok(widths[0] > 0.6 && widths[0] < 0.9, JSON.stringify(widths));
    for (const w of widths) assert.equal(Math.round(w * 10000) / 10000, w);
    const style = await page.locator('#e [data-column]').first().getAttribute('style');
    assert.match(style, /flex-grow: ?\d/);
    if (shots) await page.locator('#e').screenshot({ path: join(shots, 'harness-columns.png') });
  });

  await check('a document holding a javascript: link shows no working link', async () => {
    const mark = (href) => [{ type: 'link', attrs: { href } }];
    await h((doc) => window.harness.mount('e', doc), {
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'piège', marks: mark('javascript:window.__clicked=1') }, { type: 'text', text: ' ' }, { type: 'text', text: 'sûr', marks: mark('https://ombrel.app/') }] }]
    });
    const hrefs = await page.$$eval('#e a', (as) => as.map((a) => a.getAttribute('href')));
    assert.deepEqual(hrefs, [null, 'https://ombrel.app/']);
    await page.click('#e a >> nth=0', { modifiers: ['Control'] });
    await page.click('#e a >> nth=0');
    assert.equal(await page.evaluate(() => window.__clicked ?? 0), 0);
    assert.equal(page.url().startsWith(server.origin), true);
  });

  await check('two editors on two documents exchanging updates converge', async () => {
    await h(() => window.harness.mountPair('a', 'b'));
    await h(() => window.harness.focusEnd('a'));
    await page.keyboard.type('Bonjour de A');
    await h(() => window.harness.flush());
    await h(() => window.harness.focusEnd('b'));
    await page.keyboard.press('Enter');
    await page.keyboard.type('- et de B');
    await h(() => window.harness.focusEnd('a'));
    await page.keyboard.press('Enter');
    await page.keyboard.type('1. encore A');
    await h(() => window.harness.flush());
    const [a, b] = await Promise.all([h(() => window.harness.json('a')), h(() => window.harness.json('b'))]);
    assert.deepEqual(a, b);
    const types = a.content.map((block) => block.type);
    assert.ok(types.includes('bulletItem') && types.includes('numberedItem'), JSON.stringify(types));
    assert.deepEqual(await h(() => window.harness.stateVector('a')), await h(() => window.harness.stateVector('b')));
  });

  // ---- property fields over the real stores and an in-memory workspace ----
  const openFields = async () => {
    await page.goto(`${server.origin}/fields.html`);
    await page.waitForSelector('body[data-ready="true"]');
  };
  const stored = (objectId, kind) => h(([o, d]) => window.harness.stored(o, d), [objectId, `d-${kind}`]);
  const cell = (objectId, kind) => `[data-cell="${objectId}:d-${kind}"]`;
  // Scrolls first and lets the scroll event pass: a scroll outside an open popover closes it.
  // A cell shows its editors once the pointer reaches it, as it does before any click.
  const openAt = async (selector) => {
    const reached = selector.match(/^\[data-cell="[^"]+"\]/)?.[0];
    if (reached) {
      await page.locator(reached).scrollIntoViewIfNeeded();
      await page.hover(reached);
    }
    await page.locator(selector).scrollIntoViewIfNeeded();
    await h(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.click(selector);
  };
  const checkFields = (name, body) => wanted('fields') ? report(name, async () => {
    await openFields();
    await body();
  }) : undefined;

  await checkFields('a table of fields: text, number, date, two options in a row, a relation', async () => {
    // A text typed and Enter.
    await openAt(`${cell('o3', 'text')} button`);
    await page.waitForSelector(`${cell('o3', 'text')} input:focus`);
    await page.keyboard.type('Nouveau texte');
    await page.keyboard.press('Enter');
    await settlesTo(() => stored('o3', 'text'), 'Nouveau texte');
    // A number cleared.
    await openAt(`${cell('o1', 'number')} button`);
    await page.waitForSelector(`${cell('o1', 'number')} input:focus`);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await settlesTo(() => stored('o1', 'number'), null);
    assert.equal((await h(() => window.harness.calls('clear_property_value'))).length, 1);
    // A date picked in the calendar, which opens on the stored month.
    await openAt(`${cell('o1', 'date')} button`);
    assert.equal(await page.textContent('[data-month-label]'), 'mars 2026');
    await page.click('[data-day="2026-03-20"]');
    await settlesTo(() => stored('o1', 'date'), '2026-03-20');
    assert.equal(await page.locator('[data-month-label]').count(), 0);
    assert.equal((await page.textContent(`${cell('o1', 'date')} button`)).trim(), '20 mars 2026');
    // Two options ticked in a row, the menu left open.
    await openAt(`${cell('o3', 'multi_select')} [aria-label="Choisir une option"]`);
    await page.click('[role="menuitemcheckbox"]:has-text("Rouge")');
    await settlesTo(() => stored('o3', 'multi_select'), ['Rouge']);
    await page.click('[role="menuitemcheckbox"]:has-text("Bleu")');
    await settlesTo(() => stored('o3', 'multi_select'), ['Rouge', 'Bleu']);
    assert.equal(await page.locator('[role="menuitemcheckbox"][aria-checked="true"]').count(), 2);
    if (shots) await page.locator('table.fields').screenshot({ path: join(shots, 'harness-fields.png') });
    await page.keyboard.press('Escape');
    // An object linked through the relation picker.
    await openAt(`${cell('o1', 'relation')} [aria-label="Lier un objet"]`);
    await page.waitForSelector('input[placeholder="Rechercher un objet…"]:focus');
    await page.keyboard.type('delta');
    await page.waitForSelector('[role="menu"] button:has-text("Delta")');
    const offered = await page.$$eval('[role="menu"] button', (bs) => bs.map((b) => b.textContent.trim()));
    // Never the object itself; a name that differs offers creation in the type.
    assert.deepEqual(offered.map((text) => text.replace(/\s+/g, ' ')), ['Delta (lié)', 'Créer « delta » Projet']);
    await page.click('[role="menu"] button >> nth=0');
    await settlesTo(() => h(() => window.harness.relationTargets('o1')), ['o4']);
    await page.waitForSelector(`${cell('o1', 'relation')} .relation-badge:has-text("Delta (lié)")`);
  });

  await checkFields('a refused save shows its reason and keeps the typed text', async () => {
    await h(() => window.harness.refuse('set_property_value', 'disque plein'));
    await openAt(`${cell('o2', 'text')} button`);
    await page.waitForSelector(`${cell('o2', 'text')} input:focus`);
    await page.keyboard.type('Texte à garder');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.toast.error:has-text("disque plein")');
    await page.waitForFunction(() => document.querySelector('[data-cell="o2:d-text"] input')?.value === 'Texte à garder');
    await page.waitForSelector(`${cell('o2', 'text')} input:focus`);
    assert.equal(await stored('o2', 'text'), null);
    // Once the save goes through the text is stored.
    await h(() => window.harness.refuse('set_property_value', null));
    await page.keyboard.press('Enter');
    await settlesTo(() => stored('o2', 'text'), 'Texte à garder');
  });

  await checkFields('a javascript: url value is plain text; a web address links', async () => {
    // Drawn plainly at first, then with the editors once the pointer is over the cell.
    assert.equal((await page.textContent(`${cell('o2', 'url')} [data-plain]`)).trim(), 'javascript:window.__clicked=1');
    assert.equal(await page.locator(`${cell('o2', 'url')} .link`).count(), 0);
    await page.hover(cell('o2', 'url'));
    assert.equal(await page.locator(`${cell('o2', 'url')} a`).count(), 0);
    assert.equal((await page.textContent(`${cell('o2', 'url')} .value-text`)).trim(), 'javascript:window.__clicked=1');
    await openAt(`${cell('o2', 'url')} .value-text`);
    assert.equal(await page.evaluate(() => window.__clicked ?? 0), 0);
    await page.hover(cell('o1', 'url'));
    assert.equal(await page.getAttribute(`${cell('o1', 'url')} a`, 'href'), 'https://www.exemple.fr/doc');
    assert.equal((await page.textContent(`${cell('o1', 'url')} a`)).trim(), 'exemple.fr');
  });

  await checkFields('Tab reaches every field of a row in order, and Shift+Tab comes back to the last control', async () => {
    const kinds = ['text', 'number', 'checkbox', 'date', 'time', 'single_select', 'multi_select', 'image', 'url', 'person', 'relation'];
    // A plain cell is read by its value.
    assert.deepEqual(
      await h(() => {
        const field = document.querySelector('[data-cell="o1:d-text"] .property-field');
        return [field.getAttribute('role'), field.tabIndex, field.textContent.trim()];
      }),
      ['button', 0, 'Bonjour']
    );
    const focused = () =>
      h(() => {
        const at = document.activeElement;
        return { cell: at?.closest('[data-cell]')?.getAttribute('data-cell') ?? null, tag: at?.tagName, plain: !!at?.closest('[data-plain]') };
      });
    await page.focus('[data-header="d-relation"]');
    const visited = [];
    for (let i = 0; i < 40 && visited.length < kinds.length; i++) {
      await page.keyboard.press('Tab');
      const now = await focused();
      // The focus always lands in a control of the editors, never on the plain drawing.
      assert.equal(now.plain, false, JSON.stringify(now));
      if (now.cell && now.cell !== visited.at(-1)) visited.push(now.cell);
    }
    assert.deepEqual(visited, kinds.map((kind) => `o1:d-${kind}`));
    // Back from the next row into a row not reached yet: the last control of its last field.
    await page.focus('[data-cell="o3:d-text"] .property-field');
    assert.deepEqual(await focused(), { cell: 'o3:d-text', tag: 'BUTTON', plain: false });
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focused(), { cell: 'o2:d-relation', tag: 'BUTTON', plain: false });
    assert.equal(await h(() => document.activeElement.getAttribute('aria-label')), 'Lier un objet');
  });

  await checkFields('a long text is as wide plain as in its editor: the column does not move when the pointer reaches it', async () => {
    const long = 'Un texte bien plus long que la place qu’une valeur prend dans une cellule de tableau';
    await h((text) => window.harness.setValue('o3', 'd-text', text), long);
    await page.waitForFunction((text) => document.querySelector('[data-cell="o3:d-text"] [data-plain]')?.textContent === text, long);
    const width = () => h(() => document.querySelector('[data-cell="o3:d-text"]').getBoundingClientRect().width);
    const plain = await width();
    await page.hover(cell('o3', 'text'));
    await page.waitForSelector(`${cell('o3', 'text')} .value-editor`);
    const awake = await width();
    assert.ok(Math.abs(plain - awake) <= 2, `plain ${plain} px, awake ${awake} px`);
    assert.ok(awake < 260, `awake ${awake} px`);
  });

  await checkFields('the pointer on a plain relation badge opens the preview of its target', async () => {
    await h(() => window.harness.link('o2', ['o1', 'o3']));
    const badge = `${cell('o2', 'relation')} .relation-badge:has-text("Alpha")`;
    await page.waitForSelector(badge);
    assert.equal(await page.locator(`${cell('o2', 'relation')} .property-field[data-plain]`).count(), 1);
    await page.hover(badge);
    await page.waitForSelector('[role="tooltip"]');
    assert.equal(await page.locator(`${cell('o2', 'relation')} .property-field[data-plain]`).count(), 0);
  });

  await checkFields('the definition popover asks before a change of cardinality', async () => {
    await openAt('[data-header="d-text"]');
    await page.waitForSelector('[role="dialog"][aria-label="Définition de la propriété"]');
    await page.waitForSelector('.scope button:has-text("· 4 objet(s)")');
    await page.click('[aria-label="Une seule valeur, ou une liste"]');
    await page.click('[role="menuitemradio"]:has-text("Liste")');
    await page.waitForSelector('.confirmation .title:has-text("3 objet(s) ont une valeur")');
    await page.waitForSelector('.confirmation .hint:has-text("2 valeur(s) seront converties")');
    assert.equal(await page.isEnabled('.confirmation button:has-text("Modifier")'), true);
    if (shots) await page.locator('[role="dialog"][aria-label="Définition de la propriété"]').screenshot({ path: join(shots, 'harness-definition-confirmation.png') });
  });

  if (wanted('views')) await viewsChecks(page, server.origin, report, shots);

  if (wanted('layouts')) await layoutsChecks(page, server.origin, report, shots);

  if (wanted('whiteboard')) await whiteboardChecks(page, server.origin, report, shots);

  if (wanted('previews')) await previewChecks(browser, page, server.origin, report, shots);

  if (wanted('objectPreviews')) await objectPreviewChecks(page, server.origin, report, shots);

  if (wanted('menus')) await menusChecks(page, server.origin, shots, report);

  if (wanted('shell')) await shellChecks(page, server.origin, report, shots);

  if (wanted('sheet')) await sheetChecks(page, server.origin, report, shots);

  if (wanted('rte')) await rteChecks(page, server.origin, report, shots);

  if (wanted('sidebar')) await sidebarChecks(page, server.origin, report, shots);

  if (wanted('settings')) await settingsChecks(page, server.origin, report, shots);

  if (wanted('toolbar')) await toolbarChecks(page, server.origin, report, shots);

  if (wanted('quickAccess')) await quickAccessChecks(page, server.origin, report, shots);

  if (wanted('props')) await propsChecks(page, server.origin, report, shots);

  if (wanted('workspaces')) await workspacesChecks(page, server.origin, report, shots);
} finally {
  await browser?.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
  clearTimeout(deadline);
}
if (failures > 0) {
  console.error(`${failures} vérification(s) en échec`);
  process.exit(1);
}
