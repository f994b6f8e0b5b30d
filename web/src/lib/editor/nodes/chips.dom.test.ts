import { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../api/bridge';
import { workspaceStore } from '../../stores/workspace.svelte';
import { settle } from '../../ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { mentionText, referenceChipState, typeReferenceChipState, workstreamChipState } from './chip-labels';
import { Reference } from './chips';
import { componentNodeView } from './component-view';
import { createObjectOpener, openObjectTarget } from './open-target';
import ReferenceChip from './ReferenceChip.svelte';

vi.mock('./open-target', async (original) => {
  const actual = await original<typeof import('./open-target')>();
  return { ...actual, openObjectTarget: vi.fn(actual.openObjectTarget) };
});

const object = (id: string, name: string, type = 'note') => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
let release: (() => void) | null = null;
const editors: Editor[] = [];
const open = (content: object, extensions = richTextExtensions()) => {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions, content });
  editors.push(editor);
  return { editor, element };
};
const doc = (...inline: object[]) => ({ type: 'doc', content: [{ type: 'paragraph', content: inline }] });

beforeEach(() => {
  workspaceStore.reset();
  const gate = new Promise<void>((resolve) => (release = resolve));
  setTransport(tableTransport({ list_all_objects: async () => (await gate, [object('o1', 'Note de réunion')]) }));
});
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  setTransport(null);
  document.body.replaceChildren();
});

describe('reference chips', () => {
  it('shows "…" while objects load, then the name, or "objet introuvable" marked missing', async () => {
    const { element } = open(doc({ type: 'reference', attrs: { objectId: 'o1' } }, { type: 'text', text: ' et ' }, { type: 'reference', attrs: { objectId: 'gone' } }));
    await settle();
    const chips = () => [...element.querySelectorAll('.objectref-wrapper button.objectref-chip')] as HTMLButtonElement[];
    expect(chips().map((c) => c.textContent)).toEqual(['…', '…']);
    expect(chips()[1].classList.contains('missing')).toBe(false);
    release!();
    await settle();
    await settle();
    expect(chips().map((c) => c.textContent)).toEqual(['Note de réunion', 'objet introuvable']);
    expect(chips()[1].classList.contains('missing')).toBe(true);
    expect(chips()[1].title).toBe('Objet introuvable');
    expect(chips()[0].querySelector('.chip-icon')).not.toBeNull();
  });

  it('a click opens the object; one gone by the time the click is handled opens nothing', async () => {
    const { element } = open(doc({ type: 'reference', attrs: { objectId: 'o1' } }));
    release!();
    await settle();
    await settle();
    const chip = element.querySelector<HTMLButtonElement>('button.objectref-chip')!;
    expect(chip.textContent).toBe('Note de réunion');
    vi.mocked(openObjectTarget).mockClear();
    chip.click();
    await settle();
    expect(vi.mocked(openObjectTarget).mock.calls.map(([target]) => target?.id)).toEqual(['o1']);
    expect(workspaceStore.activeObjectId).toBe('o1');
    vi.mocked(openObjectTarget).mockClear();
    chip.click();
    // The workspace closed before the click's wait for the list is over.
    workspaceStore.reset();
    await settle();
    expect(openObjectTarget).not.toHaveBeenCalled();
  });

  it('remounts a chip only when its attributes change', async () => {
    let mounts = 0;
    const Counted = Reference.extend({
      addNodeView: () =>
        componentNodeView({
          tag: 'span',
          className: 'objectref-wrapper',
          component: ReferenceChip,
          buildProps: (context) => ({ objectId: String(context.node.attrs.objectId) }),
          setup: () => void mounts++
        })
    });
    const extensions = richTextExtensions().map((e) => (e.name === 'reference' ? Counted : e));
    const { editor } = open(doc({ type: 'text', text: 'a' }, { type: 'reference', attrs: { objectId: 'o1' } }), extensions);
    await settle();
    expect(mounts).toBe(1);
    const chipAt = () => {
      let at = -1;
      editor.state.doc.descendants((node, pos) => {
        if (node.type.name === 'reference') at = pos;
      });
      return at;
    };
    editor.commands.insertContentAt(1, 'xyz');
    editor.view.dispatch(editor.state.tr.setNodeMarkup(chipAt(), undefined, { objectId: 'o1' }));
    await settle();
    expect(mounts).toBe(1);
    editor.view.dispatch(editor.state.tr.setNodeMarkup(chipAt(), undefined, { objectId: 'o2' }));
    await settle();
    expect(mounts).toBe(2);
  });
});

