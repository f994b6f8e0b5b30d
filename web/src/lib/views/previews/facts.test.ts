import { describe, expect, it } from 'vitest';
import type { PmTask, TaskStatus } from '$lib/api/commands/pm';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { barWidths, formatDeadline, highlightSegments, isSkeleton, taskFacts, typeFacts } from './facts';

const lit = (text: string) => ({ text, highlighted: true });
const plain = (text: string) => ({ text, highlighted: false });

describe('bars and detail', () => {
  it('draws bars below 7/15 of the natural size', () => {
    expect(isSkeleton('auto', 260 / 640)).toBe(true);
    expect(isSkeleton('auto', 300 / 640)).toBe(false);
    expect(isSkeleton('readable', 0.1)).toBe(false);
    expect(isSkeleton('skeleton', 2)).toBe(true);
  });
  it('gives bar widths', () => {
    const cases: [number, number[]][] = [[0, [0]], [3, [8]], [80, [100]], [170, [100, 100, 13]], [1000, [100, 100, 100, 100, 100, 100]], [470, [100, 100, 100, 100, 100, 88]]];
    for (const [length, widths] of cases) expect(barWidths(length), String(length)).toEqual(widths);
  });
});

describe('highlightSegments', () => {
  const cases: [string, string[], { text: string; highlighted: boolean }[]][] = [
    ['Un Été chaud', ['ete'], [plain('Un '), lit('Été'), plain(' chaud')]],
    ['complete', ['ete'], [plain('complete')]],
    ['Le cœur', ['coeur'], [plain('Le '), lit('cœur')]],
    ['Œuvre et ÆON', ['oeu', 'ae'], [lit('Œuvre'), plain(' et '), lit('ÆON')]],
    ['planning plan', ['plan', 'pla'], [lit('planning'), plain(' '), lit('plan')]],
    ['aaa', ['a'], [lit('aaa')]],
    ['abc', ['', '  '.trim()], [plain('abc')]],
    ['', ['x'], [plain('')]],
    ['naïve-idée', ['idee'], [plain('naïve-'), lit('idée')]]
  ];
  for (const [text, terms, segments] of cases) it(`${text} / ${terms.join(',')}`, () => expect(highlightSegments(text, terms)).toEqual(segments));
});

describe('task and type facts', () => {
  const statuses: TaskStatus[] = [
    { id: 's1', label: 'À faire', category: 'todo', color: '#111', position: 0 },
    { id: 's2', label: 'Fait', category: 'done', color: null, position: 1 }
  ];
  const task = (over: Partial<PmTask>): PmTask => ({
    id: 't', title: 'T', type_id: null, status: 's1', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
    assignee: null, checklist: '[]', author: 'a', validated_by: null, archived_at: null, position: 0, created_at: 0, status_changed_at: 0,
    number: 7, ...over
  });
  it('marks a past deadline overdue unless the status is done', () => {
    expect(taskFacts(task({ deadline: '2026-12-13' }), statuses, '2026-12-14').overdue).toBe(true);
    expect(taskFacts(task({ deadline: '2026-12-13', status: 's2' }), statuses, '2026-12-14').overdue).toBe(false);
    expect(taskFacts(task({ deadline: '2026-12-14' }), statuses, '2026-12-14').overdue).toBe(false);
    expect(taskFacts(task({ status: 'zz' }), statuses, '2026-12-14').statusLabel).toBe('Statut inconnu');
  });
  it('reads the checklist, anything else counting as empty', () => {
    const items = Array.from({ length: 7 }, (_, i) => ({ id: `c${i}`, text: `item ${i}`, done: i < 3 }));
    expect(taskFacts(task({ checklist: JSON.stringify(items) }), statuses, '2026-01-01').checklist).toEqual({ done: 3, total: 7, items: items.slice(0, 5) });
    expect(taskFacts(task({ checklist: '{"a":1}' }), statuses, '2026-01-01').checklist).toEqual({ done: 0, total: 0, items: [] });
  });
  it('lists 8 properties and counts the rest, samples without templates', () => {
    const type = { id: 'ty', name: 'Livre', pluralName: 'Livres', icon: null, description: '  Des livres ' } as ObjectTypeRecord;
    const definitions = Array.from({ length: 10 }, (_, i) => ({ id: `d${i}`, name: `P${i}`, valueKind: i === 0 ? 'text' : 'weird' }) as PropertyDefinition);
    const objects = Array.from({ length: 8 }, (_, i) => ({ id: `o${i}`, name: `L${i}`, icon: null, isTemplate: i === 0 }) as ObjectRecord);
    const facts = typeFacts(type, definitions, objects, new Map([['text', 'Texte']]));
    expect(facts.description).toBe('Des livres');
    expect(facts.properties).toHaveLength(8);
    expect(facts.properties[0].kindLabel).toBe('Texte');
    expect(facts.properties[1].kindLabel).toBe('weird');
    expect(facts.moreProperties).toBe(2);
    expect(facts.count).toBe(7);
    expect(facts.samples.map((s) => s.id)).toEqual(['o1', 'o2', 'o3', 'o4', 'o5']);
  });
  it('formats deadlines and leaves other texts unchanged', () => {
    expect(formatDeadline('2026-12-05')).toMatch(/^5 déc\.? 2026$/);
    for (const text of ['2026-00-05', 'demain', '2026-12', '']) expect(formatDeadline(text)).toBe(text);
  });
});
