import { describe, expect, it, vi } from 'vitest';
import type { TreeNode } from '$lib/api/model';
import type { PlanEntry, RetypingPlan } from '$lib/api/records';
import {
  isChangeableType,
  isTemplateCapable,
  objectActionsMenuItems,
  objectContextMenuItems,
  placementDestinations,
  retypingRecap,
  retypingToast,
  shownObjectId,
  templateNameFor,
  templateSentence,
  toolbarItems,
  typePickerPosition
} from './object-actions';
import { createRetyping } from './retyping.svelte';

const ids = (items: { id?: string }[]) => items.map((item) => item.id);

describe('object rules', () => {
  it.each([
    ['page', true],
    ['custom-type', true],
    ['whiteboard', false],
    ['task', false],
    ['', false]
  ])('type %s: changeable and template-capable %s', (typeId, expected) => {
    expect(isChangeableType(typeId)).toBe(expected);
    expect(isTemplateCapable(typeId)).toBe(expected);
  });

  it.each([
    ['an object page', { kind: 'object', id: 'a' }, '', 'a'],
    ['a whiteboard', { kind: 'whiteboard', id: 'w' }, '', ''],
    ['the trash', { kind: 'trash' }, '', ''],
    ['a type', { kind: 'objectType', id: 'page' }, 'page', ''],
    ['nothing', { kind: 'none' }, '', '']
  ] as const)('object shown on %s', (_case, surface, selectedType, expected) => {
    expect(shownObjectId(surface, selectedType)).toBe(expected);
  });

  it.each([
    ['an object', true, false, ['sidebar', 'favorite', 'info', 'actions', 'share', 'panel']],
    ['an object for a viewer', true, true, ['sidebar', 'favorite', 'info', 'readonly', 'share', 'panel']],
    ['no object', false, false, ['sidebar', 'panel']],
    ['no object for a viewer', false, true, ['sidebar', 'readonly', 'panel']]
  ])('toolbar over %s', (_case, shown, readOnly, expected) => {
    expect(toolbarItems(shown, readOnly)).toEqual(expected);
  });
});

describe('the ⋯ menu items', () => {
  const facts = { isTemplate: false, typeId: 'page', hasTemplates: true, projectEnabled: false, linkableWorkstreams: 0 };
  it.each([
    ['a page with templates', {}, ['place', 'change-type', 'save-as-template', 'apply-template', 'delete']],
    ['a page without templates', { hasTemplates: false }, ['place', 'change-type', 'save-as-template', 'delete']],
    ['a whiteboard', { typeId: 'whiteboard' }, ['place', 'delete']],
    ['a task', { typeId: 'task' }, ['place', 'delete']],
    ['a template', { isTemplate: true }, ['change-type', 'delete']],
    ['with the project module', { projectEnabled: true, linkableWorkstreams: 0 }, ['place', 'change-type', 'save-as-template', 'apply-template', 'create-workstream', 'delete']],
    ['with a workstream to link', { projectEnabled: true, linkableWorkstreams: 2 }, ['place', 'change-type', 'save-as-template', 'apply-template', 'create-workstream', 'link-workstream', 'delete']]
  ])('%s', (_case, over, expected) => {
    const items = objectActionsMenuItems({ ...facts, ...over });
    expect(ids(items)).toEqual(expected);
    expect(items.at(-1)).toMatchObject({ label: 'Mettre à la corbeille', variant: 'danger' });
  });

  it('names the project actions in the words the menu shows', () => {
    const items = objectActionsMenuItems({ ...facts, projectEnabled: true, linkableWorkstreams: 1 });
    expect(items.filter((item) => item.id?.endsWith('-workstream')).map((item) => item.label)).toEqual(['Créer un chantier pour cet objet', 'Lier à un chantier']);
    expect(items.every((item) => item.label.trim() !== '')).toBe(true);
  });

  it.each([
    ['a viewer', { isViewer: true }, ['favorite']],
    ['an editor', {}, ['place', 'change-type', 'rename', 'favorite', 'trash']],
    ['a template', { canBePlaced: false }, ['change-type', 'rename', 'favorite', 'trash']],
    ['a whiteboard', { canChangeType: false }, ['place', 'rename', 'favorite', 'trash']]
  ])('row menu for %s', (_case, over, expected) => {
    expect(ids(objectContextMenuItems({ isViewer: false, canBePlaced: true, canChangeType: true, isFavorite: false, ...over }))).toEqual(expected);
  });

  it('names the favourite item after the state', () => {
    const label = (isFavorite: boolean) => objectContextMenuItems({ isViewer: false, canBePlaced: true, canChangeType: true, isFavorite }).find((item) => item.id === 'favorite')?.label;
    expect(label(true)).toBe("Retirer l'objet des favoris");
    expect(label(false)).toBe("Ajouter l'objet aux favoris");
  });

  it.each([
    ['Note', 'Modèle — Note'],
    ['  ', 'Modèle — Sans titre']
  ])('template name of %j', (name, expected) => expect(templateNameFor(name)).toBe(expected));

  it('keeps the type picker inside the window', () => {
    expect(typePickerPosition({ bottom: 700, left: 1000 }, { width: 1100, height: 800 })).toEqual({ top: 500, left: 880 });
    expect(typePickerPosition({ bottom: -5, left: 2 }, { width: 1100, height: 800 })).toEqual({ top: 8, left: 8 });
  });
});

