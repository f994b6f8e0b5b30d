import type { PmMilestone, PmTask, PmTaskUpdate } from '../api/commands/pm';
import { freshPage, heldAnswers, prng, propertySuite, receivedOnceAndRefusalsTold, releaseAfter, settleAll, type Run, type Step } from './testing/property-run';

// A fast user of the project screens against a slow native side, drawn from
// a seed: quick edits of a task's status, deadline, assignee, milestone and
// title, archives, restores and deletions, creations, milestone renames and
// closings, and refreshes of a sync round bringing another member's change,
// issued through the real project store while the native side answers late
// and in any order. The native side here keeps the rows, applies each
// command when it arrives and refuses, in its own words, what the real one
// refuses for the fields used.

type Payload = Record<string, any>;

const KINDS = ['pause', 'status', 'deadline', 'noDeadline', 'assignee', 'milestone', 'title', 'blankTitle', 'archive', 'restore', 'delete', 'create', 'renameMilestone', 'closeMilestone', 'refresh'] as const;
const STATUSES = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'doing', label: 'En cours', category: 'in_progress', color: null, position: 1 },
  { id: 'review', label: 'En validation', category: 'in_validation', color: null, position: 2 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 3 }
];
// 'perdu' is no status of the project.
const STATUS_PICKS = ['todo', 'doing', 'review', 'done', 'perdu'];
const USER = 'zoe';
const ASSIGNEES = [USER, 'ana', 'léo', null];
const MILESTONES = ['m1', 'm2', null];
/** The fields a quick edit changes, as the screens show them. */
const FIELDS = ['title', 'status', 'deadline', 'assignee', 'milestone_id', 'workstream_id', 'validated_by'] as const;

const dateOf = (op: number) => new Date(Date.UTC(2027, 0, 1 + op)).toISOString().slice(0, 10);