describe('chip HTML forms', () => {
  it('writes and reads mentions and references', () => {
    const { editor } = open(doc());
    editor.commands.setContent('<p><span data-mention="ana"></span> <span data-reference="o9">x</span> <span data-node="reference" data-object-id="o8"></span></p>');
    const inline = (editor.getJSON().content?.[0].content ?? []).filter((n) => n.type !== 'text');
    expect(inline).toEqual([
      { type: 'mention', attrs: { username: 'ana', displayName: 'ana' } },
      { type: 'reference', attrs: { objectId: 'o9' } },
      { type: 'reference', attrs: { objectId: 'o8' } }
    ]);
    editor.commands.setContent(doc({ type: 'mention', attrs: { username: 'bo', displayName: '' } }));
    expect(editor.getHTML()).toBe('<p><span data-mention="bo" data-mention-name="" class="mention-chip" contenteditable="false">@bo</span></p>');
  });

  it('labels chips of every state', () => {
    expect(referenceChipState(undefined, false)).toEqual({ label: '…', missing: false, title: 'Objet introuvable' });
    expect(referenceChipState({ name: 'A' }, true)).toEqual({ label: 'A', missing: false, title: null });
    expect(typeReferenceChipState(undefined).label).toBe('type introuvable');
    expect(workstreamChipState({ name: 'Refonte', archived_at: 5 })).toEqual({ label: '@Refonte', missing: false, title: 'Ouvrir le board du chantier', archived: true });
    expect(workstreamChipState(undefined)).toMatchObject({ label: '@chantier inconnu', title: 'Chantier introuvable' });
    expect(mentionText({ username: 'ana', displayName: 'Ana' })).toBe('@Ana');
  });
});

describe('openObjectTarget', () => {
  function fakes(space: 'content' | 'project' = 'project') {
    const log: string[] = [];
    const opener = createObjectOpener({
      pm: {
        space,
        tasks: [{ id: 't1', workstream_id: 'ws' }, { id: 't2', workstream_id: null }],
        setSpace: (s) => void log.push(`space ${s}`),
        openView: (v) => void log.push(`view ${JSON.stringify(v)}`),
        openTask: (id) => void log.push(`task ${id}`)
      },
      workspace: {
        openObject: (id, o) => void log.push(`object ${id} ${o?.inNewTab}`),
        openWhiteboard: (id, o) => void log.push(`whiteboard ${id} ${o?.searchQuery}`)
      },
      recent: { recordOpening: (id) => log.push(`recent ${id}`) }
    });
    return { log, opener };
  }
  const cases: [string, { id: string; objectTypeId: string }, object, 'content' | 'project', string[]][] = [
    ['a task on its workstream', { id: 't1', objectTypeId: 'task' }, {}, 'content', ['space project', 'view {"kind":"workstream","id":"ws"}', 'task t1', 'recent t1']],
    ['a task without workstream on the board', { id: 't2', objectTypeId: 'task' }, {}, 'content', ['space project', 'view {"kind":"board"}', 'task t2', 'recent t2']],
    ['a page in the content space', { id: 'p', objectTypeId: 'note' }, { inNewTab: true }, 'project', ['space content', 'object p true']],
    ['a whiteboard with a search', { id: 'w', objectTypeId: 'whiteboard' }, { whiteboardSearchQuery: '' }, 'content', ['whiteboard w ']],
    ['a whiteboard without search', { id: 'w', objectTypeId: 'whiteboard' }, {}, 'content', ['object w false']]
  ];
  for (const [name, target, options, space, expected] of cases) {
    it(name, () => {
      const { log, opener } = fakes(space);
      opener(target, options);
      expect(log).toEqual(expected);
    });
  }
});

vi.setConfig({ testTimeout: 180_000 });