describe('placement destinations', () => {
  const node = (id: string, children: TreeNode[] = [], objectTypeId: string | null = 'page', name = id.toUpperCase()): TreeNode => ({
    id, name, entryKind: objectTypeId ? 'object' : 'folder', parentEntryId: null, position: 0, icon: null, objectTypeId, isTemplate: false, children
  });
  const tree = [
    node('f', [node('a', [node('g', [node('x')], null)]), node('w', [], 'whiteboard')], null),
    node('b', [node('c')]),
    node('k', [], 'task')
  ];

  it('lists the root, then containers depth first, indented per level', () => {
    expect(placementDestinations(tree, 'x').map((d) => d.label)).toEqual(['Racine', 'F', '\u3000A', '\u3000\u3000G', 'B', '\u3000C', 'K']);
  });

  it('leaves out the object and its subtree, folders in it included', () => {
    expect(placementDestinations(tree, 'a').map((d) => d.id)).toEqual([null, 'f', 'b', 'c', 'k']);
  });

  it('offers only the root when no other container is left', () => {
    expect(placementDestinations([node('a', [node('g', [], null)]), node('w', [], 'whiteboard')], 'a')).toEqual([{ id: null, name: 'Racine', label: 'Racine' }]);
  });
});

describe('sentences', () => {
  it.each([
    [{ propertiesAdded: 2, relationsAdded: 0, tagsAdded: 0, contentApplied: true }, 'Modèle appliqué : 2 propriétés, le texte ajoutés.'],
    [{ propertiesAdded: 0, relationsAdded: 0, tagsAdded: 1, contentApplied: false }, 'Modèle appliqué : 1 tag ajouté.'],
    [{ propertiesAdded: 1, relationsAdded: 3, tagsAdded: 2, contentApplied: false }, 'Modèle appliqué : 1 propriété, 3 relations, 2 tags ajoutés.'],
    [{ propertiesAdded: 0, relationsAdded: 0, tagsAdded: 0, contentApplied: false }, 'Modèle appliqué : rien à ajouter, tout était déjà rempli.'],
    [{ propertiesAdded: null, relationsAdded: 0, tagsAdded: 0, contentApplied: false }, 'Modèle appliqué.'],
    [{ propertiesAdded: null, relationsAdded: undefined, tagsAdded: 2, contentApplied: false }, 'Modèle appliqué : 2 tags ajouté.']
  ])('template %j', (result, expected) => {
    expect(templateSentence(result as never)).toBe(expected);
  });

  it.each([
    [{ carried: [1, 2], converted: [1], localized: [], emptied: [], absorbed: [] }, 'Type changé pour « Projet » — 2 valeurs reprises, 1 convertie'],
    [{ carried: [1], converted: [], localized: [1, 2], emptied: [], absorbed: [1, 2, 3] }, 'Type changé pour « Projet » — 1 valeur reprise, 3 fusionnées, 2 devenues locales'],
    [{ carried: [], converted: [], localized: [1], emptied: [], absorbed: [1] }, 'Type changé pour « Projet » — 1 fusionnée, 1 devenue locale'],
    [{ carried: [], converted: [], localized: [], emptied: [], absorbed: [] }, 'Type changé pour « Projet »'],
    [{ carried: null, converted: [1, 2] }, 'Type changé pour « Projet » — 2 converties']
  ])('retyping %j', (outcome, expected) => {
    expect(retypingToast('Projet', outcome as never)).toBe(expected);
  });

  const entry = (name: string, over: Partial<PlanEntry> = {}): PlanEntry => ({
    definitionId: `d-${name}`, name, valueKind: 'text', containerKind: 'single', targetDefinitionId: null, targetValueKind: null, targetName: null, ...over
  });
  const plan = (over: Partial<RetypingPlan> = {}): RetypingPlan => ({ objectId: 'o', targetTypeId: 't', carried: [], convertible: [], localized: [], emptied: [], absorbed: [], ...over });

  it('writes the recap of each section only when it has entries', () => {
    const recap = retypingRecap(
      plan({
        carried: [entry('Statut'), entry('Date')],
        absorbed: [entry('Prix', { targetName: 'Coût' })],
        localized: [entry('Note'), entry('Lien')],
        convertible: [entry('Taille', { valueKind: 'text', targetValueKind: 'number' }), entry('Bizarre', { valueKind: 'odd', targetValueKind: 'checkbox' })]
      }),
      'Projet'
    );
    expect(recap.carried).toBe('Reprises : Statut, Date — même nom, même nature.');
    expect(recap.absorbed).toEqual({
      heading: '1 propriété de cet objet va être fusionnée avec celle de « Projet » :',
      lines: ['Prix (cet objet) → Coût (Projet)'],
      closing: 'Sa valeur sera conservée.'
    });
    expect(recap.localized).toBe('Deviennent des propriétés de cet objet : Note, Lien. Leurs valeurs sont conservées, « Projet » ne les déclare simplement pas.');
    expect(recap.convertible.map((c) => c.label)).toEqual(['Taille — Texte → Nombre', 'Bizarre — odd → Case à cocher']);
    const many = retypingRecap(plan({ absorbed: [entry('A'), entry('B')] }), 'Projet');
    expect(many.absorbed?.heading).toBe('2 propriétés de cet objet vont être fusionnées avec celles de « Projet » :');
    expect(many.absorbed?.lines).toEqual(['A (cet objet) → A (Projet)', 'B (cet objet) → B (Projet)']);
    expect(many.absorbed?.closing).toBe('Leurs valeurs seront conservées.');
    expect([many.carried, many.localized, many.convertible]).toEqual([null, null, []]);
  });
});