/** The native side's rows, applying each command on arrival and answering when the run lets it. */
function nativeSide() {
  const answers = heldAnswers();
  const later = answers.later;
  const tasks = new Map<string, PmTask>();
  const milestones = new Map<string, PmMilestone>();
  // Who wrote a field last ("t1 deadline"): the user or another member.
  const lastWriter = new Map<string, 'user' | 'other'>();
  // Of each record, in arrival order, whether each change of it was taken.
  const verdicts = new Map<string, boolean[]>();
  const received: string[] = [];
  const refused: string[] = [];
  let clock = 100;
  let made = 0;
  let revision = 1;

  const task = (id: string, workstream: string | null, number: number): PmTask => ({
    id, title: id.toUpperCase(), type_id: null, status: 'todo', workstream_id: workstream, milestone_id: null, disciplines: '[]',
    deadline: workstream ? '2027-03-01' : null, assignee: null, checklist: '[]', author: 'ana', validated_by: null, archived_at: null,
    position: number, created_at: 1, status_changed_at: 1, number
  });
  for (const [index, id] of ['t1', 't2', 't3', 't4'].entries()) tasks.set(id, task(id, 'w1', index + 1));
  // A task still to sort: it has no workstream yet.
  tasks.set('t5', task('t5', null, 5));
  for (const id of ['m1', 'm2'])
    milestones.set(id, { id, name: id.toUpperCase(), due_date: '2027-06-30', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 });

  const refuse = (text: string) => {
    refused.push(text);
    return text;
  };
  /** Runs a change of the record `id`, noting whether it was taken, and moves the revision when it was. */
  const changeOf = (id: string, apply: () => unknown) =>
    later(() => {
      const noted = verdicts.get(id) ?? verdicts.set(id, []).get(id)!;
      try {
        const value = apply();
        noted.push(true);
        revision += 1;
        return value;
      } catch (error) {
        noted.push(false);
        throw error;
      }
    });
  const taskOf = (id: string) => {
    const held = tasks.get(id);
    if (!held) throw refuse('tâche introuvable');
    return held;
  };
  const milestoneOf = (id: string) => {
    const held = milestones.get(id);
    if (!held) throw refuse('milestone introuvable');
    return held;
  };
  const write = (held: PmTask, fields: Partial<PmTask>): PmTask => {
    for (const key of Object.keys(fields)) lastWriter.set(`${held.id} ${key}`, 'user');
    const next = { ...held, ...fields };
    tasks.set(held.id, next);
    return { ...next };
  };
  const state = () => ({
    workstreams: [
      { id: 'w1', name: 'Moteur', description: null, archived_at: null, created_at: 1, created_by: 'ana', position: 0, category: null },
      { id: 'w2', name: 'Ancien', description: null, archived_at: 5, created_at: 1, created_by: 'ana', position: 1, category: null }
    ],
    tasks: [...tasks.values()].map((held) => ({ ...held })),
    task_statuses: STATUSES,
    milestones: [...milestones.values()].map((held) => ({ ...held })),
    task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: []
  });

  const table: Record<string, (payload: Payload) => unknown> = {
    get_workspace_setting: ({ key }) => later(() => (key === 'pm.enabled' ? 'true' : null)),
    pm_state_revision: () => later(() => revision),
    pm_get_state: () => later(state),
    pm_take_notifications: () => later(() => []),
    pm_set_task_status: ({ id, status }) =>
      changeOf(id, () => {
        const held = taskOf(id);
        const category = STATUSES.find((known) => known.id === status)?.category;
        if (!category) throw refuse(`statut inconnu : ${status}`);
        if (held.archived_at) throw refuse('cette tâche est archivée');
        if (!held.workstream_id) throw refuse("une tâche à trier doit d'abord recevoir un chantier");
        if (held.status === status) return { ...held };
        if (category === 'done' && held.assignee === USER) throw refuse('la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire');
        return write(held, { status, validated_by: category === 'done' ? USER : null, status_changed_at: ++clock });
      }),
    pm_update_task: ({ id, update }) =>
      changeOf(id, () => {
        const held = taskOf(id);
        if ('milestone_id' in update && update.milestone_id !== held.milestone_id) {
          if (held.milestone_id && milestones.get(held.milestone_id)?.closed_at) throw refuse('cette milestone est clôturée et gelée');
          if (update.milestone_id) {
            if (milestoneOf(update.milestone_id).closed_at) throw refuse('cette milestone est clôturée et gelée');
          }
        }
        const fields: Partial<PmTask> = { ...update };
        if (update.title !== undefined) {
          const title = update.title.trim();
          if (title === '') throw refuse('le titre ne peut pas être vide');
          fields.title = title;
          received.push(`pm_update_task ${id} ${title}`);
        }
        return write(held, fields);
      }),
    pm_archive_task: ({ id }) =>
      changeOf(id, () => {
        const held = taskOf(id);
        if (!held.archived_at) write(held, { archived_at: ++clock });
        return null;
      }),
    pm_restore_task: ({ id }) => changeOf(id, () => write(taskOf(id), { archived_at: null })),
    pm_delete_task: ({ id }) =>
      changeOf(id, () => {
        taskOf(id);
        received.push(`pm_delete_task ${id} #`);
        tasks.delete(id);
        return null;
      }),
    pm_create_task: ({ new: input }) =>
      later(() => {
        const id = `n${++made}`;
        received.push(`pm_create_task ${input.title}`);
        revision += 1;
        const created = { ...task(id, input.workstream_id, 10 + made), title: input.title, deadline: input.deadline, author: input.author };
        tasks.set(id, created);
        return { ...created };
      }),
    pm_update_milestone: ({ id, name }) =>
      changeOf(id, () => {
        const held = milestoneOf(id);
        if (held.closed_at) throw refuse('cette milestone est clôturée et gelée');
        received.push(`pm_update_milestone ${id} ${name}`);
        lastWriter.set(`${id} name`, 'user');
        const next = { ...held, name };
        milestones.set(id, next);
        return { ...next };
      }),
    pm_close_milestone: ({ id }) =>
      changeOf(id, () => {
        const held = milestoneOf(id);
        if (held.closed_at) throw refuse('cette milestone est déjà clôturée');
        const live = [...tasks.values()].filter((known) => known.milestone_id === id && !known.archived_at);
        const next = { ...held, closed_at: ++clock, closed_done: live.filter((known) => known.status === 'done').length, closed_total: live.length };
        milestones.set(id, next);
        return { ...next };
      })
  };

  return {
    table,
    answers,
    tasks,
    milestones,
    lastWriter,
    verdicts,
    received,
    refused,
    /** Another member's change, as a sync round brings it: applied at once. */
    otherChange(id: string, field: 'status' | 'assignee' | 'deadline', value: string | null) {
      const held = tasks.get(id);
      if (!held) return;
      tasks.set(id, { ...held, [field]: value });
      lastWriter.set(`${id} ${field}`, 'other');
      revision += 1;
    }
  };
}

