// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { getSchema, type JSONContent } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { writeOnDocumentChange } from './bound-collaboration';
import { legacyRichTextNodes, richTextMarks, richTextNodes } from '$lib/content/model';
import { openRichTextEditor, readFragment, richTextExtensions, richTextSchema, unbuildableElements } from './rich-text';
import { PropertyField } from '../nodes/property-field';

const text = (t: string, marks?: JSONContent['marks']): JSONContent => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t });
const para = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const cell = (type: string, attrs: Record<string, unknown>, t: string): JSONContent => ({ type, attrs, content: [para(text(t))] });

/** One document holding every node and mark of the stored layout, with attribute values of every type. */
const everything: JSONContent = {
  type: 'doc',
  content: [
    { type: 'heading', attrs: { level: 2, numbered: true }, content: [text('Titre')] },
    para(
      text('gras', [{ type: 'bold' }]),
      text('ital', [{ type: 'italic' }]),
      text('sous', [{ type: 'underline' }]),
      text('barré', [{ type: 'strike' }]),
      text('code', [{ type: 'code' }]),
      text('lien', [{ type: 'link', attrs: { href: 'https://ombrel.app/' } }]),
      text('rouge', [{ type: 'textColor', attrs: { color: '#cf5148' } }]),
      text('fond', [{ type: 'highlight', attrs: { color: '#383836' } }]),
      { type: 'hardBreak' },
      { type: 'mention', attrs: { username: 'ana', displayName: 'Ana' } },
      { type: 'reference', attrs: { objectId: 'obj-1' } },
      { type: 'typeReference', attrs: { objectTypeId: 'type-1' } },
      { type: 'workstreamReference', attrs: { workstreamId: 'ws-1' } },
      { type: 'image', attrs: { src: 'https://ombrel.app/a.png', assetId: 'as-1', width: 120 } },
      { type: 'objectRef', attrs: { dbName: 'Notes', objectSlug: 'n-1' } },
      { type: 'workstreamRef', attrs: { workstreamId: 'ws-2' } }
    ),
    { type: 'blockquote', content: [para(text('cité'))] },
    { type: 'codeBlock', attrs: { language: 'ts' }, content: [text('let a = 1')] },
    { type: 'horizontalRule' },
    { type: 'bulletItem', attrs: { level: 0 }, content: [text('puce')] },
    { type: 'numberedItem', attrs: { level: 3 }, content: [text('numéro')] },
    {
      type: 'taskList',
      content: [{ type: 'taskItem', attrs: { checked: true }, content: [para(text('fait')), { type: 'bulletItem', attrs: { level: 1 }, content: [text('sous')] }] }]
    },
    { type: 'callout', attrs: { type: 'warning', color: '#ebbb60', icon: 'reicon:star', iconColor: '#000', iconRemoved: false }, content: [para(text('attention'))] },
    {
      type: 'columnList',
      content: [
        { type: 'column', attrs: { width: 0.75 }, content: [para(text('gauche'))] },
        { type: 'column', attrs: { width: 0.25 }, content: [para(text('droite'))] }
      ]
    },
    {
      type: 'table',
      content: [
        {
          type: 'tableRow',
          content: [
            cell('tableHeader', { colspan: 2, colwidth: [120, 80], bold: false, backgroundColor: '#60a6eb' }, 'h'),
            cell('tableHeader', {}, 'h2')
          ]
        },
        {
          type: 'tableRow',
          content: [
            cell('tableCell', { italic: true, fontSize: 'large', textAlign: 'center', textColor: '#387dc9' }, 'a'),
            cell('tableCell', { strike: true, bold: true }, 'b'),
            cell('tableCell', {}, 'c')
          ]
        }
      ]
    },
    { type: 'collectionView', attrs: { objectTypeId: 'type-1', viewType: 'board', limit: '10' } },
    { type: 'objectCardView', attrs: { objectId: 'obj-2', displayMode: 'compact' } },
    { type: 'frame', attrs: { whiteboardId: 'wb-1', frameId: 'f-1', frameName: 'Cadre' } },
    { type: 'video', attrs: { assetId: 'as-2', width: 480 } },
    { type: 'embed', attrs: { src: 'https://ombrel.app/e', height: 300 } },
    { type: 'tableOfContents' },
    { type: 'databaseView', attrs: { dbName: 'Notes', viewType: 'list', groupBy: 'statut' } },
    { type: 'objectInlineView', attrs: { dbName: 'Notes', slug: 'n-2', viewName: 'v' } },
    { type: 'toc' },
    { type: 'toggle', attrs: { title: 'Plus', open: false }, content: [para(text('caché'))] },
    para()
  ]
};