describe('retyping steps', () => {
  const outcome = { carried: [1], converted: [], localized: [], emptied: [], absorbed: [] };
  function setup(answer: RetypingPlan | null) {
    let release: () => void = () => {};
    const deps = {
      plan: vi.fn(async () => answer),
      apply: vi.fn(() => new Promise<typeof outcome>((resolve) => (release = () => resolve(outcome)))),
      typeName: () => 'Projet',
      toast: vi.fn()
    };
    const onClose = vi.fn();
    const retyping = createRetyping(deps, 'o', 'page', onClose);
    return { deps, onClose, retyping, release: () => release() };
  }
  const full: RetypingPlan = { objectId: 'o', targetTypeId: 'p', carried: [], convertible: [], localized: [], emptied: [], absorbed: [] };

  it('applies an empty plan at once, without a confirmation', async () => {
    const { deps, onClose, retyping, release } = setup(full);
    const chosen = retyping.choose('p');
    await vi.waitFor(() => expect(deps.apply).toHaveBeenCalledWith('o', 'p', []));
    expect(retyping.plan).toBeNull();
    release();
    await chosen;
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(deps.toast).toHaveBeenCalledWith('Type changé pour « Projet » — 1 valeur reprise');
  });

  it('asks to confirm a plan with entries and ignores a second confirm', async () => {
    const { deps, onClose, retyping, release } = setup({ ...full, convertible: [{ definitionId: 'd1', name: 'Taille', valueKind: 'text', containerKind: 'single', targetDefinitionId: null, targetValueKind: 'number', targetName: null }] });
    await retyping.choose('p');
    expect(retyping.plan).not.toBeNull();
    retyping.toggle('d1');
    const first = retyping.confirm();
    expect(retyping.applying).toBe(true);
    await retyping.confirm();
    expect(deps.apply).toHaveBeenCalledTimes(1);
    expect(deps.apply).toHaveBeenCalledWith('o', 'p', ['d1']);
    release();
    await first;
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(deps.toast).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the current type', 'page', full],
    ['no plan (the store said why)', 'p', null]
  ])('closes on %s without applying', async (_case, typeId, answer) => {
    const { deps, onClose, retyping } = setup(answer);
    await retyping.choose(typeId);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(deps.apply).not.toHaveBeenCalled();
    expect(deps.toast).not.toHaveBeenCalled();
  });

  it('a refused change closes without a toast', async () => {
    const deps = { plan: async () => ({ ...full, carried: [full as never] }), apply: vi.fn(async () => null), typeName: () => 'Projet', toast: vi.fn() };
    const onClose = vi.fn();
    const retyping = createRetyping(deps, 'o', 'page', onClose);
    await retyping.choose('p');
    await retyping.confirm();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(deps.toast).not.toHaveBeenCalled();
  });
});
