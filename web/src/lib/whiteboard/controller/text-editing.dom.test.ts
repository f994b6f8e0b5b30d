import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { blocksFromFragment, plainTextOfElementText, type RichTextBlock } from '$lib/editor/blocks/model';
import { boardElements, elementTextFragment, insertElement, setElementText, whiteboardMigrationOrigin } from '../model/document';
import { inputOf } from './input';
import { installBoardEnvironment, peerInRoom, type TestBoard } from './testing/board';
import { NODE_NAMES } from '../render/element-base';
import { boardsPerTest } from './testing/each-test';
import { keyDown, PointerDriver } from './testing/pointer';
import { TASK_BOX_STYLE } from '../render/rich-text';

const board = boardsPerTest();

function withLayer(options: Parameters<typeof board>[0] = {}): TestBoard & { layer: HTMLDivElement } {
  const layer = document.createElement('div');
  document.body.append(layer);
  return { ...board({ editorLayerEl: layer, ...options }), layer };
}

const textOf = (made: TestBoard, id: string): string => plainTextOfElementText(boardElements(made.doc).get(id)!);
const overlayOf = (made: TestBoard) => made.controller.textEditing.richEditor!.overlay;
const para = (text: string): RichTextBlock => ({ kind: 'paragraph', runs: [{ text }] });

