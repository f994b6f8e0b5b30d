import { Editor, type AnyExtension, type JSONContent } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { richTextExtensions } from '../schema/rich-text';
import { ClickBelow } from './click-below';
import { CARET_PUBLISH_INTERVAL_MS, caretColor, caretElement, throttledCaretAwareness, type CaretAwareness } from './collaboration-cursor';
import { EmptyBlockHint, hintPlace } from './empty-block-hint';
import { ReadOnlyGuard } from './read-only-guard';

const editors: Editor[] = [];
function open(options: { content?: JSONContent; extensions?: AnyExtension[]; editable?: boolean; doc?: Y.Doc }) {
  const element = document.createElement('div');
  document.body.append(element);
  const bound = options.doc ? [Collaboration.configure({ document: options.doc, field: RICH_TEXT_ROOT })] : [];
  const editor = new Editor({
    element,
    editable: options.editable ?? true,
    extensions: [ReadOnlyGuard, ...richTextExtensions(), ...(options.extensions ?? []), ...bound],
    ...(options.content ? { content: options.content } : {})
  });
  editors.push(editor);
  return editor;
}
const para = (text?: string): JSONContent => (text ? { type: 'paragraph', content: [{ type: 'text', text }] } : { type: 'paragraph' });
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

describe('readOnlyGuard', () => {
  it('refuses typing and a task tick in a read-only editor but lets a collaborator in', () => {
    const shared = new Y.Doc();
    const writer = open({ doc: shared });
    writer.commands.setContent(doc({ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [para('tâche')] }] }));
    const reader = open({ doc: shared, editable: false });
    expect(reader.getText()).toContain('tâche');
    reader.view.dispatch(reader.state.tr.insertText('intrus', 1));
    let itemPos = -1;
    reader.state.doc.descendants((node, pos) => {
      if (node.type.name === 'taskItem') itemPos = pos;
    });
    reader.view.dispatch(reader.state.tr.setNodeMarkup(itemPos, undefined, { checked: true }));
    expect(reader.getText()).not.toContain('intrus');
    expect(JSON.stringify(reader.getJSON())).toContain('"checked":false');
    let end = -1;
    writer.state.doc.descendants((node, pos) => {
      if (node.isText) end = pos + node.nodeSize;
    });
    writer.commands.insertContentAt(end, ' et suite');
    expect(reader.getText()).toContain('et suite');
  });

  it('passes selection changes and edits of an editable editor', () => {
    const editor = open({ content: doc(para('abc')) });
    editor.commands.insertContentAt(1, 'x');
    expect(editor.getText()).toBe('xabc');
    editor.setEditable(false);
    editor.commands.setTextSelection(2);
    expect(editor.state.selection.from).toBe(2);
  });
});

describe('clickBelow', () => {
  const clickUnder = (editor: Editor, init: MouseEventInit = {}) => {
    const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientY: 10_000, ...init });
    editor.view.dom.dispatchEvent(event);
    return event;
  };

  it.each([
    ['a table', doc(para('a'), { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [para('c')] }] }] }), 3],
    ['an empty paragraph', doc(para('a'), para()), 2]
  ])('under %s', (_name, content, blocks) => {
    const editor = open({ content, extensions: [ClickBelow] });
    const event = clickUnder(editor);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.state.doc.childCount).toBe(blocks);
    expect(editor.state.selection.$from.parent.type.name).toBe('paragraph');
    expect(editor.state.selection.$from.parent.content.size).toBe(0);
    expect(editor.state.selection.$from.index(0)).toBe(blocks - 1);
  });

  it.each([
    ['a modifier', { ctrlKey: true }],
    ['another button', { button: 2 }]
  ])('leaves a click with %s alone', (_name, init) => {
    const editor = open({ content: doc(para('a')), extensions: [ClickBelow] });
    expect(clickUnder(editor, init).defaultPrevented).toBe(false);
    expect(editor.state.doc.childCount).toBe(1);
  });

  it('does nothing in a read-only editor', () => {
    const editor = open({ content: doc(para('a')), extensions: [ClickBelow], editable: false });
    clickUnder(editor);
    expect(editor.state.doc.childCount).toBe(1);
  });
});

