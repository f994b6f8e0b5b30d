// Headless Chromium (Debian's /usr/bin/chromium) calls the trash and
// history commands from the page served by ombrel-loopback, in a workspace
// it creates and opens: a placed object goes to the trash, is listed there,
// comes back under its id and is listed in the tree again; after a rename
// its history holds the name event.
// Usage: node trash_history.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  launchSharedChromium,
  nextFrames,
  pageCommands,
  recordPageErrors,
  startNotesWorkspace,
  startTeamProject,
  storedDocument,
  trackCommands,
  withLoopbackPage
} from './loopback_page.mjs';

const [program] = process.argv.slice(2);
// One browser for the three cases, each in a fresh context.
const chromium = await launchSharedChromium();
try {
  await withLoopbackPage(program, 'trash', async ({ page }) => {

    const r = await page.evaluate(async () => {
      const call = async (name, args = {}) => {
        const res = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
        return [res.status, await res.json()];
      };
      const created = await call('create_local_workspace', { name: 'Corbeille e2e' });
      await call('open_workspace', { workspaceId: created[1].id, name: created[1].name });
      const object = await call('create_object', { object: { object_type_id: 'page', name: 'Brouillon', placement: {} } });
      const id = object[1].id;
      const deleted = await call('delete_object', { id, deletedBy: 'alice' });
      const treeAfterDelete = await call('list_tree_entries');
      const trash = await call('list_trash_entries');
      const restored = await call('restore_trash_entry', { trashId: trash[1][0]?.id, changedBy: 'alice' });
      const tree = await call('list_tree_entries');
      const trashAfter = await call('list_trash_entries');
      const renamed = await call('rename_object', { id, name: 'Version finale', changedBy: 'alice' });
      const history = await call('list_object_history_events', { objectId: id });
      return { id, object, deleted, treeAfterDelete, trash, restored, tree, trashAfter, renamed, history };
    });
    assert.equal(r.object[0], 200);
    assert.deepEqual(r.deleted, [200, null]);
    assert.equal(r.treeAfterDelete[1].some((e) => e.id === r.id), false, 'gone from the tree');
    assert.equal(r.trash[0], 200);
    assert.equal(r.trash[1].length, 1);
    assert.deepEqual(Object.keys(r.trash[1][0]),
      ['id', 'original_entry_id', 'name', 'entry_kind', 'content_state', 'deleted_at', 'deleted_by']);
    assert.equal(r.trash[1][0].original_entry_id, r.id);
    assert.equal(r.trash[1][0].name, 'Brouillon');
    assert.equal(r.trash[1][0].deleted_by, 'alice');
    assert.deepEqual(r.restored, [200, r.id]);
    assert.equal(r.tree[1].some((e) => e.id === r.id), true, 'back in the tree');
    assert.deepEqual(r.trashAfter, [200, []]);
    assert.deepEqual(r.renamed, [200, null]);
    assert.equal(r.history[0], 200);
    const nameEvent = r.history[1].find((e) => e.event_kind === 'name');
    assert.ok(nameEvent, 'the rename is in the history');
    assert.equal(JSON.parse(nameEvent.next_value), 'Version finale');
    assert.equal(nameEvent.changed_by, 'alice');
    assert.equal(r.history[1].some((e) => e.is_baseline), false);
    console.log('loopback: trash and history commands pass');
  }, { chromium });

  // The same road as a newcomer takes it, through the screens: a double click
  // on "Nouvelle page" makes one page; a text with a table whose first column
  // was resized is marked as a milestone, changed, and its text restored with
  // the widths kept; a tag is made from the keyboard. Screenshots go to the
  // folder given as second argument, when there is one.
  const shots = process.argv[3];
  if (shots) mkdirSync(shots, { recursive: true });
  await withLoopbackPage(program, 'restore', async ({ page }) => {
    const errors = [];
    recordPageErrors(page, errors);
    // Everything the page asks for stays on this machine: nothing it draws
    // (a preview, its sanitiser) may reach out to another host.
    const outside = [];
    page.on('request', (request) => {
      const { protocol, hostname } = new URL(request.url());
      if (/^https?:$/.test(protocol) && hostname !== '127.0.0.1' && hostname !== 'localhost') outside.push(request.url());
    });
    const shot = async (name) => {
      if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
    };
    const { ok, waitUntil } = pageCommands(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    await startNotesWorkspace(page, 'Camille');
    const sidebar = page.locator('aside.sidebar');
    const editor = page.locator('.kept-sheet-host:visible .rte-host .ProseMirror');
    const toasts = page.locator('.toast');

    const before = (await ok('list_all_objects')).length;
    await sidebar.getByRole('button', { name: 'Nouvelle page' }).dblclick();
    await page.locator('.kept-sheet-host:visible textarea.title-input').waitFor({ timeout: 15000 });
    await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
    await page.keyboard.type('Avec tableau');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.closest('.ProseMirror') != null, null, { timeout: 15000 });
    assert.equal((await ok('list_all_objects')).length, before + 1, 'a double click makes one page');

    await page.keyboard.type('Texte de base.');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/tabl');
    await page.locator('.suggestion-menu, [role="listbox"], [role="menu"]').first().waitFor({ timeout: 10000 });
    await page.keyboard.press('Enter');
    await editor.locator('table').waitFor({ timeout: 10000 });
    // The first column is widened by its resize handle, as a user drags it.
    const cell = editor.locator('table td, table th').first();
    const box = await cell.boundingBox();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
    await editor.locator('.column-resize-handle').first().waitFor({ timeout: 5000 });
    await page.mouse.down();
    await page.mouse.move(box.x + box.width + 120, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    const widthOf = () => editor.locator('table tr').first().locator('td, th').first().getAttribute('colwidth');
    const resized = await waitUntil('the column is resized', widthOf);
    // A collection view below the table, as the slash menu's « Vue Table » puts one.
    await editor.evaluate((dom) =>
      dom.editor.chain().focus('end').insertContent({ type: 'collectionView', attrs: { viewType: 'table', source: 'manual' } }).run()
    );
    await editor.locator('.dbview-block .collection-frame').waitFor({ timeout: 10000 });
    await shot('restore-1-table');

    // A milestone "V" of this text, from the history panel.
    const objectId = (await ok('list_all_objects')).find((o) => o.name === 'Avec tableau').id;
    const stored = () => storedDocument(page, objectId);
    await waitUntil('the text and the width are stored', async () => {
      const { xml, text } = await stored();
      return text.includes('Texte de base.') && xml.includes(`colwidth="${resized}"`) && xml.includes('<collectionview');
    });
    const panelButton = page.getByRole('button', { name: 'Afficher le panneau latéral' });
    if (await panelButton.count()) await panelButton.first().click();
    await page.getByRole('tab', { name: 'Historique des versions' }).click();
    await page.getByRole('button', { name: 'Marquer cette version' }).click();
    await page.getByPlaceholder('Nom du jalon…').fill('V');
    await shot('restore-2-milestone-form');
    await page.getByRole('button', { name: 'Créer le jalon' }).click();
    const milestone = page.locator('li.entry', { hasText: 'V' }).first();
    await milestone.waitFor({ timeout: 15000 });

    // A change at the start of the text, then the milestone's text back.
    await editor.getByText('Texte de base.').click({ position: { x: 1, y: 8 } });
    await page.keyboard.type('AJOUT ');
    await editor.getByText('AJOUT Texte de base.').waitFor({ timeout: 10000 });
    await waitUntil('the change is stored', async () => (await stored()).text.includes('AJOUT Texte de base.'));
    // The live table's "+" strip shows on hover, then must not stay over the read-only past version.
    await editor.locator('table td, table th').first().hover();
    await page.locator('.table-add-row').waitFor({ timeout: 5000 });
    await milestone.click();
    const restoreText = page.getByRole('button', { name: 'Restaurer ce texte' });
    await restoreText.waitFor({ timeout: 15000 });
    await page.locator('.kept-sheet-host:visible table:visible td').first().hover();
    await nextFrames(page);
    assert.equal(await page.locator('.table-add-btn:visible, .table-handle:visible').count(), 0, 'no add strip or handle over a past version');
    // The preview draws what the version holds, its collection view too.
    await page.locator('.kept-sheet-host:visible .rte-document:visible .dbview-block .collection-frame').waitFor({ timeout: 10000 });
    await nextFrames(page);
    assert.deepEqual(outside, [], 'the preview asks nothing of another host');
    // The entries name the local user by her own name.
    const metas = await page.locator('li.entry .line-meta').allInnerTexts();
    assert.ok(metas.length > 0 && metas.every((meta) => meta.includes('Camille')), `history authors: ${metas.join(' | ')}`);
    await shot('restore-3-preview');
    await restoreText.click();
    await toasts.filter({ hasText: 'Version restaurée.' }).waitFor({ timeout: 15000 });
    await editor.getByText('Texte de base.', { exact: true }).waitFor({ timeout: 10000 });
    // Case kept: the collection view's own « Ajouter » is no trace of the change.
    assert.equal(await editor.getByText(/AJOUT/).count(), 0, 'the change is gone');
    assert.equal(await editor.locator('table').count(), 1, 'the table is back');
    assert.equal(await widthOf(), resized, 'the resized column keeps its width');
    assert.equal(await toasts.filter({ hasText: 'Impossible' }).count(), 0);
    const safety = (await ok('list_versions', { workspaceId: await page.evaluate(() => document.querySelector('.layout')?.getAttribute('data-workspace-id')), targetId: objectId }))
      .filter((version) => version.label === 'Avant restauration');
    assert.equal(safety.length, 1, 'one safety version for one restoration');
    await shot('restore-4-restored');

    // "Tout restaurer" on the same page brings the text back too, and says so.
    await editor.getByText('Texte de base.').click({ position: { x: 1, y: 8 } });
    await page.keyboard.type('ENCORE ');
    await editor.getByText('ENCORE Texte de base.').waitFor({ timeout: 10000 });
    await waitUntil('the change is stored', async () => (await stored()).text.includes('ENCORE Texte de base.'));
    await page.locator('li.entry', { hasText: 'V' }).filter({ hasText: 'Jalon' }).first().click();
    await page.getByRole('button', { name: 'Tout restaurer' }).first().click();
    const confirm = page.locator('.point-confirm');
    await confirm.waitFor({ timeout: 15000 });
    await shot('restore-4b-confirm-all');
    await confirm.getByRole('button', { name: 'Tout restaurer' }).click();
    await toasts.filter({ hasText: 'État restauré' }).waitFor({ timeout: 15000 });
    await editor.getByText('Texte de base.', { exact: true }).waitFor({ timeout: 10000 });
    assert.equal(await editor.getByText('ENCORE').count(), 0, 'the whole restoration brings the text back');
    assert.equal(await widthOf(), resized, 'and keeps the column width');
    assert.equal(await toasts.filter({ hasText: 'Impossible' }).count(), 0);

    // A tag made from the keyboard.
    await page.locator('.kept-sheet-host:visible .tag-add').click();
    await page.locator('.tag-search').fill('Urgent');
    await page.keyboard.press('Enter');
    await page.locator('.kept-sheet-host:visible .tag-chip', { hasText: 'Urgent' }).waitFor({ timeout: 10000 });
    await shot('restore-5-tag');
    assert.deepEqual(errors, []);
    console.log('loopback: a version with a table restores with its widths, creations and tags from the keyboard pass');
  }, { deadlineMs: 170000, chromium });

  // A team workspace: double clicks on "Créer une tâche", the "+" beside Types
  // and "+ Nouvel objet" each make one thing; quick access names the author of
  // the user's own task.
  await withLoopbackPage(program, 'creations', async ({ page }) => {
    const errors = [];
    recordPageErrors(page, errors);
    const shot = async (name) => {
      if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
    };
    const { ok, waitUntil } = pageCommands(page);
    const commands = trackCommands(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    await startTeamProject(page, 'Camille');
    const sidebar = page.locator('aside.sidebar');
    const toasts = page.locator('.toast');

    // "Créer une tâche": the dialog stays open through the double click.
    await sidebar.getByRole('tab', { name: 'Projet' }).click();
    await sidebar.getByRole('button', { name: 'Créer une tâche' }).dblclick();
    const dialog = page.locator('.task-dialog');
    await dialog.waitFor({ timeout: 10000 });
    await commands.idle();
    assert.equal(await dialog.count(), 1, 'the task dialog stays open');
    await dialog.getByPlaceholder('Que faut-il faire ?').fill('Ma tâche du jour');
    await shot('creations-1-task-dialog');
    await dialog.getByRole('button', { name: 'Créer', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 10000 });
    await waitUntil('the task is made', async () => (await ok('pm_get_state')).tasks.some((task) => task.title === 'Ma tâche du jour'));

    // Quick access names the user as the author of their own task, among the
    // recent items once it was opened.
    await sidebar.getByRole('button', { name: 'À trier' }).click();
    await page.getByText('Ma tâche du jour').first().click();
    await page.locator('.task-panel').waitFor({ timeout: 10000 });
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await page.locator('aside.sidebar').waitFor({ timeout: 30000 });
    await commands.idle();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Accès rapide' });
    await palette.waitFor({ timeout: 10000 });
    const row = palette.locator('[role="option"]', { hasText: 'Ma tâche du jour' }).first();
    await row.waitFor({ timeout: 10000 });
    // The row names its author once the workspace's members are in.
    await row.locator('.meta', { hasText: 'Camille' }).waitFor({ timeout: 10000 }).catch(() => null);
    const meta = await row.locator('.meta').innerText();
    assert.ok(!meta.includes('Membre inconnu'), `the task's author is known: ${meta}`);
    assert.ok(meta.includes('Camille'), `the task's author is the user: ${meta}`);
    await shot('creations-2-quick-access');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached', timeout: 10000 });

    // The "+" beside Types, then "+ Nouvel objet" on the new type's screen.
    await sidebar.getByRole('tab', { name: 'Contenu' }).click();
    const typesBefore = (await ok('list_object_types')).length;
    await sidebar.getByRole('button', { name: 'Nouveau Type' }).dblclick();
    await page.locator('input.type-name').waitFor({ timeout: 10000 });
    // Both clicks handled and every command they sent answered.
    await commands.idle();
    assert.equal((await ok('list_object_types')).length, typesBefore + 1, 'one type for a double click');
    assert.equal(await toasts.filter({ hasText: 'Impossible de créer le Type.' }).count(), 0);
    const objectsBefore = (await ok('list_all_objects')).length;
    await page.getByRole('button', { name: '+ Nouvel objet' }).dblclick();
    await waitUntil('the object is made', async () => (await ok('list_all_objects')).length > objectsBefore);
    await commands.idle();
    assert.equal((await ok('list_all_objects')).length, objectsBefore + 1, 'one object for a double click');
    await shot('creations-3-object');
    assert.deepEqual(errors, []);
    console.log('loopback: double clicks on create buttons make one thing, quick access names the task author');
  }, { deadlineMs: 170000, chromium });
} finally {
  await chromium.close();
}
