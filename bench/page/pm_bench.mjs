#!/usr/bin/env node
// pm_bench: every derived project list recomputed after one status change,
// over 10,000 tasks, 200 workstreams and 50 milestones; against sorting the
// 10,000 tasks once with each ordering those lists use, in the same run.
// Also the same change through the project store (deep-reactive lists, the
// command answered by a fake transport) and a read of its lists. Loads the
// page's own modules through vite (web/ must have its npm dependencies).
//
//   node bench/page/pm_bench.mjs [--tasks N] [--rounds R]

import { arg, bestAsync, pageModules } from './common.mjs'
const count = arg('--tasks', 10000)
const rounds = arg('--rounds', 30)
const WORKSTREAMS = 200
const MILESTONES = 50
const NOW_S = 1_773_100_000
const TODAY = '2026-03-10'

const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'in_progress', label: 'En cours', category: 'in_progress', color: null, position: 1 },
  { id: 'in_validation', label: 'En validation', category: 'in_validation', color: null, position: 2 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 3 }
]
const taskTypes = ['Tâche', 'Bug', 'Amélioration', 'Feature Request'].map((name, i) => ({ id: `y${i}`, name, color: '#888', position: i }))
const day = (offset) => {
  const d = new Date(Date.UTC(2026, 2, 10 + offset))
  return d.toISOString().slice(0, 10)
}
const workstreams = Array.from({ length: WORKSTREAMS }, (_, i) => ({
  id: `w${i}`, name: `Chantier ${i}`, description: null, archived_at: i % 40 === 39 ? NOW_S : null, created_at: NOW_S,
  created_by: 'ana', position: (i * 37) % WORKSTREAMS, category: i % 3 === 0 ? `Cat ${i % 7}` : null
}))
const milestones = Array.from({ length: MILESTONES }, (_, i) => ({
  id: `m${i}`, name: `M${i}`, due_date: day((i * 11) % 90 - 30), closed_at: i % 10 === 0 ? NOW_S : null,
  closed_done: null, closed_total: null, archived_at: null, created_at: NOW_S
}))
const tasks = Array.from({ length: count }, (_, i) => ({
  id: `k${i}`, title: `Tâche ${(i * 7919) % count}`, type_id: `y${i % 4}`, status: statuses[(i * 3) % 4].id,
  workstream_id: i % 25 === 0 ? null : `w${i % WORKSTREAMS}`, milestone_id: i % 2 === 0 ? `m${i % MILESTONES}` : null,
  disciplines: '[]', deadline: i % 5 === 0 ? null : day(((i * 13) % 60) - 30), assignee: `u${i % 20}`, checklist: '[]',
  author: 'ana', validated_by: null, archived_at: i % 50 === 7 ? NOW_S : null, position: (i * 31) % 97,
  created_at: NOW_S - ((i * 4001) % (30 * 86400)), status_changed_at: NOW_S - ((i * 613) % (10 * 86400)), number: i + 1
}))

const server = await pageModules()
try {
  const lists = await server.ssrLoadModule('/src/lib/stores/pm-lists.ts')
  const input = (over = {}) => ({
    workstreams, tasks, statuses, milestones, taskTypes, disciplines: [], testCases: [], links: [], testCaseBugs: [],
    validationEnabled: true, filters: { typeId: null, disciplineId: null, milestoneId: null },
    memberName: 'u3', today: TODAY, nowMs: NOW_S * 1000, ...over
  })
  /** Reads every list and asks every per-record reader once, as the project screens would. */
  const readAll = (derived) => {
    let n = derived.myTasks.length + derived.bugTasks.length + derived.overdueTasks.length + derived.stalledValidations.length
    n += derived.agingTriage.length + derived.filteredGeneralTasks.length + derived.liveMilestones.length + derived.myDay.toDo.length
    for (const ws of derived.liveWorkstreams) n += derived.boardTasks(ws.id).length + derived.workstreamPulse(ws.id).total
    for (const m of derived.liveMilestones) n += derived.milestoneTasks(m.id).length + derived.milestoneProgress(m).total
    n += derived.workstreamPulse(null).total
    return n
  }
  const changed = tasks[4242 % count]
  const derive = await bestAsync(rounds, (r) => {
    changed.status = statuses[r % 4].id
    readAll(lists.derivePmLists(input()))
  })

  const comparators = lists.taskComparators(lists.indexStatuses(statuses))
  const sortAll = await bestAsync(rounds, () => {
    for (const compare of Object.values(comparators)) [...tasks].sort(compare)
  })
  const sortBoard = await bestAsync(rounds, () => [...tasks].sort(comparators.board))

  // The same change through the store: the command answers, the lists are read again.
  const bridge = await server.ssrLoadModule('/src/lib/api/bridge.ts')
  const state = { workstreams, tasks, task_statuses: statuses, milestones, task_types: taskTypes, disciplines: [], test_cases: [], links: [], test_case_bugs: [] }
  let statusReply = null
  bridge.setTransport(bridge.tableTransport({
    get_workspace_setting: ({ key }) => (key === 'pm.enabled' ? 'true' : null),
    pm_get_state: () => structuredClone(state),
    pm_take_notifications: () => [],
    pm_set_task_status: () => statusReply
  }))
  const { createPmStore } = await server.ssrLoadModule('/src/lib/stores/pm.svelte.ts')
  const store = createPmStore({
    guardReadOnly: () => false, schedulePush: () => {}, memberName: () => 'u3', role: () => 'owner', hideHome: () => {},
    notificationPreferences: () => ({ assignment: true, mention: true }), pageHasFocus: () => true,
    notifications: { isPermissionGranted: async () => false, requestPermission: async () => 'denied', notify: async () => {} },
    nowMs: () => NOW_S * 1000, today: () => TODAY
  })
  await store.load()
  readAll(store.lists)
  const throughStore = await bestAsync(rounds, async (r) => {
    statusReply = { ...changed, status: statuses[(r + 1) % 4].id }
    await store.setTaskStatus(changed.id, statusReply.status)
    readAll(store.lists)
  })

  const derived = lists.derivePmLists(input())
  const ratio = derive / sortAll
  console.log(`derived lists after one status change: ${count} tasks, ${WORKSTREAMS} workstreams, ${MILESTONES} milestones in ${derive.toFixed(2)} ms (best of ${rounds})`)
  console.log(`sorting the ${count} tasks once with each of the ${Object.keys(comparators).length} orderings: ${sortAll.toFixed(2)} ms; with the board ordering alone: ${sortBoard.toFixed(2)} ms`)
  console.log(`ratio: ${ratio.toFixed(2)}x against the sorts (bound 3x); ${(derive / sortBoard).toFixed(2)}x against one sort`)
  console.log(`through the project store (command, deep-reactive lists, read again): ${throughStore.toFixed(2)} ms`)
  console.log(`lists: ${derived.liveTasks.length} live tasks, ${derived.myTasks.length} of u3, ${derived.overdueTasks.length} overdue, ${derived.stalledValidations.length} in validation, ${derived.agingTriage.length} aging in triage`)
  if (ratio > 3) process.exitCode = 1
} finally {
  await server.close()
}