function elementsByName(fragment: Y.XmlFragment): Map<string, Y.XmlElement[]> {
  const found = new Map<string, Y.XmlElement[]>();
  const walk = (parent: Y.XmlFragment | Y.XmlElement) => {
    for (const child of parent.toArray()) {
      if (!(child instanceof Y.XmlElement)) continue;
      found.set(child.nodeName, [...(found.get(child.nodeName) ?? []), child]);
      walk(child);
    }
  };
  walk(fragment);
  return found;
}

function markKeys(fragment: Y.XmlFragment): Set<string> {
  const keys = new Set<string>();
  const walk = (parent: Y.XmlFragment | Y.XmlElement) => {
    for (const child of parent.toArray()) {
      if (child instanceof Y.XmlText) for (const d of child.toDelta() as { attributes?: object }[]) Object.keys(d.attributes ?? {}).forEach((k) => keys.add(k));
      else if (child instanceof Y.XmlElement) walk(child);
    }
  };
  walk(fragment);
  return keys;
}

describe('the schema', () => {
  it('holds every node and mark of the stored layout with their defaults', () => {
    const schema = richTextSchema();
    // A node of view templates only, in their editor's schema.
    const templates = getSchema([...richTextExtensions(), PropertyField]);
    for (const [name, stored] of [...richTextNodes, ...legacyRichTextNodes]) {
      const type = name === 'propertyField' ? templates.nodes[name] : schema.nodes[name];
      expect(type, name).toBeDefined();
      for (const [attr, value] of Object.entries(stored.attrs)) expect([name, attr, type.spec.attrs?.[attr]?.default]).toEqual([name, attr, value]);
      expect([name, type.spec.atom ?? false]).toEqual([name, stored.atom ?? false]);
    }
    for (const name of richTextMarks.keys()) expect(schema.marks[name], name).toBeDefined();
  });
});

