// Tasks of one workstream made through the page's own commands, a batch of
// them at once: the benches that need thousands of tasks in a running
// program (rather than written into a closed file by the generator).

// `count` tasks « Tâche 00000 »… (numbered from `first`), all assigned to
// `owner`, each put in `milestoneId` when one is given.
export async function makeTasks(page, { count, streamId, owner, milestoneId = null, first = 0, batch = 250 }) {
  for (let from = 0; from < count; from += batch) {
    const titles = Array.from({ length: Math.min(batch, count - from) }, (_, k) => `Tâche ${String(first + from + k).padStart(5, '0')}`);
    await page.evaluate(
      async ([titles, streamId, owner, milestoneId]) => {
        const call = async (name, args) => {
          const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
          return r.json();
        };
        await Promise.all(
          titles.map(async (title) => {
            const task = await call('pm_create_task', { new: { title, type_id: null, workstream_id: streamId, deadline: '2030-06-01', author: owner } });
            const update = milestoneId ? { assignee: owner, milestone_id: milestoneId } : { assignee: owner };
            await call('pm_update_task', { id: task.id, update, actor: owner });
          })
        );
      },
      [titles, streamId, owner, milestoneId]
    );
  }
}
