// The project space seen by a reader of a shared workspace, in headless
// Chromium: Alice turns project management on in a workspace on an
// ombrel-server started here and adds a workstream with a task; Bertrand,
// a reader, sees the task on the Overview and on its workstream's board
// without any creating, renaming, archiving or deleting control, his task
// panel's fields disabled, and a pick the workspace refuses shows the
// stored value again with the read-only notice.
// Usage: node pm_viewer.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createOnServer, inviteAndJoin, sidebar, startFresh, toast, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });

await withTwoPeople('pm_viewer', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;

  await startFresh(a, 'Alice');
  const studio = await createOnServer(alice, remote, 'Studio partagé');
  await alice.call('set_workspace_setting', { key: 'pm.enabled', value: 'true' });
  const moteur = await alice.call('pm_create_workstream', { name: 'Moteur', createdBy: 'alice' });
  await alice.call('pm_create_task', { new: { title: 'Réglage du recul', type_id: null, workstream_id: moteur.id, deadline: '2030-03-01', author: 'alice' } });
  await inviteAndJoin(alice, 'Studio partagé', studio, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });

  // The project arrives with the workspace, its module on for him too. His
  // own copy refuses a reader's change: nothing is written or left waiting.
  const [refusal, reason] = await bertrand.send('set_workspace_setting', { key: 'pm.enabled', value: 'false' });
  assert.equal(refusal, 400);
  assert.equal(JSON.parse(reason), 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.');
  await b.reload();
  await sidebar(b).getByRole('tab', { name: 'Projet' }).waitFor({ timeout: 30000 });
  await sidebar(b).getByRole('tab', { name: 'Projet' }).click();
  await b.locator('.project-main .task-card', { hasText: 'Réglage du recul' }).waitFor({ timeout: 30000 });
  const id = await b.locator('.project-main .task-card', { hasText: 'Réglage du recul' }).getAttribute('data-task-id');
  const card = b.locator(`.project-main .task-card[data-task-id="${id}"]`);

  // A reader is offered no creating, renaming, archiving or deleting control, and cards do not drag.
  await assertNone(b, '.project-main .add-card-btn', 'le bouton « Tâche »');
  await card.hover();
  await assertNone(card, 'button[aria-label="Modifier le titre"]', 'le crayon du titre');
  await assertNone(card, '.kebab-btn', 'le menu de la carte');
  assert.equal(await card.getAttribute('draggable'), 'false');
  if (shots) await b.screenshot({ path: join(shots, 'pm-viewer-board.png'), animations: 'disabled' });

  // His task panel shows every field and changes none.
  await card.locator('.task-title .text').click();
  const panel = b.locator('.task-panel');
  await panel.waitFor({ timeout: 10000 });
  await assertNone(panel, 'button.archive', '« Archiver »');
  await assertNone(panel, 'input.new-line', 'le champ des critères');
  const selects = panel.locator('select');
  assert.ok((await selects.count()) >= 3);
  for (const disabled of await selects.evaluateAll((all) => all.map((select) => select.disabled))) assert.equal(disabled, true);
  assert.equal(await panel.locator('.panel-title').evaluate((input) => input.readOnly), true);
  if (shots) await b.screenshot({ path: join(shots, 'pm-viewer-panel.png'), animations: 'disabled' });

  // A pick that the workspace refuses (the select freed by hand, as a stale page would
  // have it) meets the read-only notice, and the select shows the stored status again.
  const status = panel.locator('label.prop', { hasText: 'Statut' }).locator('select');
  const stored = await status.inputValue();
  const other = await status.evaluate((select, now) => [...select.options].map((o) => o.value).find((v) => v !== now), stored);
  assert.ok(other, 'pm_viewer : un seul statut');
  await status.evaluate((select) => (select.disabled = false));
  await status.selectOption(other);
  await toast(b, 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.').waitFor({ timeout: 10000 });
  await b.waitForFunction(([shown, want]) => document.querySelector(shown)?.value === want, ['.task-panel label.prop:first-of-type select', stored], { timeout: 10000 });
  if (shots) await b.screenshot({ path: join(shots, 'pm-viewer-readonly.png'), animations: 'disabled' });

  // The workstream's own board: no quick creation and no test case creation either.
  await b.locator('.task-panel button[aria-label="Fermer"]').click();
  await b.locator('.project-main .lane-header', { hasText: 'Moteur' }).click();
  await b.locator('.project-main .task-card', { hasText: 'Réglage du recul' }).waitFor({ timeout: 10000 });
  await assertNone(b, '.project-main .add-card-btn', 'le bouton « Tâche » du board');
  await b.locator('.project-main .test-cases .section-head').click();
  await b.locator('.project-main .test-cases .pm-empty').waitFor({ timeout: 10000 });
  await assertNone(b, '.project-main .add-case', 'le bouton « Cas de test »');
  if (shots) await b.screenshot({ path: join(shots, 'pm-viewer-workstream.png'), animations: 'disabled' });

  const [code, answer] = await alice.send('pm_get_state');
  assert.equal(code, 200);
  assert.deepEqual(JSON.parse(answer).tasks.map((t) => t.title), ['Réglage du recul']);
  console.log('pm_viewer: a reader sees the project without its editing controls, and a refused pick shows the stored value');
});

async function assertNone(root, selector, what) {
  assert.equal(await root.locator(selector).count(), 0, `pm_viewer : ${what} est offert à un lecteur`);
}
