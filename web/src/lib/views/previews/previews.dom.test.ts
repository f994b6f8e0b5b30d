import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, heldListeners, render, settle } from '$lib/ui/testing/dom';
import { closeHoverPreview, registerHoverPreview } from './hover';
import { previewCache } from './load';
import ObjectPreview from './ObjectPreview.svelte';
import PreviewBlocks from './PreviewBlocks.svelte';

const object = (id: string, name: string, type = 'note') => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
function pageState(text: string): number[] {
  const doc = new Y.Doc();
  const p = new Y.XmlElement('paragraph');
  doc.getXmlFragment('default').insert(0, [p]);
  const t = new Y.XmlText();
  p.insert(0, [t]);
  t.insert(0, text);
  return [2, ...Y.encodeStateAsUpdate(doc)];
}

beforeEach(async () => {
  workspaceStore.reset();
  previewCache.clear();
  setTransport(
    tableTransport({
      list_all_objects: () => [object('o1', 'Compte rendu'), object('wb', 'Tableau', 'whiteboard')],
      read_preview_state: (p) => ((p as { targetId: string }).targetId === 'o1' ? pageState('Un Été chaud à Lyon') : [0])
    })
  );
  await workspaceStore.reloadAll();
});
afterEach(() => {
  closeHoverPreview();
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});


describe('preview blocks', () => {
  const text = (value: string) => [{ kind: 'text' as const, text: value }];

  it('draw list items with their markers, indented by level, and a callout of no colour in grey', () => {
    const { target } = render(PreviewBlocks, {
      skeleton: false,
      blocks: [
        { kind: 'listItem', marker: 'bullet', level: 0, inlines: text('un') },
        { kind: 'listItem', marker: 'numbered', level: 1, number: 3, inlines: text('trois') },
        { kind: 'listItem', marker: 'task', level: 2, checked: true, inlines: text('fait') },
        { kind: 'callout', icon: null, color: null, blocks: [{ kind: 'paragraph', inlines: text('note') }] }
      ]
    });
    const items = [...target.querySelectorAll<HTMLElement>('.list-item')];
    expect(items.map((item) => [item.querySelector('.marker')!.textContent, item.style.paddingLeft, item.classList.contains('done'), item.querySelector('.line')!.textContent])).toEqual([
      ['•', '0px', false, 'un'],
      ['3.', '24px', false, 'trois'],
      ['', '48px', true, 'fait']
    ]);
    expect(target.querySelector<HTMLElement>('.callout')!.style.getPropertyValue('--tint')).toBe('#9e9e9e');
  });
});

describe('objectPreview', () => {
  it('draws bars at 260 px and text at 300 px, with its accessible name', async () => {
    const small = render(ObjectPreview, { objectId: 'o1', width: 260 });
    const large = render(ObjectPreview, { objectId: 'o1', width: 300, highlight: ['ete'] });
    await settle();
    await settle();
    const box = (m: typeof small) => m.target.querySelector('[role="img"]')!;
    expect(box(small).getAttribute('aria-label')).toBe('Aperçu de « Compte rendu »');
    expect(box(small).querySelector('.bars')).not.toBeNull();
    expect(box(small).textContent).not.toContain('Lyon');
    expect(box(large).querySelector('.bars')).toBeNull();
    expect(box(large).textContent).toContain('Un Été chaud à Lyon');
    expect(box(large).querySelector('mark.preview-hit')?.textContent).toBe('Été');
    expect((box(small) as HTMLElement).style.height).toBe('195px');
  });

  it('says the content is not on this machine, and that an unknown object is missing', async () => {
    const board = render(ObjectPreview, { objectId: 'wb', width: 300 });
    const nobody = render(ObjectPreview, { objectId: 'nobody', width: 300 });
    await settle();
    await settle();
    expect(board.target.textContent).toContain('Contenu non téléchargé');
    expect(nobody.target.textContent).toContain('Objet introuvable');
    expect(nobody.target.querySelector('[role="img"]')!.getAttribute('aria-label')).toBe('Aperçu');
  });
});

describe('objectPreview of a type', () => {
  it('a type that is not known says so, under the database icon', async () => {
    const view = render(ObjectPreview, { typeId: 'gone', width: 300 });
    await settle();
    expect(view.target.querySelector('[role="img"]')!.getAttribute('aria-label')).toBe('Aperçu');
    expect(view.target.querySelector('header .icon')!.getAttribute('data-icon')).toBe('ui:database');
    expect(view.target.querySelector('.notice')!.textContent).toBe('Type introuvable');
  });
});

describe('hover card', () => {
  const pointer = (type: string, init: PointerEventInit = {}) => new PointerEvent(type, { pointerType: 'mouse', buttons: 0, ...init });
  const card = () => document.body.querySelector('[role="tooltip"]');
  /** An anchor registered for the card, on fake timers. */
  const anchored = () => {
    vi.useFakeTimers();
    const anchor = document.createElement('a');
    document.body.append(anchor);
    return { anchor, unregister: registerHoverPreview(anchor, () => ({ objectId: 'o1' })) };
  };

  it('opens after 400 ms, stays while the pointer moves into it, closes on scroll', async () => {
    const { anchor, unregister } = anchored();
    anchor.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(399);
    expect(card()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(card()).not.toBeNull();
    anchor.dispatchEvent(pointer('pointerleave'));
    vi.advanceTimersByTime(150);
    card()!.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(500);
    expect(card()).not.toBeNull();
    window.dispatchEvent(new Event('scroll'));
    expect(card()).toBeNull();
    unregister();
  });

  it('closes 200 ms after the pointer leaves the card', () => {
    const { anchor, unregister } = anchored();
    anchor.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(400);
    anchor.dispatchEvent(pointer('pointerleave'));
    card()!.dispatchEvent(pointer('pointerenter'));
    card()!.dispatchEvent(pointer('pointerleave'));
    vi.advanceTimersByTime(199);
    expect(card()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(card()).toBeNull();
    unregister();
  });

  it('shows no card while a button is held, and closes when the anchor is unregistered', () => {
    const { anchor, unregister } = anchored();
    anchor.dispatchEvent(pointer('pointerenter', { buttons: 1 }));
    vi.advanceTimersByTime(1000);
    expect(card()).toBeNull();
    anchor.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(400);
    expect(card()).not.toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(card()).toBeNull();
    anchor.dispatchEvent(pointer('pointerleave'));
    anchor.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(400);
    expect(card()).not.toBeNull();
    unregister();
    expect(card()).toBeNull();
  });

  it.each<[string, () => void]>([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a scroll', () => window.dispatchEvent(new Event('scroll'))],
    ['a press', () => window.dispatchEvent(pointer('pointerdown'))],
    ['the window losing focus', () => window.dispatchEvent(new Event('blur'))]
  ])('closed by %s, twice over, leaves no listener on the window', (_case, close) => {
    // Each card listens on the window while it is open: a listener left
    // behind would outlive it and close the next one, for every card shown.
    const held = heldListeners(window);
    const { anchor, unregister } = anchored();
    for (let shown = 0; shown < 2; shown++) {
      anchor.dispatchEvent(pointer('pointerenter'));
      vi.advanceTimersByTime(400);
      expect(card()).not.toBeNull();
      expect(held.length).toBeGreaterThan(0);
      close();
      expect(card()).toBeNull();
      expect(held.map(([type]) => type)).toEqual([]);
      anchor.dispatchEvent(pointer('pointerleave'));
    }
    unregister();
  });
});