describe('text editing on the board', () => {
  it('a new text left empty leaves no element and no undo step; a typed one is one undo step', () => {
    const made = withLayer();
    const id = made.controller.openNewText({ x: 100, y: 100 })!;
    expect(made.controller.editingTextId).toBe(id);
    expect(boardElements(made.doc).get(id)?.get('width')).toBe(220);
    made.controller.closeRichEditor();
    expect(boardElements(made.doc).size).toBe(0);
    expect(made.controller.history.canUndo()).toBe(false);

    const typed = made.controller.openNewText({ x: 100, y: 100 })!;
    overlayOf(made).editor.commands.insertContent('Bonjour');
    made.controller.closeRichEditor();
    expect(textOf(made, typed)).toBe('Bonjour');
    made.controller.undo();
    expect(boardElements(made.doc).has(typed)).toBe(false);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  // A shape draws its text in its middle, a note and a text from the top: the editor stands where the text is drawn.
  it.each([
    ['a shape', true, { type: 'shape', shape: 'rect', width: 200, height: 120 }],
    ['a note', false, { type: 'note', width: 180, height: 140 }],
    ['a text', false, { type: 'text', width: 220 }]
  ])('on %s, the editor centres its lines upright: %s', (_label, centred, element) => {
    const made = withLayer();
    insertElement(made.doc, { id: 'e', x: 0, y: 0, text: 'Bonjour', ...element }, 'seed');
    made.controller.openRichEditor('e');
    expect(overlayOf(made).element.classList.contains('wb-rich-edit-centered')).toBe(centred);
  });

  it('a board closed while a note is edited keeps what was typed and leaves no editor behind', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: '' }, 'seed');
    made.controller.openRichEditor('n');
    overlayOf(made).editor.commands.insertContent('Bonjour');
    made.controller.destroy();
    expect(textOf(made, 'n')).toBe('Bonjour');
    expect(made.layer.children).toHaveLength(0);
  });

  it('an emptied text is deleted on closing and one undo brings it back with its text', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 't', type: 'text', x: 0, y: 0, width: 200, text: 'Reste' }, 'seed');
    expect(made.controller.openRichEditor('t')).toBe(true);
    overlayOf(made).editor.commands.clearContent(true);
    made.controller.closeRichEditor();
    expect(boardElements(made.doc).has('t')).toBe(false);
    made.controller.undo();
    expect(textOf(made, 't')).toBe('Reste');
  });

  it('an emptied note stays: only free texts go away empty', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'x' }, 'seed');
    made.controller.openRichEditor('n');
    overlayOf(made).editor.commands.clearContent(true);
    made.controller.closeRichEditor();
    expect(boardElements(made.doc).has('n')).toBe(true);
  });

  it('a note made with the note tool has the keys as soon as its editor shows, the second one after the first closed as well', () => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    const pointer = new PointerDriver(made.controller, inputOf(made.controller)!);
    for (const at of [{ x: 100, y: 100 }, { x: 500, y: 100 }]) {
      made.controller.setTool('note');
      pointer.down(null, at);
      pointer.up(null, at);
      frames.flush();
      const editable = made.layer.querySelector('[contenteditable="true"]');
      expect(editable).not.toBeNull();
      expect(document.activeElement).toBe(editable);
      overlayOf(made).editor.commands.insertContent('Budget');
      made.controller.closeRichEditor();
      frames.flushAll();
    }
    expect([...boardElements(made.doc).keys()].map((id) => textOf(made, id))).toEqual(['Budget', 'Budget']);
  });

  it('a key typed before the frame that opens a new editor opens it at once, focused, and runs no board shortcut', () => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    const c = made.controller;
    const pointer = new PointerDriver(c, inputOf(c)!);
    const click = (tool: string, at: { x: number; y: number }) => () => {
      c.setTool(tool);
      pointer.down(null, at);
      pointer.up(null, at);
    };
    const cases: [string, () => void, string][] = [
      ['the note tool', click('note', { x: 100, y: 100 }), '.wb-rich-edit'],
      ['the text tool', click('text', { x: 400, y: 100 }), '.wb-rich-edit'],
      ['a new table', () => c.createTable({ x: 400, y: 400 }), '.wb-table-edit'],
      ['a table cell opened', () => c.openTableEditor(c.createTable({ x: 400, y: 400 }), { x: 0, y: 0 }), '.wb-table-edit'],
      [
        'Tab beside a selected note',
        () => {
          insertElement(made.doc, { id: 'beside', type: 'note', x: 700, y: 100, width: 180, height: 140, text: '' }, 'seed');
          c.setSelection(['beside']);
          keyDown('Tab');
        },
        '.wb-rich-edit'
      ],
      [
        'a child in a mind map',
        () => {
          const root = c.createMindmapRoot({ x: 700, y: 500 });
          frames.flushAll();
          c.closeRichEditor();
          c.addMindmapNode(root, 'child');
        },
        '.wb-rich-edit'
      ]
    ];
    const focusedIn = (selector: string) => document.activeElement?.closest(selector) != null;
    for (const [gesture, make, editor] of cases) {
      make();
      // Shift alone types nothing: the editor still waits for its frame.
      keyDown('Shift', { shiftKey: true });
      expect(focusedIn(editor), gesture).toBe(false);
      // On the board "o" takes the ellipse tool.
      keyDown('o');
      expect(focusedIn(editor), gesture).toBe(true);
      expect(c.tool, gesture).toBe('select');
      const active = document.activeElement;
      frames.flush();
      expect(document.activeElement, `${gesture}: the frame leaves the editor as it is`).toBe(active);
      c.closeRichEditor();
      c.closeTableEditor();
      frames.flushAll();
    }
    // A chord types nothing; a character of AltGr or a dead key begins one. The AltGr state is the
    // browser's own (the test page reads it from Alt).
    const press = (init: KeyboardEventInit, altGraph = false) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      Object.defineProperty(event, 'getModifierState', { value: (key: string) => key === 'AltGraph' && altGraph });
      window.dispatchEvent(event);
    };
    const keys: [string, () => void, boolean][] = [
      ['Ctrl+O', () => press({ key: 'o', code: 'KeyO', ctrlKey: true }), false],
      ['Alt+A', () => press({ key: 'a', code: 'KeyA', altKey: true }), false],
      ['AltGr+à', () => press({ key: '@', code: 'Digit0', ctrlKey: true, altKey: true }, true), true],
      ['a dead key', () => press({ key: 'Dead', code: 'BracketLeft' }), true]
    ];
    for (const [what, type, opens] of keys) {
      click('note', { x: 100, y: 700 })();
      type();
      expect(focusedIn('.wb-rich-edit'), what).toBe(opens);
      frames.flush();
      expect(focusedIn('.wb-rich-edit'), `${what}, then the frame`).toBe(true);
      c.closeRichEditor();
      frames.flushAll();
    }
    // Once the editor opened, on its frame or at a key, and closed, the next keys are the board's again.
    for (const early of [false, true]) {
      click('note', { x: 400, y: 400 })();
      if (early) keyDown('B', { shiftKey: true, code: 'KeyB' });
      else frames.flush();
      c.closeRichEditor();
      frames.flushAll();
      keyDown('o');
      expect(focusedIn('.wb-rich-edit'), `opened ${early ? 'at a key' : 'on its frame'}`).toBe(false);
      expect(c.tool).toBe('ellipse');
      c.setTool('select');
    }
  });

  it('a legacy text kept as a string gets its fragment outside undo', () => {
    const made = withLayer();
    const doc = made.doc;
    doc.transact(() => {
      const map = new Y.Map<unknown>();
      map.set('type', 'note');
      map.set('x', 0);
      map.set('y', 0);
      map.set('width', 180);
      map.set('height', 140);
      map.set('text', 'ancien texte');
      boardElements(doc).set('old', map);
    }, 'seed');
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    expect(made.controller.openRichEditor('old')).toBe(true);
    expect(origins[0]).toBe(whiteboardMigrationOrigin);
    expect(textOf(made, 'old')).toBe('ancien texte');
    made.controller.closeRichEditor();
    expect(made.controller.history.canUndo()).toBe(false);
  });

  // The editor shows the text: the node's own would show through it twice.
  it.each([
    ['a peer recolours it', (made: TestBoard, peer: Y.Doc) => peer.transact(() => boardElements(peer).get('n')!.set('color', '#ffd6d6'))],
    ['the theme changes', (made: TestBoard) => made.controller.refreshTheme()]
  ])('a note edited here is built again with its text left to the editor when %s', (_label, change) => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'avant' }, 'seed');
    const peer = peerInRoom(made.doc);
    made.controller.openRichEditor('n');
    const before = made.controller.nodes.get('n')!;
    change(made, peer);
    const node = made.controller.nodes.get('n')!;
    expect([node === before, node.findOne(`.${NODE_NAMES.elementText}`)?.opacity()]).toEqual([false, 0]);
  });

  it('a fragment replaced from elsewhere while editing gets the typed text back, and the editor closes', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'avant' }, 'seed');
    made.controller.openRichEditor('n');
    overlayOf(made).editor.commands.insertContent(' et tapé');
    const typed = textOf(made, 'n');
    // A peer's write puts a new fragment under "text".
    made.doc.transact(() => {
      const map = boardElements(made.doc).get('n')!;
      map.set('text', new Y.XmlFragment());
    }, 'peer');
    expect(made.controller.editingTextId).toBeNull();
    expect(textOf(made, 'n')).toBe(typed);
  });

  it('strike on a mixed selection strikes all, a second time removes it from all, each one undo step', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80, rich: [{ kind: 'paragraph', runs: [{ text: 'barré', marks: { strike: true } }] }] }, 'seed');
    insertElement(made.doc, { id: 'b', type: 'shape', x: 200, y: 0, width: 100, height: 80, text: 'libre' }, 'seed');
    insertElement(made.doc, { id: 'c', type: 'note', x: 400, y: 0, width: 100, height: 80, text: ' ' }, 'seed');
    made.controller.setSelection(['a', 'b', 'c']);
    const struck = () =>
      ['a', 'b'].map((id) => blocksFromFragment(elementTextFragment(boardElements(made.doc).get(id)!)!)[0].runs.every((run) => 'text' in run && run.marks?.strike === true));
    expect(made.controller.toggleStrikeOnSelection()).toBe(true);
    expect(struck()).toEqual([true, true]);
    made.controller.toggleStrikeOnSelection();
    expect(struck()).toEqual([false, false]);
    made.controller.undo();
    expect(struck()).toEqual([true, true]);
    // A blank text has nothing to strike.
    made.controller.setSelection(['c']);
    expect(made.controller.toggleStrikeOnSelection()).toBe(false);
  });

  it.each([
    [false, 'Tâche cochée', true],
    [true, 'Tâche décochée', false]
  ])('a task box that was checked=%s announces "%s"', (checked, announced, after) => {
    const onAnnounce = vi.fn();
    const made = withLayer({ onAnnounce });
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, rich: [para('titre'), { kind: 'task', checked, runs: [{ text: 'faire' }] }] }, 'seed');
    expect(made.controller.toggleTask('n', 0)).toBe(false);
    expect(made.controller.toggleTask('n', 1)).toBe(true);
    expect(onAnnounce).toHaveBeenCalledWith(announced);
    const task = blocksFromFragment(elementTextFragment(boardElements(made.doc).get('n')!)!)[1];
    expect(task.kind === 'task' && task.checked === true).toBe(after);
  });

  it('a refused link address is told to the user and nothing is set; a web address is normalised', () => {
    const onNotify = vi.fn();
    const made = withLayer({ onNotify });
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'lien' }, 'seed');
    made.controller.openRichEditor('n');
    overlayOf(made).editor.commands.selectAll();
    expect(made.controller.setRichEditorLink('javascript:alert(1)')).toBe(false);
    expect(onNotify).toHaveBeenCalledWith('Lien non pris en charge', 'error');
    expect(made.controller.setRichEditorLink('https://exemple.fr')).toBe(true);
    expect(made.controller.richEditorState()).toMatchObject({ id: 'n', link: 'https://exemple.fr/' });
  });

  it('the overlay sits over the element with its text box and hides the drawn text; the read-only board opens nothing', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 40, y: 30, width: 180, height: 140, text: 'n', rotation: 30 }, 'seed');
    made.controller.openRichEditor('n');
    const element = overlayOf(made).element;
    expect(made.layer.contains(element)).toBe(true);
    expect([element.style.left, element.style.top, element.style.transform]).toEqual(['40px', '30px', 'rotate(30deg) translate(10px, 8px)']);
    expect(made.controller.nodes.get('n')!.findOne('.wb-element-text')!.opacity()).toBe(0);
    made.controller.closeEditors();
    expect(made.layer.children.length).toBe(0);

    const viewer = withLayer({ readonly: true, doc: made.doc });
    expect(viewer.controller.openRichEditor('n')).toBe(false);
    expect(viewer.controller.openNewText({ x: 0, y: 0 })).toBeNull();
  });

  it("Tab in a mind-map node's editor adds a child; in a plain shape's it is no chaining key", async () => {
    const made = withLayer();
    const c = made.controller;
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 120, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'm', type: 'shape', shape: 'rect', x: 300, y: 0, width: 120, height: 80, mindmapRoot: 'm' }, 'seed');
    const tab = () => new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab', cancelable: true });
    c.openRichEditor('s');
    expect(c.textEditing.richEditorKeyDown('s', tab())).toBe(false);
    c.closeRichEditor();
    c.openRichEditor('m');
    expect(c.textEditing.richEditorKeyDown('m', tab())).toBe(true);
    await Promise.resolve();
    expect([...boardElements(made.doc).values()].filter((element) => element.get('mindmapParent') === 'm')).toHaveLength(1);
  });

  it('setElementText keeps working on an element edited elsewhere', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'a' }, 'seed');
    made.controller.openRichEditor('n');
    setElementText(boardElements(made.doc).get('n')!, [para('b')], 'peer');
    expect(overlayOf(made).editor.getText()).toBe('b');
  });

  it('an empty shape shows "Ajouter du texte" when alone selected under the pointer, a mind-map node always, never while edited or read-only', () => {
    const made = withLayer();
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 120, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'm', type: 'shape', shape: 'rect', x: 300, y: 0, width: 120, height: 80, mindmapRoot: 'm' }, 'seed');
    insertElement(made.doc, { id: 'w', type: 'shape', shape: 'rect', x: 600, y: 0, width: 120, height: 80, text: 'écrit' }, 'seed');
    const shown = (id: string) => made.controller.nodes.get(id)!.findOne('.wb-shape-placeholder')?.visible() === true;
    made.controller.shapePlaceholders.refreshShapePlaceholders();
    expect([shown('s'), shown('m'), shown('w')]).toEqual([false, true, false]);
    made.controller.setSelection(['s']);
    made.controller.selection.setHover('s');
    expect(shown('s')).toBe(true);
    made.controller.openRichEditor('s');
    expect(shown('s')).toBe(false);
    made.controller.closeRichEditor();
    made.controller.selection.setHover('s');
    expect(shown('s')).toBe(true);
    made.controller.selection.setHover(null);
    expect(shown('s')).toBe(false);

    const viewer = withLayer({ readonly: true, doc: made.doc });
    viewer.controller.shapePlaceholders.refreshShapePlaceholders();
    expect(viewer.controller.nodes.get('m')!.findOne('.wb-shape-placeholder')?.visible() === true).toBe(false);
  });
});

