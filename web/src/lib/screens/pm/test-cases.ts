// What the test-case section reads and sends: severities and results, the
// lines of prerequisites and steps, the bug flag, the age of the last run,
// the candidates of the bug picker and the fields an update sends.

import type { PmTask, PmTestCase, TestCaseFields, TestResult } from '$lib/api/commands/pm';
import { daysSince, parseJsonList } from '$lib/stores/pm-lists';
import { formatTaskNumber } from '$lib/views/layouts/rows';

export type Severity = 'minor' | 'major' | 'blocker';

export const SEVERITIES: readonly { value: Severity; label: string }[] = [
  { value: 'minor', label: 'Mineur' },
  { value: 'major', label: 'Majeur' },
  { value: 'blocker', label: 'Critique' }
];

export const RESULTS: readonly { value: TestResult; label: string; icon: string }[] = [
  { value: 'passed', label: 'Passé', icon: 'check' },
  { value: 'failed', label: 'Échoué', icon: 'close' },
  { value: 'not_run', label: 'Non exécuté', icon: 'circle' }
];

/** A stored severity; anything unknown (a peer's "critical", an empty text) reads as the default. */
export const readSeverity = (value: string | null | undefined): Severity =>
  SEVERITIES.find((severity) => severity.value === value)?.value ?? 'major';

export const severityLabel = (value: string | null | undefined): string =>
  SEVERITIES.find((severity) => severity.value === readSeverity(value))!.label;

/** One line of prerequisites or steps while edited; its id stays across edits. */
export type CaseLine = { id: string; text: string };

/** The lines a JSON text holds; entries without an id and a text are dropped. */
export function parseLines(text: string | null | undefined): CaseLine[] {
  const lines: CaseLine[] = [];
  for (const item of parseJsonList(text)) {
    if (item && typeof item === 'object') {
      const { id, text: line } = item as Record<string, unknown>;
      if (typeof id === 'string' && typeof line === 'string') lines.push({ id, text: line });
    }
  }
  return lines;
}

/** The stored form of edited lines: texts trimmed, empty lines dropped, ids kept. */
export const storedLines = (lines: readonly CaseLine[]): string =>
  JSON.stringify(lines.map((line) => ({ id: line.id, text: line.text.trim() })).filter((line) => line.text !== ''));

/** The discipline ids of a test case, as strings. */
export const caseDisciplines = (text: string | null | undefined): string[] =>
  parseJsonList(text).filter((id): id is string => typeof id === 'string');

/** What the bug flag shows: "à signaler" for a failed test without a bug, the count once bugs are linked. */
export type BugFlag = { kind: 'report' } | { kind: 'bugs'; count: number } | null;

export function bugFlag(lastResult: string | null, bugCount: number): BugFlag {
  if (bugCount > 0) return { kind: 'bugs', count: bugCount };
  return lastResult === 'failed' ? { kind: 'report' } : null;
}

export const bugCountTitle = (count: number): string => `${count} bug(s) lié(s)`;

/** "testé aujourd'hui" within a whole day of the last run, "testé il y a <n> j" after; nothing before a run. */
export function lastRunText(lastRunAt: number | null, nowMs: number): string | null {
  if (lastRunAt === null) return null;
  const days = daysSince(lastRunAt, nowMs);
  return days === 0 ? "testé aujourd'hui" : `testé il y a ${days} j`;
}

export const BUG_CANDIDATE_LIMIT = 8;

/**
 * The tasks the bug picker offers: live tasks not linked yet whose title or
 * padded number ("#007") contains the search, every one for an empty search;
 * at most eight.
 */
export function bugCandidates(tasks: readonly PmTask[], linkedIds: ReadonlySet<string>, search: string): PmTask[] {
  const needle = search.trim().toLowerCase();
  const found: PmTask[] = [];
  for (const task of tasks) {
    if (found.length === BUG_CANDIDATE_LIMIT) break;
    if (linkedIds.has(task.id)) continue;
    if (needle === '' || task.title.toLowerCase().includes(needle) || formatTaskNumber(task.number).toLowerCase().includes(needle)) found.push(task);
  }
  return found;
}

/** The fields of the edit and creation forms. */
export type CaseDraft = {
  title: string;
  expected: string;
  observed: string;
  prerequisites: CaseLine[];
  steps: CaseLine[];
  severity: Severity;
  disciplines: string[];
};

export const emptyDraft = (): CaseDraft => ({
  title: '',
  expected: '',
  observed: '',
  prerequisites: [],
  steps: [],
  severity: 'major',
  disciplines: []
});

export const draftOf = (testCase: PmTestCase): CaseDraft => ({
  title: testCase.title,
  expected: testCase.expected,
  observed: testCase.observed,
  prerequisites: parseLines(testCase.prerequisites),
  steps: parseLines(testCase.steps),
  severity: readSeverity(testCase.severity),
  disciplines: caseDisciplines(testCase.disciplines)
});

/** What an update sends from a form: texts trimmed, lines and disciplines in their stored form. */
export const fieldsOfDraft = (draft: CaseDraft): TestCaseFields => ({
  title: draft.title.trim(),
  expected: draft.expected.trim(),
  observed: draft.observed.trim(),
  prerequisites: storedLines(draft.prerequisites),
  steps: storedLines(draft.steps),
  severity: draft.severity,
  disciplines: JSON.stringify(draft.disciplines)
});

/** An update of the observed result alone: every other field as stored, the severity as it reads. */
export const fieldsWithObserved = (testCase: PmTestCase, observed: string): TestCaseFields => ({
  title: testCase.title,
  expected: testCase.expected,
  observed,
  prerequisites: testCase.prerequisites,
  steps: testCase.steps,
  severity: readSeverity(testCase.severity),
  disciplines: testCase.disciplines
});
