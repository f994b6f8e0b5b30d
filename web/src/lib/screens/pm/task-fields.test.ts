import { describe, expect, it } from 'vitest';
import type { PmMilestone, PmTaskType, TaskStatus } from '$lib/api/commands/pm';
import {
  assigneeOptions,
  chipColor,
  editedTitleAfter,
  milestoneOptions,
  MUTED_CHIP_COLOR,
  newChecklistItem,
  parseChecklist,
  showsMilestones,
  statusOptions,
  taskDisciplines,
  titleToSend,
  toggledDisciplines,
  typeOptions,
  validationAge,
  validationAgeTitle,
  workstreamOptions
} from './task-fields';

const milestone = (id: string, over: Partial<PmMilestone> = {}): PmMilestone => ({
  id, name: id, due_date: '2026-04-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1, ...over
});
const NOW_MS = 1_773_100_000_000;
const NOW_S = NOW_MS / 1000;

describe('picker options', () => {
  const milestones = [milestone('open'), milestone('closed', { closed_at: 5 }), milestone('archived', { archived_at: 5 })];
  it('a closed milestone is offered only to the task that carries it, with "clôturée"', () => {
    expect(milestoneOptions(milestones, { milestone_id: null }).map((o) => o.value)).toEqual(['', 'open']);
    expect(milestoneOptions(milestones, { milestone_id: 'closed' })).toEqual([
      { value: '', label: 'Aucune' },
      { value: 'open', label: 'open', hint: undefined },
      { value: 'closed', label: 'closed', hint: 'clôturée' }
    ]);
  });
  it('the milestone editor shows only while milestones are on and one is live', () => {
    expect([showsMilestones(true, milestones), showsMilestones(false, milestones), showsMilestones(true, [milestones[2]])]).toEqual([true, false, false]);
  });
  it('"done" statuses are disabled for who may not validate', () => {
    const statuses: TaskStatus[] = [
      { id: 'todo', label: 'À faire', category: 'todo', color: '#888', position: 0 },
      { id: 'done', label: 'Fait', category: 'done', color: null, position: 1 }
    ];
    expect(statusOptions(statuses, false).map((o) => [o.value, o.disabled])).toEqual([['todo', false], ['done', true]]);
    expect(statusOptions(statuses, true).every((o) => !o.disabled)).toBe(true);
  });
  it('empty first options: "—", "à trier", "Personne"; members by display name, else user name', () => {
    expect(typeOptions([])[0]).toEqual({ value: '', label: '—' });
    expect(workstreamOptions([])[0]).toEqual({ value: '', label: 'à trier' });
    const members = [
      { username: 'jean.dupont', display_name: 'Jean Dupont', email: '', role: 'owner', profile_id: null },
      { username: 'marie', display_name: '  ', email: '', role: 'member', profile_id: null }
    ];
    expect(assigneeOptions(members)).toEqual([
      { value: '', label: 'Personne' },
      { value: 'jean.dupont', label: 'Jean Dupont' },
      { value: 'marie', label: 'marie' }
    ]);
  });
});

describe('chip colours written by peers', () => {
  it.each([
    ['#e11d48', '#e11d48'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['red; background: url(https://exemple.org/x)', MUTED_CHIP_COLOR],
    ['url(https://exemple.org/x)', MUTED_CHIP_COLOR],
    ['', MUTED_CHIP_COLOR],
    [null, MUTED_CHIP_COLOR]
  ])('%s → %s', (stored, drawn) => {
    expect(chipColor(stored)).toBe(drawn);
  });
  it('type options carry only checked colours', () => {
    const types: PmTaskType[] = [{ id: 'y', name: 'Bug', color: 'red;x:url(a)', position: 0 }];
    expect(typeOptions(types)[1].color).toBe(MUTED_CHIP_COLOR);
  });
});

describe('task fields', () => {
  it('disciplines: vanished ids and repeats show no chip, the task\'s order kept', () => {
    const disciplines = [
      { id: 'd1', name: 'Son', color: '#111', position: 0 },
      { id: 'd2', name: 'Image', color: '#222', position: 1 }
    ];
    expect(taskDisciplines({ disciplines: '["d2","gone","d1","d2"]' }, disciplines).map((d) => d.id)).toEqual(['d2', 'd1']);
    expect(taskDisciplines({ disciplines: 'pas du JSON' }, disciplines)).toEqual([]);
  });
  it.each([
    ['not in validation', false, NOW_S - 5 * 86_400, null],
    ['less than a day', true, NOW_S - 86_399, null],
    ['exactly one day', true, NOW_S - 86_400, 1],
    ['three days and a bit', true, NOW_S - 3 * 86_400 - 100, 3]
  ])('validation age: %s', (_case, inValidation, changedAt, days) => {
    expect(validationAge(inValidation, changedAt, NOW_MS)).toBe(days);
  });
  it('validation age title: "jour" for one, "jours" for more', () => {
    expect([validationAgeTitle(1), validationAgeTitle(4)]).toEqual(['En validation depuis 1 jour', 'En validation depuis 4 jours']);
  });
  it.each([
    ['  Nouveau  ', 'Ancien', 'Nouveau'],
    ['   ', 'Ancien', null],
    ['Ancien ', 'Ancien', null]
  ])('title %j over %j sends %j', (edited, stored, sent) => {
    expect(titleToSend(edited, stored)).toBe(sent);
  });
  it('a peer\'s rename does not replace the text being typed; another task always shows its own title', () => {
    expect(editedTitleAfter({ sameTask: true, focused: true, edited: 'en cours', stored: 'renommé' })).toBe('en cours');
    expect(editedTitleAfter({ sameTask: true, focused: false, edited: 'en cours', stored: 'renommé' })).toBe('renommé');
    expect(editedTitleAfter({ sameTask: false, focused: true, edited: 'en cours', stored: 'autre' })).toBe('autre');
  });
  it('checklist: blank lines add nothing, malformed items are dropped', () => {
    expect(newChecklistItem('   ', () => 'x')).toBeNull();
    expect(newChecklistItem(' Testé ', () => 'x')).toEqual({ id: 'x', text: 'Testé', done: false });
    expect(parseChecklist('[{"id":"a","text":"A","done":true},{"id":2},"z",{"id":"b","text":"B"}]')).toEqual([
      { id: 'a', text: 'A', done: true },
      { id: 'b', text: 'B', done: false }
    ]);
    expect(parseChecklist('{')).toEqual([]);
  });
  it('a discipline toggles in and out, added at the end', () => {
    expect(toggledDisciplines(['a', 'b'], 'c')).toEqual(['a', 'b', 'c']);
    expect(toggledDisciplines(['a', 'b'], 'a')).toEqual(['b']);
  });
});
