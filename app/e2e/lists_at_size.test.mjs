// Lists of 2,000 items in headless Chromium against ombrel-loopback, on
// the real commands: the side panel's "Relations" of a page that 2,000
// objects point at, the trash once those objects are deleted, and the
// project's archive of 2,000 tasks each draw a bounded number of rows;
// scrolling brings the rows that belong there, and a row drawn only then
// acts on its own item (opens it, restores it). Screenshots light and dark.
// Usage: node lists_at_size.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { assertServerPortFree, nextFrames, pageCommands, recordPageErrors, startNotesWorkspace, themeShots, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
const { shot, lightAndDark } = themeShots(shots, 'lists-at-size');
await assertServerPortFree('lists_at_size');

const COUNT = 2000;
// Far more than a screen of rows and the margins drawn around it, far fewer than the objects.
const BOUND = 120;
const BATCH = 250;
const nameOf = (i) => `Livre ${String(i).padStart(4, '0')}`;

const errors = [];
await withLoopbackPage(program, 'lists-at-size', ({ page }) => checks(page), {
  beforeGoto: ({ page }) => recordPageErrors(page, errors),
  failureShot: (page) => shot(page, 'failure'),
  deadlineMs: 150000
});

// Runs `each(call, item)` in the page for every item, a batch at a time; resolves with what each returned.
async function inBatches(page, items, each) {
  const out = [];
  for (let from = 0; from < items.length; from += BATCH) {
    out.push(
      ...(await page.evaluate(
        async ([each, batch]) => {
          const call = async (name, args) => {
            const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
            if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
            return r.json();
          };
          const body = (0, eval)(each);
          return Promise.all(batch.map((item) => body(call, item)));
        },
        [each.toString(), items.slice(from, from + BATCH)]
      ))
    );
  }
  return out;
}

async function checks(page) {
  await page.setViewportSize({ width: 1280, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const { ok } = pageCommands(page);

  // ---- "Roman", a page, and 2,000 books whose "Genre" points at it.
  const roman = await ok('create_object', { object: { object_type_id: 'page', name: 'Roman' } });
  await ok('place_object_in_tree', { objectId: roman.id, parentEntryId: null, position: null });
  const livre = await ok('create_object_type', { name: 'Livre' });
  const genre = await ok('upsert_property_definition', {
    definition: {
      id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Genre', value_kind: 'relation', container_kind: 'single', is_required: false,
      is_shown_in_header: true, default_value: null, select_options: null, allowed_object_type_ids: null, position: 0
    },
    changedBy: null
  });
  const books = Array.from({ length: COUNT }, (_, i) => ({ name: nameOf(i), typeId: livre.id, definitionId: genre.id, targetId: roman.id }));
  const ids = await inBatches(page, books, async (call, { name, typeId, definitionId, targetId }) => {
    const object = await call('create_object', { object: { object_type_id: typeId, name } });
    await call('replace_relation_values', {
      objectId: object.id,
      relations: [{ object_id: object.id, property_definition_id: definitionId, target_object_id: targetId, position: 0 }],
      changedBy: null
    });
    return object.id;
  });
  const relating = (await ok('list_relating_objects', { objectId: roman.id })).map((hit) => hit.name);
  assert.equal(relating.length, COUNT);

  // ---- Roman's "Relations" in the side panel: bounded, and the rows scrolled to open their object.
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: 'Roman' }) }).first().click();
  await page.locator('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await page.locator('.right-panel [role="tab"][aria-label="Relations"]').click();
  const links = page.locator('.right-panel .link-list .link');
  await links.first().waitFor({ timeout: 20000 });
  const atTop = await links.count();
  assert.ok(atTop >= 10 && atTop <= BOUND, `relations drawn at the top: ${atTop}`);
  assert.equal(await links.first().getAttribute('title'), relating[0]);
  await lightAndDark(page, 'relations');
  const target = 1500;
  await page.evaluate(({ index }) => {
    const body = document.querySelector('.right-panel .body');
    const list = body.querySelector('.link-list');
    const row = list.querySelector('[data-window-index]').getBoundingClientRect().height;
    body.scrollTop = list.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop + index * row;
  }, { index: target });
  await nextFrames(page);
  await waitUntil(`relation ${target} drawn`, async () => (await page.locator(`.right-panel .link[title="${relating[target]}"]`).count()) === 1);
  const scrolled = await links.count();
  assert.ok(scrolled <= BOUND, `relations drawn once scrolled: ${scrolled}`);
  assert.equal(await page.locator(`.right-panel .link[title="${relating[0]}"]`).count(), 0, 'the first relation is no longer drawn');
  await lightAndDark(page, 'relations-scrolled');
  await page.locator(`.right-panel .link[title="${relating[target]}"]`).click();
  await page.locator('[role="tab"][aria-selected="true"] .tab-label', { hasText: relating[target] }).waitFor({ timeout: 15000 });

  // ---- The 2,000 books deleted: the trash draws a bounded number, and an entry scrolled to restores its book.
  await inBatches(page, ids, async (call, id) => call('delete_object', { id, deletedBy: 'camille' }));
  const trash = await ok('list_trash_entries');
  assert.equal(trash.length, COUNT);
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.locator('aside.sidebar .trash-btn').click();
  const entries = page.locator('.trash-screen .item');
  await entries.first().waitFor({ timeout: 20000 });
  const trashAtTop = await entries.count();
  assert.ok(trashAtTop >= 5 && trashAtTop <= BOUND, `trash entries drawn at the top: ${trashAtTop}`);
  const shownNames = () => page.locator('.trash-screen .item .item-name').allInnerTexts();
  const order = (await shownNames())[0];
  assert.ok(trash.some((entry) => entry.name === order), `first trash entry: ${order}`);
  await lightAndDark(page, 'trash');
  await page.evaluate(({ index }) => {
    const screen = document.querySelector('.trash-screen');
    const list = screen.querySelector('.items');
    const row = list.querySelector('[data-window-index]').getBoundingClientRect().height;
    screen.scrollTop = list.getBoundingClientRect().top - screen.getBoundingClientRect().top + screen.scrollTop + 16 + index * row;
  }, { index: target });
  await nextFrames(page);
  const drawnThere = await shownNames();
  assert.ok(drawnThere.length <= BOUND, `trash entries drawn once scrolled: ${drawnThere.length}`);
  assert.ok(!drawnThere.includes(order), 'the first entry is no longer drawn');
  const index = await page.evaluate(() => {
    const screen = document.querySelector('.trash-screen').getBoundingClientRect();
    const inView = [...document.querySelectorAll('.trash-screen .item')].find((item) => item.getBoundingClientRect().top >= screen.top + 100);
    return Number(inView.dataset.windowIndex);
  });
  assert.ok(Math.abs(index - target) < 20, `entry in view once scrolled to ${target}: ${index} (${await page.locator('.trash-screen .item').first().evaluate((item) => item.getBoundingClientRect().height)} px an entry)`);
  await lightAndDark(page, 'trash-scrolled');
  const restored = page.locator(`.trash-screen .item[data-window-index="${index}"]`);
  const restoredName = await restored.locator('.item-name').innerText();
  await restored.hover();
  await restored.getByRole('button', { name: '↩ Restaurer' }).click();
  await waitUntil('the entry restored', async () => {
    const left = await ok('list_trash_entries');
    return left.length === COUNT - 1 && !left.some((entry) => entry.name === restoredName);
  });
  await waitUntil('the entry gone from the screen', async () => !(await shownNames()).includes(restoredName));

  const archive = await archiveAtSize(page, ok);

  assert.deepEqual(errors, [], 'no page error');
  console.log(
    `lists_at_size: ${COUNT} items — relations ${atTop} rows drawn, ${scrolled} once scrolled; trash ${trashAtTop}, ${drawnThere.length} once scrolled; ` +
      `archive ${archive.atTop}, ${archive.scrolled} once scrolled`
  );
}