describe('editor ↔ document', () => {
  it('round-trips every node and mark with attribute types kept', () => {
    const docA = new Y.Doc();
    const a = openRichTextEditor({ element: document.createElement('div'), document: docA });
    expect(a.readOnly).toBe(false);
    a.editor.commands.setContent(everything);
    const fragment = docA.getXmlFragment('default');
    const elements = elementsByName(fragment);
    for (const name of [...richTextNodes.keys(), ...legacyRichTextNodes.keys()]) {
      if (name === 'propertyField') continue;
      expect(elements.has(name), name).toBe(true);
    }
    expect([...markKeys(fragment)].sort()).toEqual([...richTextMarks.keys()].sort());

    const bullet = elements.get('bulletItem')!.find((e) => (e.getAttributes() as Record<string, unknown>).level === 0);
    expect(bullet?.getAttributes()).toEqual({ level: 0 });
    const header = elements.get('tableHeader')!;
    expect(header[0].getAttribute('colwidth')).toEqual([120, 80]);
    expect(header[0].getAttribute('bold')).toBe(false);
    expect(header[1].getAttributes()).not.toHaveProperty('colwidth');
    expect(header[1].getAttributes()).not.toHaveProperty('backgroundColor');
    expect(elements.get('heading')![0].getAttributes()).toEqual({ level: 2, numbered: true });
    expect(elements.get('taskItem')![0].getAttribute('checked')).toBe(true);
    expect(elements.get('column')![0].getAttribute('width')).toBe(0.75);
    expect(elements.get('embed')![0].getAttributes()).toEqual({ src: 'https://ombrel.app/e', height: 300 });
    expect(elements.get('codeBlock')![0].getAttribute('language')).toBe('ts');
    expect(elements.get('toggle')![0].getAttribute('open')).toBe(false);

    // A second editor fed only the updates reads the same document back.
    const docB = new Y.Doc();
    Y.applyUpdate(docB, Y.encodeStateAsUpdate(docA));
    expect(unbuildableElements(docB.getXmlFragment('default'))).toEqual([]);
    const b = openRichTextEditor({ element: document.createElement('div'), document: docB });
    expect(b.editor.getJSON()).toEqual(a.editor.getJSON());
    expect(Y.encodeStateVector(docB)).toEqual(Y.encodeStateVector(docA));
    a.editor.destroy();
    b.editor.destroy();
  });

  it('stores a paragraph of bold text, a chip and plain text as text, element, text', () => {
    const doc = new Y.Doc();
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
    editor.commands.setContent({ type: 'doc', content: [para(text('un', [{ type: 'bold' }]), { type: 'reference', attrs: { objectId: 'o-1' } }, text('deux'))] });
    const p = doc.getXmlFragment('default').get(0) as Y.XmlElement;
    const [first, chip, second] = p.toArray();
    expect((first as Y.XmlText).toDelta()).toEqual([{ insert: 'un', attributes: { bold: {} } }]);
    expect((chip as Y.XmlElement).nodeName).toBe('reference');
    expect((chip as Y.XmlElement).getAttributes()).toEqual({ objectId: 'o-1' });
    expect((second as Y.XmlText).toDelta()).toEqual([{ insert: 'deux' }]);
    editor.destroy();
  });

  // The binding writes the editor's document into the shared one: a
  // selection move or a plugin's note writes nothing, an edit far down a
  // long page writes its text, and an edit made while the binding renders the
  // shared document reaches it with the next update.
  describe('writing to the shared document', () => {
    const paragraphs = (count: number) => ({ type: 'doc', content: Array.from({ length: count }, (_, i) => para(text(`paragraphe ${i + 1}`))) });
    const paragraphText = (doc: Y.Doc, index: number) => ((doc.getXmlFragment('default').get(index) as Y.XmlElement).get(0) as Y.XmlText).toString();
    const opened = () => {
      const doc = new Y.Doc();
      const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
      editor.commands.setContent(paragraphs(300));
      const writes: number[] = [];
      doc.on('afterTransaction', (tr: Y.Transaction) => {
        if (tr.origin === ySyncPluginKey) writes.push(tr.changed.size);
      });
      // The position at the end of the nth paragraph's text (0-based).
      const endOf = (index: number) => positionAfter(editor.state.doc, index) - 1;
      return { doc, editor, writes, endOf };
    };
    const positionAfter = (doc: PmNode, index: number) => {
      let end = 0;
      doc.forEach((block, offset, i) => {
        if (i === index) end = offset + block.nodeSize;
      });
      return end;
    };

    it('writes nothing for a selection move or a note', () => {
      const { editor, writes, endOf } = opened();
      editor.commands.setTextSelection(endOf(250));
      editor.commands.setTextSelection(endOf(10));
      editor.view.dispatch(editor.state.tr.setMeta('note', true));
      expect(writes).toEqual([]);
      editor.destroy();
    });

    it('writes an edit far from the start', () => {
      const { doc, editor, writes, endOf } = opened();
      editor.commands.setTextSelection(endOf(250));
      editor.commands.insertContent(' encore');
      expect(paragraphText(doc, 250)).toBe('paragraphe 251 encore');
      expect(writes.length).toBeGreaterThan(0);
      editor.commands.setTextSelection(endOf(10));
      editor.commands.insertContent(' aussi');
      expect(paragraphText(doc, 10)).toBe('paragraphe 11 aussi');
      expect(doc.getXmlFragment('default').length).toBe(300);
      editor.destroy();
    });

    // Typing in one block writes that block alone: listing the shared
    // document's blocks to match them all, as the whole walk does, is what a
    // keystroke paid for in a long page. What is written is the same: the
    // shared document read back equals the editor's, through edits in one
    // block, in several, a split, a mark, and a peer's change in between.
    it('writes an edit inside one block without listing the shared document, and the same text as the whole walk', () => {
      const { doc, editor, endOf } = opened();
      const root = doc.getXmlFragment('default');
      const listed: number[] = [];
      const toArray = root.toArray.bind(root);
      root.toArray = () => {
        listed.push(1);
        return toArray();
      };
      const same = () => expect(readFragment(root).doc.toJSON()).toEqual(editor.state.doc.toJSON());
      editor.commands.setTextSelection(endOf(10));
      for (const key of ' encore') editor.view.dispatch(editor.state.tr.insertText(key));
      expect(listed).toEqual([]);
      expect(paragraphText(doc, 10)).toBe('paragraphe 11 encore');
      editor.commands.setTextSelection({ from: endOf(20) - 3, to: endOf(20) });
      editor.commands.toggleBold();
      expect(listed).toEqual([]);
      same();
      // Two blocks at once, then a split, then a peer's change: the whole walk, then one block again.
      editor.view.dispatch(editor.state.tr.insertText('a', endOf(30)).insertText('b', endOf(40)));
      editor.commands.setTextSelection(endOf(50) - 2);
      editor.commands.splitBlock();
      same();
      const peer = new Y.Doc();
      Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
      ((peer.getXmlFragment('default').get(60) as Y.XmlElement).get(0) as Y.XmlText).insert(0, 'pair ');
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer, Y.encodeStateVector(doc)));
      expect(editor.state.doc.child(60).textContent).toBe('pair paragraphe 60');
      listed.length = 0;
      editor.view.dispatch(editor.state.tr.insertText(' fin', endOf(60)));
      editor.view.dispatch(editor.state.tr.insertText(' et', endOf(60)));
      expect(editor.state.doc.child(60).textContent).toBe('pair paragraphe 60 fin et');
      expect(listed.length).toBeLessThanOrEqual(1);
      same();
      expect(root.length).toBe(301);
      editor.destroy();
    });

    it('leaves every plugin but the binding\'s as it is', () => {
      const view = () => ({});
      const other = new Plugin({ key: new PluginKey('autre'), view });
      expect(writeOnDocumentChange(other)).toBe(other);
      expect(other.spec.view).toBe(view);
    });

    it('writes an edit made during the rendering of the shared document with the next update', () => {
      const { doc, editor, endOf } = opened();
      const binding = (ySyncPluginKey.getState(editor.state) as { binding: { mux: (run: () => void) => void } }).binding;
      binding.mux(() => editor.view.dispatch(editor.state.tr.insertText(' tard', endOf(200))));
      expect(paragraphText(doc, 200)).toBe('paragraphe 201');
      editor.commands.setTextSelection(endOf(5));
      expect(paragraphText(doc, 200)).toBe('paragraphe 201 tard');
      editor.destroy();
    });

    // A peer's block that arrives while the binding renders is not drawn:
    // the block there is no longer the one the editor's block was written
    // to, and the edit goes through the whole walk, which writes it over.
    it('writes an edit into a block a peer replaced during the rendering of the shared document', () => {
      const { doc, editor, endOf } = opened();
      const binding = (ySyncPluginKey.getState(editor.state) as { binding: { mux: (run: () => void) => void } }).binding;
      const peer = new Y.Doc();
      Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
      const replaced = new Y.XmlElement('paragraph');
      replaced.insert(0, [new Y.XmlText('du pair')]);
      const root = peer.getXmlFragment('default');
      peer.transact(() => {
        root.delete(70, 1);
        root.insert(70, [replaced]);
      });
      binding.mux(() => Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer, Y.encodeStateVector(doc))));
      expect(editor.state.doc.child(70).textContent).toBe('paragraphe 71');
      editor.view.dispatch(editor.state.tr.insertText(' ici', endOf(70)));
      expect(paragraphText(doc, 70)).toBe('paragraphe 71 ici');
      expect(readFragment(doc.getXmlFragment('default')).doc.toJSON()).toEqual(editor.state.doc.toJSON());
      editor.destroy();
    });
  });
});