async function run(steps: readonly Step[], seed: number): Promise<Run> {
  const native = nativeSide();
  const page = await freshPage(native.table);
  const mod = await import('./pm.svelte');
  const store = mod.createPmStore({
    guardReadOnly: () => false,
    schedulePush: () => {},
    memberName: () => USER,
    role: () => 'member',
    hideHome: () => {},
    notificationPreferences: () => ({ assignment: true, mention: true }),
    pageHasFocus: () => true,
    notifications: { isPermissionGranted: async () => true, requestPermission: async () => 'granted', notify: async () => {} },
    nowMs: () => 1_773_100_000_000,
    today: () => '2027-01-02'
  });
  const failures: string[] = [];
  const trace: string[] = [];
  const collectToasts = page.collectToasts;
  const outcomes: Promise<void>[] = [];
  // Of each record, in the order issued, what each change answered (null: it answers nothing).
  const issued = new Map<string, Promise<boolean | null>[]>();
  // Of each field ("t1 deadline"), the newest write the store said was saved.
  const accepted = new Map<string, { op: number; value: unknown }>();
  const next = prng(seed ^ 0x9e3779b9);
  const settle = () => settleAll(native.answers, next, failures, collectToasts);

  const init = store.load();
  await settle();
  await init;

  const shownIds = () => store.tasks.map((task) => task.id);
  const pick = <T>(list: readonly T[], at: number): T | undefined => (list.length ? list[Math.floor(at * list.length)] : undefined);
  /** A change of the record `id`; on success, `field` holds `value` as of op `op`. */
  const changeOf = (id: string, op: number, answer: Promise<boolean | void>, field?: string, value?: unknown) => {
    const answered = answer.then((saved) => {
      if (saved === true && field) {
        if ((accepted.get(field)?.op ?? -1) < op) accepted.set(field, { op, value });
      }
      return typeof saved === 'boolean' ? saved : null;
    });
    (issued.get(id) ?? issued.set(id, []).get(id)!).push(answered);
    outcomes.push(answered.then(() => {}));
  };

  for (const [op, step] of steps.entries()) {
    const kind = KINDS[step.kind];
    const target = pick(shownIds(), step.a);
    const mark = `#${op}`;
    trace.push(`${op}: ${kind} ${kind === 'create' || kind.endsWith('Milestone') ? '' : (target ?? '-')}`);
    const update = (fields: PmTaskUpdate, field: keyof PmTaskUpdate) =>
      target && changeOf(target, op, store.updateTask(target, fields), `${target} ${field}`, fields[field]);
    if (kind === 'pause') {
      await settle();
      await Promise.all(outcomes);
      await check(`after step ${op}`);
    } else if (kind === 'status' && target) {
      const status = pick(STATUS_PICKS, step.b)!;
      changeOf(target, op, store.setTaskStatus(target, status), `${target} status`, status);
    } else if (kind === 'deadline') update({ deadline: dateOf(op) }, 'deadline');
    else if (kind === 'noDeadline') update({ deadline: null }, 'deadline');
    else if (kind === 'assignee') update({ assignee: pick(ASSIGNEES, step.b) }, 'assignee');
    else if (kind === 'milestone') update({ milestone_id: pick(MILESTONES, step.b) }, 'milestone_id');
    else if (kind === 'title') update({ title: `Titre ${mark}` }, 'title');
    else if (kind === 'blankTitle') update({ title: '   ' }, 'title');
    else if (kind === 'archive' && target) changeOf(target, op, store.archiveTask(target));
    else if (kind === 'restore') {
      const archived = pick(
        store.tasks.filter((task) => task.archived_at !== null).map((task) => task.id),
        step.b
      );
      if (archived) changeOf(archived, op, store.restoreTask(archived));
    } else if (kind === 'delete' && target && step.b < 0.3) changeOf(target, op, store.deleteTask(target));
    else if (kind === 'create') {
      outcomes.push(
        store.createTask({ title: `Nouvelle ${mark}`, workstreamId: 'w1', deadline: dateOf(op) }).then((created) => {
          if (!created) failures.push(`op ${op}: the creation answered nothing`);
        })
      );
    } else if (kind === 'renameMilestone') {
      const id = pick(['m1', 'm2'], step.a)!;
      changeOf(id, op, store.updateMilestone(id, { name: `Jalon ${mark}` }), `${id} name`, `Jalon ${mark}`);
    } else if (kind === 'closeMilestone' && step.b < 0.3) {
      const id = pick(['m1', 'm2'], step.a)!;
      changeOf(id, op, store.closeMilestone(id));
    } else if (kind === 'refresh') {
      // A sync round brings another member's change; the refresh cycle reads the project again.
      const changed = pick([...native.tasks.keys()], step.a);
      if (changed) {
        if (step.b < 0.33) native.otherChange(changed, 'status', pick(['todo', 'doing'], step.b * 3)!);
        else if (step.b < 0.66) native.otherChange(changed, 'assignee', 'ana');
        else native.otherChange(changed, 'deadline', dateOf(1000 + op));
      }
      outcomes.push(store.load());
    }
    await releaseAfter(step, native.answers);
    collectToasts();
  }
  await settle();
  await Promise.all(outcomes);
  collectToasts();
  await check('once all is answered');
  return { failures, trace };

  /** The fields of the store's tasks and milestones that differ from the native side's. */
  function differences(): { field: string; text: string }[] {
    const found: { field: string; text: string }[] = [];
    const shown = new Map(store.tasks.map((task) => [task.id, task]));
    for (const id of new Set([...shown.keys(), ...native.tasks.keys()])) {
      const held = native.tasks.get(id);
      const task = shown.get(id);
      if (!held || !task) {
        found.push({ field: `${id}`, text: `task ${id} ${held ? 'not shown' : 'shown'}, ${held ? '' : 'not '}held natively` });
        continue;
      }
      for (const field of FIELDS)
        if (task[field] !== held[field]) found.push({ field: `${id} ${field}`, text: `${id} ${field} shown ${task[field]}, held natively ${held[field]}` });
      if ((task.archived_at === null) !== (held.archived_at === null))
        found.push({ field: `${id} archived_at`, text: `${id} shown ${task.archived_at === null ? 'live' : 'archived'}, held natively the other way` });
    }
    for (const held of native.milestones.values()) {
      const milestone = store.milestones.find((known) => known.id === held.id);
      if (milestone?.name !== held.name) found.push({ field: `${held.id} name`, text: `milestone ${held.id} shown ${milestone?.name}, held natively ${held.name}` });
      if ((milestone?.closed_at ?? null) === null !== (held.closed_at === null))
        found.push({ field: `${held.id} closed_at`, text: `milestone ${held.id} shown ${milestone?.closed_at ? 'closed' : 'open'}, held natively the other way` });
    }
    return found;
  }

  /** What must hold once every answer is in; `when` names the moment in what it reports. */
  async function check(when: string) {
    if (failures.length > 0) return;
    // What shows another member's change may wait for the next refresh: a
    // read the store's own changes kept overtaking is left to it.
    const left = differences();
    if (left.length > 0 && left.every(({ field }) => native.lastWriter.get(field) === 'other')) {
      const read = store.load();
      await settle();
      await read;
    }
    for (const { text } of differences()) failures.push(`${when}: ${text}`);
    // Each change answered what the native side did with it, and was sent once.
    for (const [id, answers] of issued) {
      const verdicts = native.verdicts.get(id) ?? [];
      const said = await Promise.all(answers);
      if (said.length !== verdicts.length) failures.push(`${when}: ${said.length} changes of ${id} issued, ${verdicts.length} received`);
      for (const [index, saved] of said.entries())
        if (saved !== null && saved !== verdicts[index]) failures.push(`${when}: change ${index} of ${id} answered ${saved}, the native side ${verdicts[index] ? 'took' : 'refused'} it`);
    }
    // The newest write the store said was saved is what the native side ends with.
    for (const [field, { op, value }] of accepted) {
      if (native.lastWriter.get(field) !== 'user') continue;
      const [id, key] = field.split(' ');
      const record: Record<string, unknown> | undefined = native.tasks.get(id) ?? native.milestones.get(id);
      if (record && record[key] !== (key === 'title' ? String(value).trim() : value))
        failures.push(`${when}: ${field} ends with ${record[key]}, the newest saved is op ${op}'s ${value}`);
    }
    failures.push(...receivedOnceAndRefusalsTold(when, native.received, native.refused, page.told()));
  }
}

propertySuite(
  'the project store under a slow native side answering in any order',
  'what the native side took is what the store shows, each field with its newest write, every refusal told',
  KINDS,
  300,
  run
);
