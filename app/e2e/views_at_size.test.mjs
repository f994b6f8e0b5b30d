// Views of 2,000 objects in headless Chromium against ombrel-loopback, on
// the real commands: a table view in a page draws a bounded number of rows,
// scrolling the page brings the rows that belong there (the columns keep
// their widths, a long name stays in its cell, the page's editor sees no
// transaction), ArrowDown from the last drawn row reaches the next one, the
// view's own filter finds a row that was not drawn; its board column,
// gallery and carousel are bounded too, and so is the type's screen, whose
// rows follow its scroll and whose Tab key walks past the last drawn row.
// Then the project space's Overview over 2,000 tasks: a bounded number of
// lanes and cards (the column heads count them all), scrolling brings the
// cards that belong there, Tab walks past the last drawn card, and a card
// dragged while the view scrolls lands in the column of a card drawn only
// then. Screenshots light and dark.
// Usage: node views_at_size.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { assertServerPortFree, createTasks, insertTypeTableView, nextFrames, pageCommands, recordPageErrors, startNotesWorkspace, steady, themeShots, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
const { shot, lightAndDark } = themeShots(shots, 'views-at-size');
await assertServerPortFree('views_at_size');

const COUNT = 2000;
// Far more than a screen of rows and the margins drawn around it, far fewer than the objects.
const BOUND = 120;
const BATCH = 250;
const pad = (i) => String(i).padStart(4, '0');
// Names and summaries that grow down the list, so that a table sizing its columns by the rows drawn would change them as it scrolls.
const nameOf = (i) => `Livre ${pad(i)}${i >= 1000 ? ' — édition complète et annotée' : ''}`;
const summaryOf = (i) => Array.from({ length: 1 + Math.floor(i / 150) }, (_, k) => `mot${k}`).join(' ');

const errors = [];
await withLoopbackPage(program, 'views-at-size', async ({ page }) => {
  try {
    await checks(page);
  } catch (error) {
    await shot(page, 'failure');
    throw error;
  }
}, { beforeGoto: ({ page }) => recordPageErrors(page, errors), deadlineMs: 240000 });