/** A document as a newer version might write it: a known paragraph and an element this schema does not know. */
function newerDocument(): Y.Doc {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const p = new Y.XmlElement('paragraph');
  const t = new Y.XmlText();
  t.insert(0, 'gardé');
  p.insert(0, [t]);
  const unknown = new Y.XmlElement('kanbanBoard');
  unknown.setAttribute('columns', '3');
  const bad = new Y.XmlElement('columnList'); // content rule "column+" broken by a paragraph
  bad.insert(0, [new Y.XmlElement('paragraph')]);
  fragment.insert(0, [p, unknown, bad]);
  return doc;
}

describe('elements the schema cannot build', () => {
  it.each([
    ['an empty document', () => new Y.Doc(), []],
    ['an unknown element and a broken content rule', newerDocument, [
      { path: [1], name: 'kanbanBoard' },
      { path: [2], name: 'columnList' }
    ]]
  ] as const)('%s', (_label, make, expected) => {
    const problems = unbuildableElements(make().getXmlFragment('default'));
    expect(problems.map(({ path, name }) => ({ path, name }))).toEqual(expected);
  });

  it('opens such a document read-only and unbound, so no peer loses the element', () => {
    const doc = newerDocument();
    const before = Y.encodeStateAsUpdate(doc);
    const host = openRichTextEditor({ element: document.createElement('div'), document: doc });
    expect(host.readOnly).toBe(true);
    expect(host.editor.isEditable).toBe(false);
    expect(host.editor.getText()).toContain('gardé');
    host.editor.commands.insertContent('x');
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
    expect(doc.getXmlFragment('default').length).toBe(3);
    host.editor.destroy();
  });

  it('reading never writes to the fragment', () => {
    const doc = newerDocument();
    const before = Y.encodeStateAsUpdate(doc);
    readFragment(doc.getXmlFragment('default'));
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });
});