describe('task boxes in the text editor', () => {
  /** The declarations of the stylesheet rule whose selector list holds `selector`, by property. */
  function declarations(css: string, selector: string): Record<string, string> {
    const plain = css.replace(/\/\*[\s\S]*?\*\//g, '');
    for (const match of plain.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      if (!match[1].split(',').some((s) => s.trim() === selector)) continue;
      const out: Record<string, string> = {};
      for (const line of match[2].split(';')) {
        const at = line.indexOf(':');
        if (at > 0) out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
      }
      return out;
    }
    return {};
  }
  /** The first colour of a value, its variables read from the overlay's own style, then the page's. */
  function colourOf(value: string | undefined, scope: CSSStyleDeclaration, page: Record<string, string>): string | undefined {
    let text = value ?? '';
    for (let i = 0; i < 5 && text.includes('var('); i++) {
      text = text.replace(/var\((--[\w-]+)(?:,\s*([^()]*(?:\([^()]*\))?[^()]*))?\)/, (_all, name: string, fallback?: string) => scope.getPropertyValue(name).trim() || page[name] || fallback?.trim() || '');
    }
    return text.split(/\s+/)[0] || undefined;
  }

  it('look as the canvas draws them: an open box white, a ticked one in the accent colour', () => {
    const css = readFileSync('src/lib/styles/rich-text.css', 'utf8');
    const made = withLayer();
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, rich: [{ kind: 'task', checked: true, runs: [{ text: 'faite' }] }] }, 'seed');
    made.controller.openRichEditor('n');
    const scope = overlayOf(made).element.style;
    const page = { '--accent': '#123abc' };
    const box = ".wb-rich-edit ul[data-type='taskList'] input[type='checkbox']";
    expect(colourOf(declarations(css, box).background, scope, page)).toBe(TASK_BOX_STYLE.fill);
    const ticked = declarations(css, `${box}:checked`);
    expect(colourOf(ticked.background, scope, page)).toBe('#123abc');
    expect(colourOf(ticked['border-color'], scope, page)).toBe('#123abc');
    expect(colourOf(ticked.background, scope, {})).toBe(TASK_BOX_STYLE.fallbackAccent);
  });
});