async function checks(page) {
  await page.setViewportSize({ width: 1280, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const { ok } = pageCommands(page);

  // ---- A type of three properties and its 2,000 objects, made in batches through the commands.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const definition = (name, kind, position, options = null) => ({
    id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name, value_kind: kind, container_kind: 'single', is_required: false,
    is_shown_in_header: true, default_value: null, select_options: options, allowed_object_type_ids: null, position
  });
  const cote = definition('Cote', 'text', 0);
  const shelf = definition('Étagère', 'single_select', 1, ['Haut']);
  const summary = definition('Résumé', 'text', 2);
  for (const d of [cote, shelf, summary]) await ok('upsert_property_definition', { definition: d, changedBy: null });
  for (let from = 0; from < COUNT; from += BATCH) {
    const batch = Array.from({ length: Math.min(BATCH, COUNT - from) }, (_, k) => from + k);
    await page.evaluate(
      async ([typeId, ids, batch, names, summaries]) => {
        const call = async (name, args) => {
          const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
          return r.json();
        };
        await Promise.all(
          batch.map(async (i, k) => {
            const object = await call('create_object', { object: { object_type_id: typeId, name: names[k] } });
            const values = [
              { object_id: object.id, property_definition_id: ids.cote, value: JSON.stringify(`C-${String(i).padStart(4, '0')}`) },
              { object_id: object.id, property_definition_id: ids.summary, value: JSON.stringify(summaries[k]) }
            ];
            // A few on the shelf: the board's other column holds the rest.
            if (i % 100 === 0) values.push({ object_id: object.id, property_definition_id: ids.shelf, value: JSON.stringify('Haut') });
            await call('replace_property_values', { objectId: object.id, values, changedBy: null });
          })
        );
      },
      [livre.id, { cote: cote.id, shelf: shelf.id, summary: summary.id }, batch, batch.map(nameOf), batch.map(summaryOf)]
    );
  }
  const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures' } });
  await ok('place_object_in_tree', { objectId: reading.id, parentEntryId: null, position: null });

  // ---- A table view of the type in the page, sorted by name, put there as a user does.
  const sheet = page.locator('.kept-sheet-host:not([hidden])');
  const editor = sheet.locator('.rte-host .ProseMirror');
  const view = editor.locator('.dbview-block .collection-frame');
  const rows = view.locator('tbody tr[data-object-id]');
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: 'Lectures' }) }).first().click();
  await editor.waitFor({ timeout: 30000 });
  await insertTypeTableView(page, editor, livre.id);
  const panel = page.locator('[data-view-settings]');
  await view.getByRole('button', { name: 'Trier' }).click();
  await panel.locator('[data-sort-key="name"]').click();
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached', timeout: 5000 });
  await waitUntil('the view sorted by name', async () => (await rows.first().getAttribute('data-object-id').catch(() => null)) && (await rows.first().textContent()).includes(nameOf(0)), 30000);
  await view.locator('.title-line .count', { hasText: String(COUNT) }).waitFor({ timeout: 30000 });

  // ---- Bounded at the top.
  const drawnNames = () => rows.evaluateAll((trs) => trs.map((tr) => tr.querySelector('[data-collection-item]')?.textContent.trim()));
  const atTop = await drawnNames();
  assert.equal(atTop[0], nameOf(0));
  assert.ok(atTop.length >= 20 && atTop.length <= BOUND, `rows drawn at the top: ${atTop.length}`);
  const headWidths = () => view.locator('thead th').evaluateAll((ths) => ths.map((th) => Math.round(th.getBoundingClientRect().width)));
  const widthsAtTop = await headWidths();
  await lightAndDark(page, 'table');

  // ---- Scrolled one step a frame down to row 1,200: the page's editor sees no transaction, the view stays the same element.
  await page.evaluate(() => {
    const root = document.querySelector('.kept-sheet-host:not([hidden]) .ProseMirror');
    window.__transactions = 0;
    root.editor.on('transaction', () => window.__transactions++);
    window.__viewElement = root.querySelector('.dbview-block .collection-frame');
  });
  const target = 1200;
  const rowHeight = await rows.first().evaluate((tr) => tr.getBoundingClientRect().height);
  const scrollTarget = await view.locator('tbody').evaluate((tbody, [target, rowHeight]) => {
    const host = tbody.closest('.kept-sheet-host');
    return tbody.getBoundingClientRect().top - host.getBoundingClientRect().top + host.scrollTop + target * rowHeight;
  }, [target, rowHeight]);
  await sheet.evaluate(
    (host, to) =>
      new Promise((resolve) => {
        const step = () => {
          host.scrollTop = Math.min(to, host.scrollTop + 600);
          if (host.scrollTop >= to - 1) resolve();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    scrollTarget
  );
  await nextFrames(page);
  await nextFrames(page);
  // The first row wholly in the sheet's view is row 1,200, or the one under it when the sheet's own bar covers that one.
  const topName = await sheet.evaluate((host) => {
    const box = host.getBoundingClientRect();
    const tbody = host.querySelector('.dbview-block tbody');
    const x = tbody.getBoundingClientRect().left + 40;
    for (let y = box.top + 2; y < box.top + 200; y += 4) {
      const tr = document.elementFromPoint(x, y)?.closest('tbody tr[data-object-id]');
      if (tr && tr.getBoundingClientRect().top >= box.top - 2) return tr.querySelector('[data-collection-item]').textContent.trim();
    }
    return null;
  });
  assert.ok([nameOf(target), nameOf(target + 1)].includes(topName), `row at the top once scrolled to ${target}: ${topName}`);
  const scrolled = await drawnNames();
  assert.ok(!scrolled.includes(nameOf(0)), 'the first row is no longer drawn');
  assert.ok(scrolled.length <= BOUND, `rows drawn once scrolled: ${scrolled.length}`);
  assert.deepEqual(
    await page.evaluate(() => [window.__transactions, window.__viewElement.isConnected && window.__viewElement === document.querySelector('.kept-sheet-host:not([hidden]) .dbview-block .collection-frame')]),
    [0, true],
    'no editor transaction while the view scrolls, and the same view element'
  );
  const widthsScrolled = await headWidths();
  assert.ok(
    widthsScrolled.every((w, i) => Math.abs(w - widthsAtTop[i]) <= 1),
    `the columns keep their widths while scrolling: ${widthsAtTop} then ${widthsScrolled}`
  );
  // A long name stays inside its cell.
  const overflowing = await rows.evaluateAll((trs) =>
    trs.filter((tr) => {
      const cell = tr.querySelector('td');
      const name = cell.querySelector('[data-collection-item]');
      return name.getBoundingClientRect().right > cell.getBoundingClientRect().right + 0.5;
    }).length
  );
  assert.equal(overflowing, 0, 'names drawn past their cell');
  await lightAndDark(page, 'table-scrolled');

  // ---- ArrowDown from the last drawn row (focused without scrolling it in view) reaches the next one.
  const last = await rows.evaluateAll((trs) => {
    const tr = trs.at(-1);
    tr.querySelector('[data-collection-item]').focus({ preventScroll: true });
    return { index: Number(tr.dataset.windowIndex), name: tr.querySelector('[data-collection-item]').textContent.trim() };
  });
  assert.equal(last.name, nameOf(last.index));
  assert.equal(await view.locator(`tbody tr[data-window-index="${last.index + 1}"]`).count(), 0, 'the next row is not drawn yet');
  await page.keyboard.press('ArrowDown');
  await waitUntil('the next row focused', () => page.evaluate((name) => document.activeElement?.textContent?.trim() === name, nameOf(last.index + 1)));
  const focusedInView = await page.evaluate(() => {
    const box = document.querySelector('.kept-sheet-host:not([hidden])').getBoundingClientRect();
    const rect = document.activeElement.getBoundingClientRect();
    return rect.top >= box.top && rect.bottom <= box.bottom;
  });
  assert.ok(focusedInView, 'the row reached is in view');
  // Presses quicker than the rows are drawn (a held key, a busy machine) each
  // count: 120 of them, sent before any row is drawn, move 120 rows.
  const PRESSES = 120;
  await page.evaluate((presses) => {
    for (let i = 0; i < presses; i++) {
      for (const type of ['keydown', 'keyup']) document.activeElement.dispatchEvent(new KeyboardEvent(type, { key: 'ArrowDown', code: 'ArrowDown', bubbles: true, cancelable: true }));
    }
  }, PRESSES);
  const reached = nameOf(last.index + 1 + PRESSES);
  await waitUntil(`« ${reached} » focused after ${PRESSES} quick presses`, () => page.evaluate((name) => document.activeElement?.textContent?.trim() === name, reached));

  // ---- The sheet's scroll bar taken to its end, as a user drags it there:
  // the last row sits in view, the room held for the rows not drawn being
  // theirs (rows measured once drawn do not push the end further down).
  await sheet.evaluate((host) => (host.scrollTop = host.scrollHeight));
  await nextFrames(page);
  await nextFrames(page);
  const atEnd = await sheet.evaluate((host) => {
    const tr = [...host.querySelectorAll('.dbview-block tbody tr[data-object-id]')].at(-1);
    const after = tr?.nextElementSibling;
    return {
      name: tr?.querySelector('[data-collection-item]')?.textContent.trim(),
      below: Math.round(tr.getBoundingClientRect().bottom - host.getBoundingClientRect().bottom),
      roomAfter: after ? Math.round(after.getBoundingClientRect().height) : 0
    };
  });
  assert.equal(atEnd.name, nameOf(COUNT - 1), 'the last row drawn at the end');
  assert.ok(atEnd.below <= 0 && atEnd.roomAfter === 0, `the last row at the end of the view: ${JSON.stringify(atEnd)}`);

  // ---- The view's own filter (its search over its rows) finds a row far below the drawn ones.
  await sheet.evaluate((host) => (host.scrollTop = 0));
  await waitUntil('back at the top', async () => (await drawnNames())[0] === nameOf(0));
  const wanted = 1800;
  assert.ok(!(await drawnNames()).includes(nameOf(wanted)));
  await view.getByRole('button', { name: 'Filtrer' }).click();
  await panel.locator('select[aria-label="Ajouter un filtre de propriété"]').selectOption({ label: 'Cote' });
  await panel.locator(`[data-clause="${cote.id}"] input`).fill(`C-${pad(wanted)}`);
  await waitUntil('the filtered row shown', async () => {
    const names = await drawnNames();
    return names.length === 1 && names[0] === nameOf(wanted);
  }, 20000);
  await lightAndDark(page, 'filtered');
  await panel.locator(`[data-clause="${cote.id}"] button[aria-label="Retirer"]`).click();
  await page.keyboard.press('Escape');
  await waitUntil('every row back', async () => (await drawnNames()).length > 1, 20000);

  // ---- The board: its column of 1,980 objects without a shelf draws a bounded number of cards, and scrolls to the others.
  const chooseLayout = async (label) => {
    await view.getByTitle('Changer d’affichage').click();
    await page.getByRole('menuitem', { name: label }).click();
  };
  await chooseLayout('Kanban');
  const column = view.locator('.board-column').last();
  const cards = column.locator('.column-cards [data-collection-item]');
  await cards.first().waitFor({ timeout: 20000 });
  assert.equal((await column.locator('.count').textContent()).trim(), String(COUNT - COUNT / 100));
  const cardCount = await cards.count();
  assert.ok(cardCount >= 10 && cardCount <= BOUND, `cards drawn in the column: ${cardCount}`);
  await column.locator('.column-cards').evaluate((box) => (box.scrollTop = box.scrollHeight / 2));
  await waitUntil('the middle cards drawn', async () => {
    const names = await cards.evaluateAll((all) => all.map((card) => card.textContent.trim()));
    return !names.includes(nameOf(1)) && names.some((name) => Math.abs(Number(name.slice(6, 10)) - COUNT / 2) < 60) && names.length <= BOUND;
  });
  await lightAndDark(page, 'board');

  // ---- The gallery and the carousel are bounded too.
  await chooseLayout('Galerie');
  const galleryCards = view.locator('.gallery [data-collection-item]');
  await galleryCards.first().waitFor({ timeout: 20000 });
  const galleryCount = await galleryCards.count();
  assert.ok(galleryCount >= 10 && galleryCount <= 2 * BOUND, `cards drawn in the gallery: ${galleryCount}`);
  await lightAndDark(page, 'gallery');
  await chooseLayout('Carrousel');
  const carouselCards = view.locator('.carousel [data-collection-item]');
  await carouselCards.first().waitFor({ timeout: 20000 });
  const carouselCount = await carouselCards.count();
  assert.ok(carouselCount >= 5 && carouselCount <= BOUND, `cards drawn in the carousel: ${carouselCount}`);
  await view.getByRole('button', { name: 'Cartes suivantes' }).click();
  await waitUntil('the carousel paged on', () => view.locator('.carousel .row').evaluate((row) => row.scrollLeft > 100));
  // The paging scrolls smoothly; a scroll outside an open menu closes it,
  // so the layout menu is opened once the row has come to rest.
  await steady(page, () => view.locator('.carousel .row').evaluate((row) => row.scrollLeft));
  await lightAndDark(page, 'carousel');
  await chooseLayout('Tableau');
  await rows.first().waitFor({ timeout: 20000 });

  // ---- The type's screen: a bounded grid whose rows follow its scroll.
  await page.locator('aside.sidebar .type-item', { has: page.locator('.type-name', { hasText: 'Livre' }) }).click();
  const screen = page.locator('.type-screen');
  const gridRows = screen.locator('.object-grid .list-row');
  await gridRows.first().waitFor({ timeout: 20000 });
  const gridCount = await gridRows.count();
  assert.ok(gridCount >= 15 && gridCount <= BOUND, `rows drawn on the type's screen: ${gridCount}`);
  await lightAndDark(page, 'type-screen');
  const gridNames = () => gridRows.evaluateAll((all) => all.map((row) => row.querySelector('.object-name')?.textContent.trim()));
  const order = await gridNames();
  // The grid's order is the screen's own: row 1,500 of it is found again after scrolling there.
  const gridTarget = 1500;
  const landed = await screen.evaluate((root, target) => {
    const body = root.querySelector('.type-body');
    const grid = root.querySelector('.object-grid');
    // A row lays its cells out in the grid's own rows: its height is a cell's.
    const first = grid.querySelector('.list-row .name-cell');
    const rowHeight = first.getBoundingClientRect().height;
    const firstTop = first.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
    body.scrollTop = firstTop + target * rowHeight;
    return new Promise((resolve) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const box = body.getBoundingClientRect();
          const names = [...grid.querySelectorAll('.list-row .name-cell')];
          const top = names.find((name) => name.getBoundingClientRect().top >= box.top - 1);
          resolve({ top: top?.dataset.windowIndex ?? top?.closest('[data-window-index]')?.dataset.windowIndex, drawn: names.length });
        })
      )
    );
  }, gridTarget);
  assert.equal(Number(landed.top), gridTarget, `the row at the top of the type's screen once scrolled: ${landed.top}`);
  assert.ok(landed.drawn <= BOUND, `rows drawn once scrolled on the type's screen: ${landed.drawn}`);
  assert.ok(!(await gridNames()).includes(order[0]));
  // Tab from the last drawn row's last control reaches the next row's name.
  const lastRow = await gridRows.evaluateAll((all) => {
    const row = all.at(-1);
    row.querySelector('.row-menu-button').focus();
    return Number(row.dataset.windowIndex);
  });
  // The focus scrolled that row in view; Chromium tells the scroll at the next frame, which draws the rows after it.
  await nextFrames(page);
  await page.keyboard.press('Tab');
  await waitUntil('the next row reached by Tab', () =>
    page.evaluate((index) => document.activeElement?.classList.contains('object-name') && document.activeElement.closest('[data-window-index]')?.dataset.windowIndex === String(index), lastRow + 1)
  );

  const overview = await overviewAtSize(page, ok);

  assert.deepEqual(errors, [], 'no page error');
  console.log(
    `views_at_size: ${COUNT} objects — table ${atTop.length} rows drawn, board column ${cardCount}, gallery ${galleryCount}, carousel ${carouselCount}, type screen ${gridCount}; ` +
      `${overview.tasks} tasks — Overview ${overview.atTop} cards drawn, ${overview.scrolled} once scrolled, ${overview.listed} rows as a list`
  );
}