describe('emptyBlockHint', () => {
  const hints = () => [...document.querySelectorAll('.empty-block-hint')];

  it('shows the document hint in a new empty page, with its text', () => {
    open({ extensions: [EmptyBlockHint] });
    expect(hints()).toHaveLength(1);
    expect(hints()[0].classList.contains('is-document-empty')).toBe(true);
    expect(hints()[0].textContent).toBe('Appuyez sur / pour insérer un bloc…');
    expect(hints()[0].querySelector('kbd')?.textContent).toBe('/');
  });

  it('shows the hint in an empty paragraph only while the cursor is in it', () => {
    const editor = open({ content: doc(para('a'), para(), para('b')), extensions: [EmptyBlockHint] });
    editor.commands.setTextSelection(1);
    expect(hintPlace(editor.state)).toBeNull();
    editor.commands.setTextSelection(4);
    expect(hintPlace(editor.state)).toEqual({ pos: 3, documentEmpty: false });
    expect(hints()).toHaveLength(1);
  });

  it('never shows in a table cell nor in a read-only editor', () => {
    const editor = open({
      content: doc(para('a'), { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [para()] }] }] }),
      extensions: [EmptyBlockHint]
    });
    let inCell = -1;
    editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'tableCell') inCell = pos + 2;
    });
    editor.commands.setTextSelection(inCell);
    expect(hintPlace(editor.state)).toBeNull();
    open({ extensions: [EmptyBlockHint], editable: false });
    expect(hints()).toHaveLength(0);
  });
});