describe('free texts in the drawn document', () => {
  function html(content: JSONContent[]): string {
    const doc = new Y.Doc();
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
    editor.commands.setContent({ type: 'doc', content });
    const out = editor.getHTML();
    editor.destroy();
    return out;
  }

  it('draws a refused link address as an anchor without an address, the stored attribute untouched', () => {
    const doc = new Y.Doc();
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
    editor.commands.setContent({ type: 'doc', content: [para(text('clic', [{ type: 'link', attrs: { href: 'javascript:alert(1)' } }]))] });
    const anchor = editor.view.dom.querySelector('a')!;
    expect(anchor.hasAttribute('href')).toBe(false);
    const p = doc.getXmlFragment('default').get(0) as Y.XmlElement;
    expect(((p.get(0) as Y.XmlText).toDelta()[0].attributes.link as { href: string }).href).toBe('javascript:alert(1)');
    editor.destroy();
  });

  it.each([
    ['text colour', para(text('x', [{ type: 'textColor', attrs: { color: 'red;background:url(x)' } }]))],
    ['highlight', para(text('x', [{ type: 'highlight', attrs: { color: 'url(https://evil/x)' } }]))],
    ['cell background', { type: 'table', content: [{ type: 'tableRow', content: [cell('tableCell', { backgroundColor: 'red;position:fixed' }, 'c')] }] }],
    ['callout colour', { type: 'callout', attrs: { color: 'x;background:url(y)' }, content: [para(text('c'))] }]
  ])('a %s that is not a colour writes no style', (_label, block) => {
    const out = html([block as JSONContent]);
    expect(out).not.toContain('url(');
    expect(out).not.toContain('position:fixed');
    expect(out).not.toMatch(/style="[^"]*;background/);
  });

  it.each([
    [{ level: 'x;color:red' }, 'data-level="0"', /--list-level: ?0;?"/],
    [{ level: 7 }, 'data-level="4"', /--list-level: ?4;?"/],
    [{ level: '2' }, 'data-level="2"', /--list-level: ?2;?"/]
  ])('a bullet level %o is drawn as a clamped integer', (attrs, data, style) => {
    const out = html([{ type: 'bulletItem', attrs, content: [text('x')] }]);
    expect(out).toContain(data);
    expect(out).toMatch(style);
    expect(out).not.toContain('color:red');
  });

  it.each([
    [{ width: 'x;color:red' }, false],
    [{ width: -1 }, false],
    [{ width: 0.5 }, true]
  ])('a column width %o writes a style only as a positive number', (attrs, styled) => {
    const out = html([{ type: 'columnList', content: [{ type: 'column', attrs, content: [para(text('a'))] }, { type: 'column', content: [para(text('b'))] }] }]);
    expect(out.includes('flex-grow: 50')).toBe(styled);
    expect(out).not.toContain('color:red');
  });
});