// The project space's Overview: "Accueil" with one task in progress, then
// "Moteur" with the other tasks to do, then twenty lanes of five.
async function overviewAtSize(page, ok) {
  const TASKS = 2000;
  const SMALL = 20;
  const BIG = TASKS - 1 - SMALL * 5;
  await ok('pm_enable_module');
  const accueil = await ok('pm_create_workstream', { name: 'Accueil', createdBy: 'camille' });
  const moteur = await ok('pm_create_workstream', { name: 'Moteur', createdBy: 'camille' });
  const small = [];
  for (let i = 0; i < SMALL; i++) small.push(await ok('pm_create_workstream', { name: `Chantier ${i}`, createdBy: 'camille' }));
  const titleOf = (i) => `Tâche ${pad(i)}`;
  const plan = [[0, accueil.id], ...Array.from({ length: BIG }, (_, i) => [1 + i, moteur.id]), ...Array.from({ length: SMALL * 5 }, (_, i) => [1 + BIG + i, small[Math.floor(i / 5)].id])];
  for (let from = 0; from < plan.length; from += BATCH) {
    await createTasks(page, plan.slice(from, from + BATCH).map(([i, id]) => [titleOf(i), id]));
  }
  const state = await ok('pm_get_state');
  const inProgress = state.task_statuses.find((s) => s.category === 'in_progress');
  const todo = state.task_statuses.find((s) => s.category === 'todo');
  const first = state.tasks.find((t) => t.title === titleOf(0));
  await ok('pm_set_task_status', { id: first.id, status: inProgress.id, actor: null });
  // Moteur's column in the board's order: by position, then creation.
  const column = state.tasks.filter((t) => t.workstream_id === moteur.id).sort((a, b) => a.position - b.position || a.created_at - b.created_at).map((t) => t.title);
  assert.equal(column.length, BIG);

  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Projet' }).click();
  const main = page.locator('.project-main');
  await main.locator('.pm-view-title', { hasText: 'Overview' }).waitFor({ timeout: 15000 });
  const lane = (name) => main.locator('.lane', { has: page.locator('.lane-name', { hasText: new RegExp(`^${name}$`) }) });
  const todoBody = lane('Moteur').locator(`.column[data-status-id="${todo.id}"] .col-body`);
  const cards = main.locator('.task-card');
  await todoBody.locator('.task-card').first().waitFor({ timeout: 20000 });

  // ---- Bounded at the top: the lanes in view and their cards in view; the heads count every task.
  const atTop = await cards.count();
  assert.ok(atTop >= 10 && atTop <= BOUND, `cards drawn on the Overview: ${atTop}`);
  const lanes = await main.locator('.lane .lane-name').allInnerTexts();
  assert.ok(lanes.length < 6 && lanes[0] === 'Accueil' && lanes[1] === 'Moteur', `lanes drawn: ${lanes}`);
  assert.equal(await lane('Moteur').locator('.lane-count').innerText(), `${BIG} tâches`);
  assert.equal(await lane('Moteur').locator(`.column[data-status-id="${todo.id}"] .col-count`).innerText(), String(BIG));
  await lightAndDark(page, 'overview');

  // ---- Scrolled to card 1,000 of Moteur's column, as a wheel would: that card is at the top of the view.
  const target = 1000;
  const scrollTo = (index) =>
    todoBody.evaluate((body, index) => {
      const view = body.closest('.pm-view');
      const card = body.querySelector('.card-slot');
      const stride = card.getBoundingClientRect().height + parseFloat(getComputedStyle(body).rowGap);
      const to = body.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop + index * stride;
      return new Promise((resolve) => {
        const step = () => {
          view.scrollTop = Math.min(to, view.scrollTop + 800);
          if (view.scrollTop >= to - 1) requestAnimationFrame(() => requestAnimationFrame(resolve));
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      });
    }, index);
  // The page is still for the card measured first.
  const dragged = lane('Accueil').locator('.task-card', { hasText: titleOf(0) });
  await dragged.waitFor();
  const source = await dragged.boundingBox();
  await scrollTo(target);
  await nextFrames(page);
  const topTitle = await page.evaluate(() => {
    const box = document.querySelector('.pm-view').getBoundingClientRect();
    const x = document.querySelectorAll('.lane')[1].querySelector('.col-body').getBoundingClientRect().left + 40;
    for (let y = box.top + 2; y < box.top + 300; y += 4) {
      const card = document.elementFromPoint(x, y)?.closest('.task-card');
      if (card && card.getBoundingClientRect().top >= box.top - 2) return card.querySelector('.title')?.textContent.trim();
    }
    return null;
  });
  assert.ok(column.slice(target - 1, target + 2).some((title) => topTitle?.startsWith(title)), `card at the top once scrolled to ${target}: ${topTitle} (${column.slice(target - 1, target + 2)})`);
  const scrolledTitles = await todoBody.locator('.task-card .title').allInnerTexts();
  assert.ok(!scrolledTitles.some((t) => t.startsWith(column[0])), 'the first card is no longer drawn');
  const scrolled = await cards.count();
  assert.ok(scrolled <= BOUND, `cards drawn once scrolled: ${scrolled}`);
  await lightAndDark(page, 'overview-scrolled');

  // ---- Tab from the last drawn card's last control reaches the next card.
  // A long column's cards are still until the focus reaches one: the card
  // takes the focus first, and its own controls are there once it is live.
  const lastCard = await todoBody.locator('.card-slot').evaluateAll((slots) => {
    const slot = slots.at(-1);
    slot.querySelector('.task-card').focus();
    return Number(slot.dataset.windowIndex);
  });
  await nextFrames(page);
  await todoBody.locator(`.card-slot[data-window-index="${lastCard}"]`).evaluate((slot) => {
    const controls = [...slot.querySelectorAll('button, [tabindex="0"]')];
    controls.at(-1).focus();
  });
  // As on the type's screen, the cards after it are drawn at the next frame.
  await nextFrames(page);
  await page.keyboard.press('Tab');
  await waitUntil('the next card reached by Tab', () =>
    page.evaluate((index) => document.activeElement?.classList.contains('task-card') && document.activeElement.closest('.card-slot')?.dataset.windowIndex === String(index), lastCard + 1)
  );

  // ---- Accueil's card dragged from the top of the view while it scrolls down to Moteur's card 1,500, drawn only then, and dropped on it.
  await page.evaluate(() => (document.querySelector('.pm-view').scrollTop = 0));
  await nextFrames(page);
  const dropAt = column[1500];
  assert.equal(await todoBody.locator('.task-card', { hasText: dropAt }).count(), 0, 'the card dropped on is not drawn yet');
  await page.mouse.move(source.x + source.width / 2, source.y + 12);
  await page.mouse.down();
  await page.mouse.move(source.x + source.width / 2 + 10, source.y + 30, { steps: 3 });
  await scrollTo(1500);
  await nextFrames(page);
  const on = await todoBody.locator('.task-card', { hasText: dropAt }).boundingBox();
  await page.mouse.move(on.x + on.width / 2, on.y + on.height / 2, { steps: 4 });
  await page.mouse.up();
  await waitUntil('the dragged task moved to Moteur, to do', async () => {
    const moved = (await ok('pm_get_state')).tasks.find((t) => t.id === first.id);
    return moved.workstream_id === moteur.id && moved.status === todo.id;
  });
  await waitUntil('the column counts it', async () => (await lane('Moteur').locator(`.column[data-status-id="${todo.id}"] .col-count`).innerText()) === String(BIG + 1));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.column.drop-active').length), 0, 'no column left marked');

  // ---- Turned to « Liste » while scrolled down the board: a bounded list of the rows, no page error.
  await scrollTo(1500);
  await nextFrames(page);
  await main.getByRole('button', { name: 'Liste', exact: true }).click();
  const listRows = main.locator('.pm-list-table tbody tr[data-task-id]');
  await listRows.first().waitFor({ timeout: 20000 });
  await nextFrames(page);
  const listed = await listRows.count();
  assert.ok(listed >= 10 && listed <= BOUND, `rows drawn in the list: ${listed}`);
  await main.getByRole('button', { name: 'Board', exact: true }).click();
  await todoBody.locator('.task-card').first().waitFor({ timeout: 20000 });
  return { tasks: TASKS, atTop, scrolled, listed };
}
