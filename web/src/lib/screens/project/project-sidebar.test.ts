import { describe, expect, it } from 'vitest';
import type { WorkstreamDropTarget } from '$lib/stores/pm-lists';
import { uiIconSvg } from '$lib/ui/icons/svg';
import { createCollapsedCategories } from './collapsed-categories.svelte';
import {
  archiveMessage,
  archiveTitle,
  COLLAPSED_CATEGORIES_KEY,
  deleteMessage,
  deleteTitle,
  dropPlacements,
  dropTargetFor,
  pastDragThreshold,
  pressStartsDrag,
  projectNavItems,
  readCollapsedCategories,
  type DragItem,
  type RowHit
} from './project-sidebar';

const wsDrag: DragItem = { kind: 'workstream', id: 'W', name: 'W' };
const catDrag: DragItem = { kind: 'category', key: 'armes', name: 'Armes' };

describe('drop targets', () => {
  it.each<[string, DragItem, RowHit | null, WorkstreamDropTarget | null]>([
    ['nothing under the pointer', wsDrag, null, null],
    ['the end slot', catDrag, { kind: 'end' }, { kind: 'end' }],
    ['a workstream, upper half', wsDrag, { kind: 'workstream', id: 'A', categoryKey: null, share: 0.49 }, { kind: 'workstream', id: 'A', position: 'before' }],
    ['a workstream, lower half', wsDrag, { kind: 'workstream', id: 'A', categoryKey: 'armes', share: 0.5 }, { kind: 'workstream', id: 'A', position: 'after' }],
    ['its own row', wsDrag, { kind: 'workstream', id: 'W', categoryKey: null, share: 0.2 }, null],
    ['a category, upper third (workstream dragged)', wsDrag, { kind: 'category', key: 'outils', share: 0.3 }, { kind: 'category', key: 'outils', position: 'before' }],
    ['a category, lower two thirds (workstream dragged)', wsDrag, { kind: 'category', key: 'outils', share: 0.34 }, { kind: 'category', key: 'outils', position: 'into' }],
    ['a category at 40 % (category dragged)', catDrag, { kind: 'category', key: 'outils', share: 0.4 }, { kind: 'category', key: 'outils', position: 'before' }],
    ['a category, lower half (category dragged)', catDrag, { kind: 'category', key: 'outils', share: 0.5 }, { kind: 'category', key: 'outils', position: 'into' }],
    ['its own category row', catDrag, { kind: 'category', key: 'armes', share: 0.9 }, null],
    ['one of its own members', catDrag, { kind: 'workstream', id: 'P', categoryKey: 'armes', share: 0.9 }, null],
    ['a member of another category stands for it', catDrag, { kind: 'workstream', id: 'M', categoryKey: 'outils', share: 0.7 }, { kind: 'category', key: 'outils', position: 'into' }],
    ['a loose workstream (category dragged)', catDrag, { kind: 'workstream', id: 'L', categoryKey: null, share: 0.1 }, { kind: 'workstream', id: 'L', position: 'before' }]
  ])('%s', (_case, drag, hit, expected) => {
    expect(dropTargetFor(drag, hit)).toEqual(expected);
  });

  const ws = (id: string, category: string | null) => ({ id, category });
  const list = [ws('L', null), ws('P', 'Armes'), ws('Q', 'armes'), ws('M', 'Outils')];
  it('a drop comes down to the placement list of what is dragged, null when it changes nothing', () => {
    expect(dropPlacements(list, catDrag, { kind: 'category', key: 'outils', position: 'into' })?.map((item) => item.id)).toEqual(['L', 'M', 'P', 'Q']);
    const sameCase = [ws('L', null), ws('P', 'Armes'), ws('Q', 'Armes')];
    expect(dropPlacements(sameCase, { kind: 'workstream', id: 'L', name: 'L' }, { kind: 'category', key: 'armes', position: 'before' })).toBeNull();
    expect(dropPlacements(sameCase, { kind: 'workstream', id: 'Q', name: 'Q' }, { kind: 'workstream', id: 'P', position: 'after' })).toBeNull();
    // Q's own text is "armes": moved within its category it takes the category's name, which is a change.
    expect(dropPlacements(list, { kind: 'workstream', id: 'P', name: 'P' }, { kind: 'workstream', id: 'Q', position: 'after' })).toEqual([
      { id: 'L', category: null },
      { id: 'Q', category: 'Armes' },
      { id: 'P', category: 'Armes' },
      { id: 'M', category: 'Outils' }
    ]);
  });

  it('a drag starts past 5 px vertically, from a left press off the controls of a writable list', () => {
    expect([pastDragThreshold(100, 104), pastDragThreshold(100, 105), pastDragThreshold(100, 95)]).toEqual([false, true, true]);
    const press = { button: 0, readOnly: false, creating: false, renamingThisRow: false, onControl: false };
    expect(pressStartsDrag(press)).toBe(true);
    for (const refused of [{ button: 2 }, { readOnly: true }, { creating: true }, { renamingThisRow: true }, { onControl: true }]) {
      expect(pressStartsDrag({ ...press, ...refused })).toBe(false);
    }
  });
});