describe('collaborationCursor', () => {
  it.each([
    ['#cf5148', '#cf5148'],
    ['red;background:url(https://evil.example/x)', '#4a90d9'],
    ['url(https://evil.example/x)', '#4a90d9'],
    ['transparent', '#4a90d9'],
    [undefined, '#4a90d9']
  ])('draws a peer colour %j as %s', (color, drawn) => expect(caretColor(color)).toBe(drawn));

  it("keeps a peer's name as text and its colour out of the style text", () => {
    const caret = caretElement({ name: '<img src=x onerror=alert(1)>', color: 'red;background-image:url(x)' });
    expect(caret.className).toBe('collaboration-cursor__caret');
    const label = caret.querySelector('.collaboration-cursor__label')!;
    expect(label.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(label.querySelector('img')).toBeNull();
    expect(caret.getAttribute('style') ?? '').not.toContain('url');
    expect(label.getAttribute('style') ?? '').not.toContain('url');
    expect(caretElement({ name: { toString: () => 'objet' }, color: '#cf5148' }).textContent).toBe('');
  });
});

describe('collaborationCursor in an editor', () => {
  it("draws a peer's caret with a refused colour in the default one and its name as text", async () => {
    const { Awareness } = await import('y-protocols/awareness');
    const { collaborationCursor } = await import('./collaboration-cursor');
    const { absolutePositionToRelativePosition, ySyncPluginKey } = await import('@tiptap/y-tiptap');
    const shared = new Y.Doc();
    const awareness = new Awareness(shared);
    const element = document.createElement('div');
    document.body.append(element);
    const withCaret = new Editor({
      element,
      extensions: [
        ...richTextExtensions(),
        Collaboration.configure({ document: shared, field: RICH_TEXT_ROOT }),
        collaborationCursor({ awareness }, { name: 'Moi', color: '#4a90d9' })
      ]
    });
    editors.push(withCaret);
    withCaret.commands.insertContent('bonjour');
    expect(awareness.getLocalState()?.user).toEqual({ name: 'Moi', color: '#4a90d9' });
    const binding = ySyncPluginKey.getState(withCaret.state)!.binding;
    const at = absolutePositionToRelativePosition(2, shared.getXmlFragment(RICH_TEXT_ROOT), binding.mapping);
    const json = Y.relativePositionToJSON(at);
    awareness.states.set(999, { user: { name: '<img src=x onerror=alert(1)>', color: 'red;background:url(https://evil.example/x)' }, cursor: { anchor: json, head: json } });
    awareness.emit('change', [{ added: [999], updated: [], removed: [] }, 'remote']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const caret = element.querySelector('.collaboration-cursor__caret') as HTMLElement;
    expect(caret).not.toBeNull();
    expect(caret.style.borderColor).toBe('#4a90d9');
    expect(caret.querySelector('.collaboration-cursor__label')!.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(element.querySelector('img')).toBeNull();
    expect(element.innerHTML).not.toContain('evil.example');
    awareness.destroy();
  });
});

describe('the caret sent to the others', () => {
  const user = { name: 'Moi', color: '#4a90d9' };
  const caretAt = (n: number) => ({ anchor: { at: n }, head: { at: n } });
  const moved = (state: Record<string, unknown> | null, n: number) => ({ ...state, cursor: caretAt(n), lastSelection: { default: { ...caretAt(n), focused: true } } });
  function throttled() {
    vi.useFakeTimers();
    let clock = 1000;
    const real = new Awareness(new Y.Doc());
    real.setLocalState({ user });
    const sent: unknown[] = [];
    real.on('update', (_: unknown, origin: unknown) => origin === 'local' && sent.push(real.getLocalState()?.cursor ?? null));
    const caret = throttledCaretAwareness(real as unknown as CaretAwareness, () => clock);
    const move = (n: number) => caret.setLocalState(moved(caret.getLocalState(), n));
    const later = (ms: number) => {
      clock += ms;
      vi.advanceTimersByTime(ms);
    };
    return { real, caret, sent, move, later, wait: (ms: number) => (clock += ms) };
  }
  afterEach(() => vi.useRealTimers());

  it('goes at once after a quiet time, holds the moves within the interval, reads them back, and sends the last when the interval ends', () => {
    const { real, caret, sent, move, later } = throttled();
    move(1);
    expect(sent).toEqual([caretAt(1)]);
    later(10);
    move(2);
    move(3);
    expect(sent).toEqual([caretAt(1)]);
    expect(caret.getLocalState()?.cursor).toEqual(caretAt(3));
    expect(real.getLocalState()?.cursor).toEqual(caretAt(1));
    later(CARET_PUBLISH_INTERVAL_MS - 11);
    expect(sent).toEqual([caretAt(1)]);
    later(1);
    expect(sent).toEqual([caretAt(1), caretAt(3)]);
    // A move while the held one waits joins it, even once the interval has run out meanwhile.
    later(5);
    move(4);
    later(CARET_PUBLISH_INTERVAL_MS);
    expect(sent).toEqual([caretAt(1), caretAt(3), caretAt(4)]);
    later(CARET_PUBLISH_INTERVAL_MS);
    move(5);
    expect(sent).toEqual([caretAt(1), caretAt(3), caretAt(4), caretAt(5)]);
    expect(real.getLocalState()?.user).toEqual(user);
  });

  it('holds a move while one waits, whatever the clock says, and sends one', () => {
    const { sent, move, wait, later } = throttled();
    move(1);
    wait(1);
    move(2);
    wait(CARET_PUBLISH_INTERVAL_MS * 3);
    move(3);
    expect(sent).toEqual([caretAt(1)]);
    later(CARET_PUBLISH_INTERVAL_MS);
    expect(sent).toEqual([caretAt(1), caretAt(3)]);
  });

  it.each([
    ['the caret taken away', (caret: CaretAwareness) => caret.setLocalStateField('cursor', null), null],
    ['the user renamed', (caret: CaretAwareness) => caret.setLocalStateField('user', { name: 'Autre', color: '#4a90d9' }), caretAt(2)],
    ['another field', (caret: CaretAwareness) => caret.setLocalStateField('statut', 'absent'), caretAt(2)],
    ['no presence at all', (caret: CaretAwareness) => caret.setLocalState(null), null],
    ['a state without a caret', (caret: CaretAwareness) => caret.setLocalState({ user }), null]
  ] as const)('sends %s at once, with what the held move had, and nothing held after it', (_name, write, cursor) => {
    const { real, caret, sent, move, later } = throttled();
    move(1);
    later(1);
    move(2);
    write(caret);
    expect(sent).toEqual([caretAt(1), cursor]);
    expect(real.getLocalState()?.cursor ?? null).toEqual(cursor);
    later(CARET_PUBLISH_INTERVAL_MS * 2);
    expect(sent).toHaveLength(2);
  });

  it('writes no field while presence is off', () => {
    const { real, caret, sent, later } = throttled();
    caret.setLocalState(null);
    caret.setLocalStateField('user', user);
    later(CARET_PUBLISH_INTERVAL_MS);
    expect(real.getLocalState()).toBeNull();
    expect(sent).toEqual([null]);
  });

  it('passes what the others send through untouched', () => {
    const { real, caret } = throttled();
    const heard: number[] = [];
    const onChange = ({ updated }: { updated: number[] }) => heard.push(...updated);
    caret.on('change', onChange);
    real.states.set(7, { user: { name: 'Pair' } });
    real.emit('change', [{ added: [], updated: [7], removed: [] }, 'remote']);
    caret.off('change', onChange);
    real.emit('change', [{ added: [], updated: [7], removed: [] }, 'remote']);
    expect(heard).toEqual([7]);
    expect(caret.clientID).toBe(real.clientID);
    expect(caret.getStates().get(7)).toEqual({ user: { name: 'Pair' } });
    expect(caret.states).toBe(real.states);
  });

  it("tells a change listener of the others' changes alone, an update listener of every one, its own included", () => {
    const { real, caret } = throttled();
    const heard: string[] = [];
    const listeners = { change: () => heard.push('change'), update: () => heard.push('update') };
    for (const [name, listener] of Object.entries(listeners)) caret.on(name, listener);
    real.setLocalStateField('user', { name: 'Moi encore', color: '#4a90d9' });
    expect(heard).toEqual(['update']);
    real.emit('change', [{ added: [], updated: [real.clientID, 7], removed: [] }, 'remote']);
    real.emit('update', [{ added: [], updated: [real.clientID, 7], removed: [] }, 'remote']);
    expect(heard).toEqual(['update', 'change', 'update']);
    for (const [name, listener] of Object.entries(listeners)) caret.off(name, listener);
    real.emit('change', [{ added: [7], updated: [], removed: [] }, 'remote']);
    real.setLocalStateField('user', user);
    expect(heard).toHaveLength(3);
  });
});
