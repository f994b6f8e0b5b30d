import { describe, expect, it } from 'vitest';
import type { PmTask, PmTestCase } from '$lib/api/commands/pm';
import {
  bugCandidates,
  bugFlag,
  draftOf,
  fieldsOfDraft,
  fieldsWithObserved,
  lastRunText,
  parseLines,
  readSeverity,
  severityLabel,
  storedLines
} from './test-cases';

const NOW_MS = 1_773_100_000_000;
const NOW_S = NOW_MS / 1000;
const DAY = 86_400;
const task = (number: number, title = `Tâche ${number}`): PmTask => ({
  id: `t${number}`, title, type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: number, created_at: 1,
  status_changed_at: 1, number
});
const testCase = (over: Partial<PmTestCase> = {}): PmTestCase => ({
  id: 'c1', workstream_id: 'w1', title: 'Tir', expected: 'dégâts = 25', last_result: null, last_run_at: null, archived_at: null,
  position: 0, number: 3, prerequisites: '[{"id":"p1","text":"pistolet"}]', steps: '[]', observed: '', severity: 'critical',
  disciplines: '["d1"]', ...over
});

describe('severity', () => {
  it.each([
    ['minor', 'Mineur'],
    ['major', 'Majeur'],
    ['blocker', 'Critique'],
    ['critical', 'Majeur'],
    ['', 'Majeur']
  ])('%j reads as %s', (stored, label) => {
    expect(severityLabel(stored)).toBe(label);
  });
  it('an unknown severity is sent as the default, with every other field as stored, when the observed result changes', () => {
    const stored = testCase();
    expect(fieldsWithObserved(stored, 'dégâts = 30')).toEqual({
      title: 'Tir', expected: 'dégâts = 25', observed: 'dégâts = 30', prerequisites: stored.prerequisites, steps: '[]',
      severity: 'major', disciplines: '["d1"]'
    });
    expect(readSeverity(null)).toBe('major');
  });
});

describe('lines of prerequisites and steps', () => {
  it('are trimmed, emptied lines dropped, ids kept', () => {
    const lines = [{ id: 'a', text: '  viser  ' }, { id: 'b', text: '   ' }, { id: 'c', text: 'tirer' }];
    expect(JSON.parse(storedLines(lines))).toEqual([{ id: 'a', text: 'viser' }, { id: 'c', text: 'tirer' }]);
  });
  it('read back with their ids; entries of another shape and unparsable texts give nothing', () => {
    expect(parseLines('[{"id":"a","text":"x"},{"text":"sans id"},3,null]')).toEqual([{ id: 'a', text: 'x' }]);
    expect(parseLines('pas du json')).toEqual([]);
  });
  it('an edit round trip keeps every id and the form sends trimmed texts', () => {
    const draft = draftOf(testCase({ steps: '[{"id":"s1","text":"tirer"},{"id":"s2","text":"regarder"}]' }));
    draft.steps[1].text = '';
    draft.title = '  Tir au pistolet ';
    const fields = fieldsOfDraft(draft);
    expect(fields.title).toBe('Tir au pistolet');
    expect(JSON.parse(fields.steps)).toEqual([{ id: 's1', text: 'tirer' }]);
    expect(fields.severity).toBe('major');
    expect(fields.disciplines).toBe('["d1"]');
  });
});

describe('bug flag and last run', () => {
  it.each([
    ['failed', 0, { kind: 'report' }],
    ['failed', 1, { kind: 'bugs', count: 1 }],
    ['passed', 0, null],
    ['passed', 2, { kind: 'bugs', count: 2 }],
    [null, 0, null]
  ] as const)('%s with %i bug(s)', (result, count, flag) => {
    expect(bugFlag(result, count)).toEqual(flag);
  });
  it.each([
    [null, null],
    [NOW_S - 3600, "testé aujourd'hui"],
    [NOW_S - DAY + 1, "testé aujourd'hui"],
    [NOW_S - DAY, 'testé il y a 1 j'],
    [NOW_S - 9 * DAY - 5, 'testé il y a 9 j']
  ])('run at %j reads %j', (at, text) => {
    expect(lastRunText(at, NOW_MS)).toBe(text);
  });
});

describe('bug picker candidates', () => {
  const tasks = [...Array.from({ length: 12 }, (_, i) => task(i + 1)), task(1000, 'Crash #00 au lancement'), task(42, 'Recul trop fort')];
  const numbers = (found: PmTask[]) => found.map((t) => t.number);
  it('"#00" finds the numbers 1 to 9, eight at most, linked ones left out', () => {
    expect(numbers(bugCandidates(tasks, new Set(), '#00'))).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(numbers(bugCandidates(tasks, new Set(['t1', 't2', 't3']), '#00'))).toEqual([4, 5, 6, 7, 8, 9, 1000]);
  });
  it('by title, ignoring case and blanks around; every task for an empty search', () => {
    expect(numbers(bugCandidates(tasks, new Set(), '  RECUL '))).toEqual([42]);
    expect(bugCandidates(tasks, new Set(), '')).toHaveLength(8);
    expect(bugCandidates(tasks, new Set(), 'introuvable')).toEqual([]);
  });
});