// 2,000 archived tasks in the project space's archive, newest first.
async function archiveAtSize(page, ok) {
  await ok('pm_enable_module');
  const moteur = await ok('pm_create_workstream', { name: 'Moteur', createdBy: 'camille' });
  const titles = Array.from({ length: COUNT }, (_, i) => `Tâche ${String(i).padStart(4, '0')}`);
  await inBatches(page, titles.map((title) => ({ title, workstreamId: moteur.id })), async (call, { title, workstreamId }) => {
    const task = await call('pm_create_task', { new: { title, type_id: null, workstream_id: workstreamId, deadline: '2030-06-01', author: 'camille' } });
    await call('pm_archive_task', { id: task.id });
  });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  const sidebar = page.locator('aside.sidebar');
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await sidebar.getByRole('button', { name: /^Archive/ }).click();
  const rows = page.locator('.project-main table[data-section="tasks"] tbody tr[data-id]');
  await rows.first().waitFor({ timeout: 20000 });
  const atTop = await rows.count();
  assert.ok(atTop >= 10 && atTop <= BOUND, `archived tasks drawn at the top: ${atTop}`);
  assert.equal((await ok('pm_get_state')).tasks.filter((t) => t.archived_at !== null).length, COUNT);
  await lightAndDark(page, 'archive');
  const target = 1500;
  await page.evaluate((index) => {
    const view = document.querySelector('.project-main .pm-view');
    const body = view.querySelector('table[data-section="tasks"] tbody');
    const row = body.querySelector('tr[data-id]').getBoundingClientRect().height;
    view.scrollTop = body.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop + index * row;
  }, target);
  await nextFrames(page);
  const index = await page.evaluate(() => {
    const view = document.querySelector('.project-main .pm-view').getBoundingClientRect();
    const inView = [...document.querySelectorAll('.project-main table[data-section="tasks"] tbody tr[data-id]')].find((tr) => tr.getBoundingClientRect().top >= view.top + 100);
    return Number(inView.dataset.windowIndex);
  });
  assert.ok(Math.abs(index - target) < 5, `archived task in view once scrolled to ${target}: ${index}`);
  const scrolled = await rows.count();
  assert.ok(scrolled <= BOUND, `archived tasks drawn once scrolled: ${scrolled}`);
  await lightAndDark(page, 'archive-scrolled');
  const row = page.locator(`.project-main table[data-section="tasks"] tr[data-window-index="${index}"]`);
  const title = await row.locator('.cell-title').innerText();
  await row.getByRole('button', { name: 'Restaurer' }).click();
  await waitUntil('the task restored', async () => (await ok('pm_get_state')).tasks.find((t) => t.title === title)?.archived_at === null);
  await waitUntil('its row gone', async () => (await page.locator('.project-main table[data-section="tasks"] tr', { hasText: title }).count()) === 0);
  return { atTop, scrolled };
}
