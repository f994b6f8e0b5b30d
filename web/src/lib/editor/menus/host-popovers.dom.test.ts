import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '$lib/ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { createHostPopovers, type PopoverDeps } from './host-popovers';

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

function setup(over: Partial<PopoverDeps> = {}) {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: richTextExtensions() });
  editors.push(editor);
  // happy-dom lays nothing out: any rectangle will do for the caret.
  editor.view.coordsAtPos = () => ({ top: 10, bottom: 20, left: 5, right: 5 });
  let picked: ((id: string) => void) | null = null;
  const deps: PopoverDeps = {
    userTypes: () => [{ id: 't-livre', name: 'Livre' }],
    workstreams: () => [
      { id: 'w-1', name: 'Refonte', archived_at: null },
      { id: 'w-2', name: 'Ancien', archived_at: 5 }
    ],
    whiteboards: () => [],
    ensureAllLoaded: async () => {},
    objects: () => [
      { id: 'o-1', name: 'Dune', objectTypeId: 't-livre' },
      { id: 'task-1', name: 'Tâche', objectTypeId: 'task' },
      { id: 'wb-1', name: 'Tableau', objectTypeId: 'whiteboard' }
    ],
    loadViews: vi.fn(async () => {}),
    viewsOf: () => [{ id: 'v-1', name: 'Par auteur' }],
    openObjectPicker: vi.fn(async (_rect, options) => void (picked = options.onPick)),
    closeObjectPicker: vi.fn(),
    ...over
  };
  const popovers = createHostPopovers(() => editor, () => 'w1', deps);
  return { editor, popovers, deps, pick: (id: string) => picked!(id) };
}

const atoms = (editor: Editor) => {
  const found: { type: string; attrs: Record<string, unknown> }[] = [];
  editor.state.doc.descendants((node) => void (node.isAtom && found.push({ type: node.type.name, attrs: node.attrs })));
  return found;
};

describe('pickers at the caret', () => {
  it('the object picker is told how to give the focus back to the text', async () => {
    const { editor, popovers, deps } = setup();
    popovers.openObjectPicker();
    const options = vi.mocked(deps.openObjectPicker).mock.calls[0][1];
    (document.activeElement as HTMLElement | null)?.blur();
    options.returnFocus!();
    expect(editor.view.dom.contains(document.activeElement)).toBe(true);
  });

  it.each([
    ['workstream', (p: ReturnType<typeof setup>['popovers']) => p.openWorkstreamPicker()],
    ['frame', (p: ReturnType<typeof setup>['popovers']) => p.openFramePicker()],
    ['type', (p: ReturnType<typeof setup>['popovers']) => p.openTypePicker()]
  ])('Escape in the %s picker gives the focus back to the text', async (_, open) => {
    const { editor, popovers } = setup();
    await open(popovers);
    await settle();
    const field = document.querySelector('input') as HTMLInputElement;
    field.focus();
    expect(document.activeElement).toBe(field);
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('input')).toBeNull();
    expect(editor.view.dom.contains(document.activeElement)).toBe(true);
  });

  it('the type picker lists the user types and inserts a type reference', async () => {
    const { editor, popovers } = setup();
    await popovers.openTypePicker();
    await settle();
    const field = document.querySelector('input') as HTMLInputElement;
    expect(field.placeholder).toBe('Rechercher un type...');
    (document.querySelector('[role="menuitem"]') as HTMLButtonElement).click();
    await settle();
    expect(atoms(editor)).toEqual([{ type: 'typeReference', attrs: { objectTypeId: 't-livre' } }]);
    expect(document.querySelector('input')).toBeNull();
  });

  it('the workstream picker offers the live workstreams only', async () => {
    const { editor, popovers } = setup();
    await popovers.openWorkstreamPicker();
    await settle();
    expect([...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent?.trim())).toEqual(['Refonte']);
    (document.querySelector('[role="menuitem"]') as HTMLButtonElement).click();
    await settle();
    expect(atoms(editor)).toEqual([{ type: 'workstreamReference', attrs: { workstreamId: 'w-1' } }]);
  });

  it('an object view leaves tasks and boards out, then asks how to show the card', async () => {
    const { editor, popovers, deps, pick } = setup();
    await popovers.openObjectViewPicker();
    expect(vi.mocked(deps.openObjectPicker).mock.calls[0][1].excludedIds).toEqual(['task-1', 'wb-1']);
    pick('o-1');
    await settle();
    expect(deps.loadViews).toHaveBeenCalledWith('t-livre');
    expect([...document.querySelectorAll('.view-picker-item')].map((b) => b.textContent)).toEqual(['Carte', 'Bandeau', 'Ligne', 'Par auteur']);
    document.querySelectorAll('.view-picker-item')[3].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    expect(atoms(editor)).toEqual([{ type: 'objectCardView', attrs: { objectId: 'o-1', templateId: 'v-1', displayMode: 'card' } }]);
  });

  it('a picker still arriving when the host closes does not open', async () => {
    const { popovers } = setup();
    const opening = popovers.openWorkstreamPicker();
    popovers.closeAll();
    await opening;
    await settle();
    expect(document.querySelector('input')).toBeNull();
  });

  it('closing the host closes whatever is open', async () => {
    const { popovers, deps } = setup();
    await popovers.openWorkstreamPicker();
    await settle();
    popovers.closeAll();
    expect(document.querySelector('input')).toBeNull();
    popovers.openObjectPicker();
    popovers.closeAll();
    expect(deps.closeObjectPicker).toHaveBeenCalled();
  });
});
