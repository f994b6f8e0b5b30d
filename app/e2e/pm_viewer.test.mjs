// The project space seen by a reader of a shared workspace, in headless
// Chromium: Alice turns project management on in a workspace on an
// ombrel-server started here and adds a workstream with a task; Bertrand,
// a reader, sees the task on the Overview, and a change he tries (a rename
// of its title) shows the read-only notice and changes nothing.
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

  // The project arrives with the workspace; the module is on for him too.
  await bertrand.call('set_workspace_setting', { key: 'pm.enabled', value: 'true' });
  await b.reload();
  await sidebar(b).getByRole('tab', { name: 'Projet' }).waitFor({ timeout: 30000 });
  await sidebar(b).getByRole('tab', { name: 'Projet' }).click();
  await b.locator('.project-main .task-card', { hasText: 'Réglage du recul' }).waitFor({ timeout: 30000 });
  const id = await b.locator('.project-main .task-card', { hasText: 'Réglage du recul' }).getAttribute('data-task-id');
  const card = b.locator(`.project-main .task-card[data-task-id="${id}"]`);

  // A rename he tries: the read-only notice, and the title as it was.
  await card.hover();
  await card.getByRole('button', { name: 'Modifier le titre' }).click();
  const edit = card.locator('input.title-edit');
  await edit.fill('Recul corrigé');
  await edit.press('Enter');
  await toast(b, 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.').waitFor({ timeout: 10000 });
  if (shots) await b.screenshot({ path: join(shots, 'pm-viewer-readonly.png'), animations: 'disabled' });
  const [status, answer] = await alice.send('pm_get_state');
  assert.equal(status, 200);
  assert.deepEqual(JSON.parse(answer).tasks.map((t) => t.title), ['Réglage du recul']);
  console.log('pm_viewer: a reader sees the project and his change meets the read-only notice');
});