describe('texts', () => {
  it.each([
    [0, "Le chantier part dans l'Archive. Rien n'est supprimé : tout se restaure d'un clic."],
    [1, "Le chantier et sa tâche partent dans l'Archive. Rien n'est supprimé : tout se restaure d'un clic."],
    [3, "Le chantier et ses 3 tâches partent dans l'Archive. Rien n'est supprimé : tout se restaure d'un clic."]
  ])('archiving with %i live tasks', (count, expected) => {
    expect(archiveMessage(count)).toBe(expected);
  });

  it('titles and deletion texts', () => {
    expect(archiveTitle('Pistolet')).toBe('Archiver « Pistolet » ?');
    expect(deleteTitle('Pistolet')).toBe('Supprimer définitivement « Pistolet » ?');
    expect(deleteMessage(true)).toBe(
      "Ce chantier contient encore des tâches ou des cas de test. Archivez-les ou supprimez-les d'abord — le chantier ne peut pas être supprimé tant qu'il n'est pas vide."
    );
    expect(deleteMessage(false)).toBe('Le chantier et ses liens vers le savoir seront supprimés définitivement. Cette action est irréversible.');
  });

  it('milestones show in the navigation only when enabled', () => {
    expect(projectNavItems(true).map((item) => item.label)).toEqual(['Overview', 'Mes tâches', 'Bugs', 'À trier', 'Milestones', 'Ce qui traîne', 'Archive']);
    expect(projectNavItems(false).map((item) => item.kind)).not.toContain('milestones');
  });

  it('every navigation button has a drawing among the interface icons', () => {
    expect(projectNavItems(true).filter((item) => uiIconSvg(item.icon) === '').map((item) => item.label)).toEqual([]);
  });
});

describe('folded categories', () => {
  const memory = (initial: Record<string, string> = {}) => {
    const items = new Map(Object.entries(initial));
    return {
      items,
      reads: 0,
      getItem(key: string) {
        this.reads += 1;
        return items.get(key) ?? null;
      },
      setItem: (key: string, value: string) => void items.set(key, value),
      removeItem: (key: string) => void items.delete(key)
    };
  };

  it.each([
    ['not JSON', '{oops', []],
    ['an object', '{"a":1}', []],
    ['a list with other values', '["armes", 3, null, "armes", "outils"]', ['armes', 'outils']],
    ['a list of texts', '["armes"]', ['armes']]
  ])('a stored %s reads as %j', (_case, text, expected) => {
    expect(readCollapsedCategories(memory({ [COLLAPSED_CATEGORIES_KEY + 'ws']: text }), 'ws')).toEqual(expected);
  });

  it('a storage that throws reads as nothing folded', () => {
    const throwing = { getItem: () => { throw new Error('refusé'); }, setItem: () => {}, removeItem: () => {} };
    expect(readCollapsedCategories(throwing, 'ws')).toEqual([]);
  });

  it('read once per workspace, written on each change, the key removed when nothing is folded', () => {
    const storage = memory({ [COLLAPSED_CATEGORIES_KEY + 'a']: '["armes"]' });
    let workspace = 'a';
    const folds = createCollapsedCategories(() => storage, () => workspace);
    expect([folds.isCollapsed('armes'), folds.isCollapsed('outils')]).toEqual([true, false]);
    folds.setCollapsed('outils', true);
    expect(storage.items.get(COLLAPSED_CATEGORIES_KEY + 'a')).toBe('["armes","outils"]');
    expect(storage.reads).toBe(1);
    workspace = 'b';
    expect(folds.isCollapsed('armes')).toBe(false);
    folds.toggle('armes');
    expect(storage.items.get(COLLAPSED_CATEGORIES_KEY + 'b')).toBe('["armes"]');
    folds.toggle('armes');
    expect(storage.items.has(COLLAPSED_CATEGORIES_KEY + 'b')).toBe(false);
    workspace = 'a';
    folds.setCollapsed('armes', false);
    folds.setCollapsed('outils', false);
    expect(storage.items.has(COLLAPSED_CATEGORIES_KEY + 'a')).toBe(false);
    expect(storage.reads).toBe(2);
  });
});
