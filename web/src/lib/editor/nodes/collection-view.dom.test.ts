import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { settle } from '../../ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { collectionViewNode, isDocumentUndoKey, readCollectionViewElement, stopsCollectionViewEvent } from './collection-view.svelte';
import CollectionViewProbe, { probe } from './testing/CollectionViewProbe.svelte';

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

const withView = () => richTextExtensions().map((extension) => (extension.name === 'collectionView' ? collectionViewNode(CollectionViewProbe) : extension));

describe('collection view HTML form', () => {
  it('writes only the non-empty attributes and reads the layout as a table when missing', () => {
    const editor = new Editor({
      extensions: richTextExtensions(),
      content: { type: 'doc', content: [{ type: 'collectionView', attrs: { objectTypeId: 'book' } }] }
    });
    editors.push(editor);
    const html = editor.getHTML();
    expect(html).toContain('data-collectionview="book"');
    expect(html).toContain('class="dbview-block"');
    expect(html).toMatch(/<span style="display: ?none;?" aria-hidden="true">book<\/span>/);
    expect(html).not.toContain('data-source');
    expect(html).not.toContain('data-filters');

    const reread = new Editor({ extensions: richTextExtensions(), content: '<div data-collectionview="book"></div>' });
    editors.push(reread);
    expect(reread.getJSON().content?.[0]).toMatchObject({ type: 'collectionView', attrs: { objectTypeId: 'book', viewType: 'table', source: '' } });
    const element = document.createElement('div');
    element.setAttribute('data-collectionview', '');
    element.setAttribute('data-limit', '5');
    expect(readCollectionViewElement(element)).toMatchObject({ objectTypeId: '', viewType: 'table', limit: '5', sort: '' });
  });

  it('names an untyped view "view" in its hidden label', () => {
    const editor = new Editor({ extensions: richTextExtensions(), content: { type: 'doc', content: [{ type: 'collectionView', attrs: { source: 'manual' } }] } });
    editors.push(editor);
    expect(editor.getHTML()).toContain('aria-hidden="true">view</span>');
    expect(editor.getHTML()).toContain('data-source="manual"');
  });
});

describe('collection view node view', () => {
  it('makes each settings change one undo step of its own, without remounting', async () => {
    const shared = new Y.Doc();
    const element = document.createElement('div');
    document.body.append(element);
    const view = new Editor({
      element,
      extensions: [...withView(), (await import('@tiptap/extension-collaboration')).Collaboration.configure({ document: shared, field: 'default' })]
    });
    editors.push(view);
    view.commands.setContent({ type: 'doc', content: [{ type: 'paragraph' }, { type: 'collectionView', attrs: { objectTypeId: 'book', sort: '' } }] });
    await settle();
    const mountsBefore = probe.mounts;
    element.querySelector<HTMLButtonElement>('.sort')!.click();
    await settle();
    expect(element.querySelector('.probe')!.getAttribute('data-sort')).toBe('{"by":"name","direction":"descending"}');
    expect(element.querySelector('.dbview-block')!.getAttribute('data-sort')).toBe('{"by":"name","direction":"descending"}');
    view.commands.undo();
    await settle();
    expect(element.querySelector('.probe')!.getAttribute('data-sort')).toBe('');
    expect(element.querySelector('.dbview-block')!.hasAttribute('data-sort')).toBe(false);
    // The node itself (inserted before) is still there: only the settings change was undone.
    expect(element.querySelector('.probe')).not.toBeNull();
    expect(probe.mounts).toBe(mountsBefore);
  });

  it("follows a peer's filters without remounting", async () => {
    const one = new Y.Doc();
    const two = new Y.Doc();
    one.on('update', (update: Uint8Array) => Y.applyUpdate(two, update, 'peer'));
    two.on('update', (update: Uint8Array, origin: unknown) => origin !== 'peer' && Y.applyUpdate(one, update, 'peer'));
    const { Collaboration } = await import('@tiptap/extension-collaboration');
    const open = (doc: Y.Doc) => {
      const element = document.createElement('div');
      document.body.append(element);
      const editor = new Editor({ element, extensions: [...withView(), Collaboration.configure({ document: doc, field: 'default' })] });
      editors.push(editor);
      return { editor, element };
    };
    const mine = open(one);
    mine.editor.commands.setContent({ type: 'doc', content: [{ type: 'collectionView', attrs: { objectTypeId: 'book' } }] });
    const theirs = open(two);
    await settle();
    const mountsBefore = probe.mounts;
    let at = -1;
    theirs.editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'collectionView') at = pos;
    });
    expect(at).toBeGreaterThanOrEqual(0);
    const filters = '{"objectTypeIds":["book"],"tagIds":["t1"]}';
    theirs.editor.view.dispatch(theirs.editor.state.tr.setNodeAttribute(at, 'filters', filters));
    await settle();
    expect(mine.element.querySelector('.probe')!.getAttribute('data-filters')).toBe(filters);
    expect(probe.mounts).toBe(mountsBefore);
  });
});

describe('events of a collection view', () => {
  const key = (target: HTMLElement, init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, ...init });
    Object.defineProperty(event, 'target', { value: target });
    return event;
  };
  it('passes undo and redo to the document except inside fields', () => {
    // As in an editor: the view's frame is not editable, the editor's root around it is.
    const root = document.createElement('div');
    root.contentEditable = 'true';
    const frame = document.createElement('div');
    frame.contentEditable = 'false';
    const button = document.createElement('button');
    const search = document.createElement('input');
    frame.append(button, search);
    root.append(frame);
    document.body.append(root);
    const cases: [HTMLElement, KeyboardEventInit, boolean][] = [
      [button, { key: 'z', ctrlKey: true }, true],
      [button, { key: 'Z', ctrlKey: true, shiftKey: true }, true],
      [button, { key: 'y', metaKey: true }, true],
      [button, { key: 'y', ctrlKey: true, shiftKey: true }, false],
      [button, { key: 'z', ctrlKey: true, altKey: true }, false],
      [button, { key: 'z' }, false],
      [search, { key: 'z', ctrlKey: true }, false]
    ];
    for (const [target, init, passes] of cases) {
      const event = key(target, init);
      expect(isDocumentUndoKey(event)).toBe(passes);
      expect(stopsCollectionViewEvent(event, frame)).toBe(!passes);
    }
    const onFrame = new MouseEvent('mousedown');
    Object.defineProperty(onFrame, 'target', { value: frame });
    expect(stopsCollectionViewEvent(onFrame, frame)).toBe(false);
  });
});

