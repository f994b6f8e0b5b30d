// Headless Chromium (Debian's /usr/bin/chromium) calls the project-management
// commands from the page served by ombrel-loopback, in a workspace it
// creates and opens: the module switch, the state, a workstream, a task
// created to triage and then triaged, and the refusal of an assignee who
// validates their own task.
// Usage: node pm.test.mjs <ombrel-loopback executable>
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';

const [program] = process.argv.slice(2);
await withLoopbackPage(program, 'pm', async ({ page }) => {

  const pm = await page.evaluate(async () => {
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    const created = await call('create_local_workspace', { name: 'Projet e2e' });
    await call('open_workspace', { workspaceId: created[1].id, name: created[1].name });
    const enabled = await call('pm_enable_module');
    const state = await call('pm_get_state');
    const workstream = await call('pm_create_workstream', { name: ' Produit | Refonte ', createdBy: 'alice' });
    const task = await call('pm_create_task', { new: { title: ' Écrire la page ', type_id: null, workstream_id: null, deadline: null, author: 'alice' } });
    const triaged = await call('pm_triage_task', { id: task[1].id, workstreamId: workstream[1].id, deadline: '2026-12-31' });
    const assigned = await call('pm_update_task', { id: task[1].id, update: { assignee: 'bob' }, actor: null });
    const done = state[1].task_statuses.find((s) => s.category === 'done');
    const refused = await call('pm_set_task_status', { id: task[1].id, status: done.id, actor: 'bob' });
    const after = await call('pm_get_state');
    return { enabled, state, workstream, task, triaged, assigned, refused, after };
  });
  assert.deepEqual(pm.enabled, [200, null]);
  assert.equal(pm.state[0], 200);
  assert.deepEqual(Object.keys(pm.state[1]),
    ['workstreams', 'tasks', 'task_statuses', 'milestones', 'task_types', 'disciplines', 'test_cases', 'links', 'test_case_bugs']);
  assert.deepEqual(pm.state[1].task_types.map((t) => t.name), ['Tâche', 'Bug', 'Amélioration', 'Feature Request']);
  assert.deepEqual(pm.state[1].disciplines.map((d) => d.name), ['Designer', 'Dev', 'QA']);
  assert.equal(pm.workstream[0], 200);
  assert.equal(pm.workstream[1].name, 'Refonte');
  assert.equal(pm.workstream[1].category, 'Produit');
  assert.equal(pm.task[0], 200);
  assert.equal(pm.task[1].title, 'Écrire la page');
  assert.equal(pm.task[1].workstream_id, null, 'created to triage');
  assert.equal(pm.triaged[0], 200);
  assert.equal(pm.triaged[1].workstream_id, pm.workstream[1].id);
  assert.equal(pm.triaged[1].deadline, '2026-12-31');
  assert.equal(pm.assigned[1].assignee, 'bob');
  assert.deepEqual(pm.refused, [400, 'la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire']);
  const stored = pm.after[1].tasks.find((t) => t.id === pm.task[1].id);
  assert.equal(stored.status, pm.triaged[1].status, 'the refused status is not stored');
  console.log('loopback: project-management commands pass');
});
