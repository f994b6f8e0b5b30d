import { afterEach, describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement } from '../model/document';
import { buildClipboardPayload, clipboardHtml, lastCopy, rememberCopy } from '../clipboard/format';
import { BoardClipboard, mediaFailureNotice, pastedCountNotice, type ClipboardService } from './clipboard';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';
import { createImageResolver, type WhiteboardImageResolver } from '../media/resolver';
import { setTransport } from '$lib/api/bridge';
import { CommandError } from '$lib/api/command';
import { commandTableFixture } from '$lib/api/transport-fixtures';

const board = boardsPerTest();
type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (doc: Y.Doc, ...elements: Seed[]) => {
  for (const element of elements) insertElement(doc, element, 'seed');
};
const records = (doc: Y.Doc) => [...boardElements(doc).values()].map(elementSnapshot);
const note = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'note', x, y, width: 100, height: 80, text: id, ...extra });

/** A clipboard event as the browser raises it: a data store, files, and a default that can be prevented. */
function clipboardEvent(type: 'copy' | 'cut' | 'paste', data: Record<string, string> = {}, files: File[] = []): ClipboardEvent {
  const store = new Map(Object.entries(data));
  const event = new Event(type, { cancelable: true, bubbles: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { getData: (kind: string) => store.get(kind) ?? '', setData: (kind: string, value: string) => store.set(kind, value), files }
  });
  return event as ClipboardEvent;
}
const contentOf = (event: ClipboardEvent) => ({ html: event.clipboardData!.getData('text/html'), text: event.clipboardData!.getData('text/plain') });

/** Copies the selection through the document's copy event and gives back what the clipboard received. */
function copyThroughDocument(made: TestBoard, ids: string[], kind: 'copy' | 'cut' = 'copy') {
  made.controller.setSelection(ids);
  const event = clipboardEvent(kind);
  document.dispatchEvent(event);
  return { event, ...contentOf(event) };
}
function pasteThroughDocument(data: Record<string, string>, files: File[] = []): ClipboardEvent {
  const event = clipboardEvent('paste', data, files);
  document.dispatchEvent(event);
  return event;
}
const pointerAt = (made: TestBoard, x: number, y: number) =>
  made.container.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true }));

const flushPastes = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.useRealTimers();
});

describe('copy and paste on one board', () => {
  it('leaves alone a copy that something else already handled', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    const event = clipboardEvent('copy');
    event.preventDefault();
    document.dispatchEvent(event);
    expect(contentOf(event)).toEqual({ html: '', text: '' });
  });

  it('round trip: HTML and text on the clipboard, three pastes at one pointer cascade by 0, 16 and 32, one undo each', async () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0), note('b', 200, 0));
    const copied = copyThroughDocument(made, ['a', 'b']);
    expect(copied.event.defaultPrevented).toBe(true);
    expect(copied.html).toMatch(/^<div data-ombrel-wb="[A-Za-z0-9+/=]+"><p>a<\/p><p>b<\/p><\/div>$/);
    expect(copied.text).toBe('a\n\nb');
    expect(onNotify).toHaveBeenCalledWith('Copié', undefined);

    pointerAt(made, 400, 300);
    const lefts: number[] = [];
    for (let i = 0; i < 3; i++) {
      const event = pasteThroughDocument({ 'text/html': copied.html, 'text/plain': copied.text });
      expect(event.defaultPrevented).toBe(true);
      await flushPastes();
      const pasted = made.controller.getSelection().map((id) => boardElements(made.doc).get(id)!.get('x') as number);
      lefts.push(Math.min(...pasted));
    }
    // The copy's bounds (0..300) centred on x 400 put its left edge at 250.
    expect(lefts).toEqual([250, 266, 282]);
    expect(onNotify).toHaveBeenLastCalledWith(pastedCountNotice(2), undefined);
    expect(boardElements(made.doc).size).toBe(8);
    made.controller.undo();
    expect(boardElements(made.doc).size).toBe(6);
    pointerAt(made, 100, 100);
    pasteThroughDocument({ 'text/html': copied.html });
    await flushPastes();
    expect(Math.min(...made.controller.getSelection().map((id) => boardElements(made.doc).get(id)!.get('x') as number))).toBe(-50);
  });

  it.each([
    ['right after Ctrl+Shift+V: in place', 200, false, 0],
    ['more than a second after it: at the pointer', 1001, false, 350],
    ['after the keys were released: at the pointer', 10, true, 350]
  ])('%s', (_name, wait, release, left) => {
    vi.useFakeTimers();
    const made = board();
    seed(made.doc, note('a', 0, 0));
    const copied = copyThroughDocument(made, ['a']);
    pointerAt(made, 400, 300);
    made.controller.clipboard.armPasteInPlace();
    vi.advanceTimersByTime(wait);
    if (release) window.dispatchEvent(new KeyboardEvent('keyup', { key: 'V' }));
    pasteThroughDocument({ 'text/html': copied.html });
    const [id] = made.controller.getSelection();
    expect(boardElements(made.doc).get(id)!.get('x')).toBe(left);
  });

  it.each(['c', 'x', 'v'])('Ctrl+%s leaves its key to the browser, whose clipboard event the board takes', (key) => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    expect(keyDown(key, { ctrlKey: true }).defaultPrevented).toBe(false);
  });

  it.each([
    ['its own text: the copy comes back in place', { 'text/plain': 'Bonjour' }, { type: 'note', x: 0, y: 0, text: 'Bonjour' }],
    ['no text at all: the copy, the only board data known, comes back in place', {}, { type: 'note', x: 0, y: 0, text: 'Bonjour' }],
    ['another text: that text at the pointer', { 'text/plain': 'Autre chose' }, { type: 'text', text: 'Autre chose' }]
  ])('Ctrl+Shift+V whose paste carries no board data but %s', async (_name, data, expected) => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { text: 'Bonjour' }));
    copyThroughDocument(made, ['a']);
    made.controller.setSelection([]);
    pointerAt(made, 400, 300);
    // The browser's plain-text paste: the key goes to the board, then the event brings no HTML.
    keyDown('V', { ctrlKey: true, shiftKey: true });
    expect(pasteThroughDocument(data).defaultPrevented).toBe(true);
    await flushPastes();
    expect(records(made.doc)).toHaveLength(2);
    expect(records(made.doc)[1]).toMatchObject(expected);
  });

  it('Ctrl+Shift+V with an image file and no text on the clipboard pastes the file, not the last board copy', async () => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { text: 'Bonjour' }));
    copyThroughDocument(made, ['a']);
    made.controller.setSelection([]);
    pointerAt(made, 400, 300);
    const inserted = vi.spyOn(made.controller, 'insertMediaFilesAt').mockResolvedValue(undefined as never);
    const picture = new File([new Uint8Array([137, 80, 78, 71])], 'photo.png', { type: 'image/png' });
    keyDown('V', { ctrlKey: true, shiftKey: true });
    expect(pasteThroughDocument({}, [picture]).defaultPrevented).toBe(true);
    await flushPastes();
    expect(inserted).toHaveBeenCalledOnce();
    expect(inserted.mock.calls[0][0]).toEqual([picture]);
    expect(records(made.doc)).toHaveLength(1);
  });

  const textless: Seed = { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 80 };
  it.each([
    ['a note', 'an image', note('a', 0, 0, { text: 'Bonjour' }), true, [{ type: 'image', asset: 'clip-1' }]],
    ['a note', 'no image', note('a', 0, 0, { text: 'Bonjour' }), false, [{ type: 'note', x: 0, y: 0, text: 'Bonjour' }]],
    ['a shape without text', 'an image', textless, true, [{ type: 'image', asset: 'clip-1' }]],
    ['a shape without text', 'no image', textless, false, [{ type: 'shape', x: 0, y: 0 }]]
  ])('Ctrl+Shift+V whose paste brings nothing, after a copy of %s, with %s on the system clipboard, pastes the image first, else the last board copy in place', async (_copied, _case, copied, hasImage, pasted) => {
    const storeImage = vi.fn(async () => ({ asset: 'clip-1', width: 40, height: 20 }));
    const images = { workspaceId: 'ws', peek: () => null, load: () => new Promise(() => {}), storeImage, dispose: () => {} };
    const made = board({ images: images as unknown as WhiteboardImageResolver });
    seed(made.doc, copied);
    copyThroughDocument(made, ['a']);
    made.controller.setSelection([]);
    pointerAt(made, 400, 300);
    const png = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
    // The browser's clipboard, as another program left it.
    const read = vi.fn(async () => (hasImage ? [{ types: ['image/png'], getType: async () => png }] : []));
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { read } });
    try {
      keyDown('V', { ctrlKey: true, shiftKey: true });
      pasteThroughDocument({});
      for (let i = 0; i < 5; i++) await flushPastes();
    } finally {
      delete (navigator as { clipboard?: unknown }).clipboard;
    }
    expect(read).toHaveBeenCalledOnce();
    expect(records(made.doc).slice(1)).toMatchObject(pasted);
    expect(records(made.doc)).toHaveLength(2);
    if (hasImage) expect(storeImage).toHaveBeenCalledWith(png);
  });

  it('an arrow to an element left out of the copy gets a free end where its route ended', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0), note('b', 300, 0), note('out', 600, 300), { id: 'ab', type: 'connector', from: 'a', to: 'b', x1: 0, y1: 0, x2: 0, y2: 0 }, { id: 'bo', type: 'connector', from: 'b', to: 'out', toAnchor: 'left', toT: 0.5, x1: 0, y1: 0, x2: 0, y2: 0 });
    made.controller.setSelection(['a', 'b', 'ab', 'bo']);
    const copy = made.controller.clipboard.buildClipboardCopy()!;
    const route = made.controller.connectorPoints(made.controller.snapshot('bo')!);
    const freed = copy.payload.elements.find((e) => e.id === 'bo')!;
    expect(freed).toMatchObject({ from: 'b', to: null, toAnchor: null, x2: route[route.length - 2], y2: route[route.length - 1] });
    expect(freed).not.toHaveProperty('toT');
    expect(copy.payload.elements.find((e) => e.id === 'ab')).toMatchObject({ from: 'a', to: 'b' });
  });

  it('cutting only locked elements deletes nothing, tells of the lock and never says "Coupé"', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, note('l', 0, 0, { locked: true }));
    const cut = copyThroughDocument(made, ['l'], 'cut');
    expect(cut.text).toBe('l');
    expect(boardElements(made.doc).has('l')).toBe(true);
    expect(onNotify.mock.calls.map((call) => call[0])).toEqual(['Élément verrouillé']);
  });

  it('a cut of a mind-map node takes its unlocked branch and the links inside it; a locked child keeps its subtree', () => {
    const made = board();
    const node = (id: string, parent?: string, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'shape', shape: 'rect', mindmapRoot: 'root', ...(parent ? { mindmapParent: parent } : {}), x: 0, y: 0, width: 100, height: 40, text: id, ...extra });
    const link = (from: string, to: string): Seed => ({ id: `${from}-${to}`, type: 'connector', mindmap: true, from, to, x1: 0, y1: 0, x2: 0, y2: 0 });
    seed(made.doc, node('root'), node('kid', 'root'), node('leaf', 'kid'), node('held', 'kid', { locked: true }), node('under', 'held'), link('root', 'kid'), link('kid', 'leaf'), link('kid', 'held'), link('held', 'under'));
    made.controller.setSelection(['kid']);
    const copy = made.controller.clipboard.buildClipboardCopy(true)!;
    expect(copy.payload.elements.map((e) => e.id).sort()).toEqual(['kid', 'kid-leaf', 'leaf']);
  });

  it('a cut of an unlocked note removes it in one undo step and says "Coupé"', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0));
    copyThroughDocument(made, ['a'], 'cut');
    expect(boardElements(made.doc).has('a')).toBe(false);
    expect(onNotify).toHaveBeenCalledWith('Coupé', undefined);
    made.controller.undo();
    expect(boardElements(made.doc).has('a')).toBe(true);
  });

  it('leaves a focused text field and an open dialog alone', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    expect(copyThroughDocument(made, ['a']).event.defaultPrevented).toBe(false);
    field.blur();
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    document.body.append(dialog);
    expect(copyThroughDocument(made, ['a']).event.defaultPrevented).toBe(false);
  });
});

describe('where the focus is', () => {
  // A copy or a paste with the focus on another part of the page (its button, a list) is that part's.
  it.each([
    ['the page itself', true, () => (document.activeElement as HTMLElement | null)?.blur()],
    ['the board', true, (made: TestBoard) => made.controller.hostEl.focus()],
    ['a button beside the board', false, () => {
      const button = document.createElement('button');
      document.body.append(button);
      button.focus();
    }]
  ])('on %s: the board copies and pastes, %s', (_label, handled, focus) => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    focus(made);
    expect(copyThroughDocument(made, ['a']).event.defaultPrevented).toBe(handled);
    pasteThroughDocument({ 'text/plain': 'Bonjour' });
    expect(records(made.doc).length).toBe(handled ? 2 : 1);
  });
});

describe('pasting text', () => {
  it.each([
    ['three bulleted lines', '- un\n* deux\n• trois', ['note', 'note', 'note'], ['un', 'deux', 'trois']],
    ['a lone www address', 'www.exemple.fr', ['text'], ['www.exemple.fr']],
    ['one plain line', 'Bonjour', ['text'], ['Bonjour']]
  ])('%s', (_name, text, types, texts) => {
    const made = board();
    pasteThroughDocument({ 'text/plain': text });
    const pasted = records(made.doc);
    expect(pasted.map((e) => e.type)).toEqual(types);
    expect(pasted.map((e) => e.text)).toEqual(texts);
    expect(made.controller.getSelection()).toHaveLength(types.length);
  });

  it.each([
    ['an image named by its extension', new File(['x'], 'photo.PNG'), true],
    ['a video named by its extension', new File(['x'], 'film.webm'), true],
    ['a typed image', new File(['x'], 'sans-nom', { type: 'image/png' }), true],
    ['a file of another type', new File(['x'], 'notes.txt'), false],
    ['a typed file of another kind, whatever its name', new File(['x'], 'photo.png', { type: 'application/pdf' }), false]
  ])('%s is inserted as media: %s', (_label, file, inserted) => {
    const made = board();
    const insert = vi.spyOn(made.controller, 'insertMediaFilesAt').mockResolvedValue();
    pasteThroughDocument({ 'text/plain': 'repli' }, [file]);
    expect(insert.mock.calls.map((call) => [...call[0]])).toEqual(inserted ? [[file]] : []);
    expect(records(made.doc).map((e) => e.text)).toEqual(inserted ? [] : ['repli']);
  });

  it.each([
    [2, 'note'],
    [50, 'note'],
    [51, 'text']
  ])('%s lines pasted become %ss', (count, type) => {
    const made = board();
    const lines = Array.from({ length: count }, (_, i) => `ligne ${i + 1}`);
    pasteThroughDocument({ 'text/plain': lines.join('\n') });
    const pasted = records(made.doc);
    expect(pasted.map((e) => e.type)).toEqual(type === 'note' ? lines.map(() => 'note') : ['text']);
    expect(pasted.map((e) => e.text)).toEqual(type === 'note' ? lines : [lines.join('\n')]);
    made.controller.undo();
    expect(records(made.doc)).toEqual([]);
  });

  it('lines become notes of 180 × 140 in a grid centred on the pointer', () => {
    const made = board();
    pointerAt(made, 400, 300);
    pasteThroughDocument({ 'text/plain': '1. a\n2. b\n3. c\n4. d' });
    const notes = records(made.doc);
    expect(notes.map((e) => [e.x, e.y, e.width, e.height])).toEqual([
      [208, 148, 180, 140],
      [412, 148, 180, 140],
      [208, 312, 180, 140],
      [412, 312, 180, 140]
    ]);
  });
});

describe('what comes from outside', () => {
  it.each([
    ['bad Base64', '<div data-ombrel-wb="@@@">x</div>'],
    ['a payload of another kind', `<div data-ombrel-wb="${btoa(JSON.stringify({ kind: 'other', format: 2, elements: [{ id: 'x', type: 'note', x: 0, y: 0 }] }))}"></div>`],
    ['an element that fails its checks', `<div data-ombrel-wb="${btoa(JSON.stringify({ kind: 'ombrel-wb', format: 2, elements: [{ id: 'x', type: 'note', x: 'far', y: 0 }] }))}"></div>`]
  ])('%s is no payload: the plain text is pasted instead', (_name, html) => {
    const made = board();
    pasteThroughDocument({ 'text/html': html, 'text/plain': 'texte seul' });
    expect(records(made.doc).map((e) => [e.type, e.text])).toEqual([['text', 'texte seul']]);
  });

  it('a pasted script address stays a dead link: no badge opens it and the check refuses it', () => {
    const onOpenUrl = vi.fn();
    const onNotify = vi.fn();
    const made = board({ onOpenUrl, onNotify });
    const payload = buildClipboardPayload([{ id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80, linkUrl: 'javascript:alert(1)' }]);
    pasteThroughDocument({ 'text/html': clipboardHtml(payload) });
    return flushPastes().then(() => {
      const [id] = made.controller.getSelection();
      expect(made.controller.openObjectLink(id)).toBe(false);
      made.controller.openUrl('javascript:alert(1)');
      expect(onOpenUrl).not.toHaveBeenCalled();
      expect(onNotify).toHaveBeenCalledWith('Lien non pris en charge', 'error');
    });
  });
});

describe('across workspaces', () => {
  const resolver = (importAsset: WhiteboardImageResolver['importAsset']) =>
    ({
      workspaceId: 'ici',
      importAsset,
      importVideo: async () => null,
      peek: () => null,
      load: () => new Promise(() => {}),
      videoSource: async () => null,
      dispose: () => {}
    }) as unknown as WhiteboardImageResolver;

  it('a card becomes a text with its title and media are copied, failures counted', async () => {
    const onNotify = vi.fn();
    const importAsset = vi.fn(async (_from: string, asset: string) => (asset === 'ok' ? { asset: 'copie', variants: { normal: 'copie-n' } } : null));
    const made = board({ onNotify, images: resolver(importAsset), videoPlayback: false });
    const payload = buildClipboardPayload(
      [
        { id: 'c', type: 'card', objectId: 'obj', title: 'Plan du lancement', x: 0, y: 0, width: 240, height: 72 },
        { id: 'i1', type: 'image', asset: 'ok', variants: { normal: 'old' }, x: 300, y: 0, width: 50, height: 50 },
        { id: 'i2', type: 'image', asset: 'perdu', x: 400, y: 0, width: 50, height: 50 },
        { id: 'n', type: 'note', x: 500, y: 0, width: 100, height: 80, linkObjectId: 'obj' }
      ],
      { workspaceId: 'ailleurs' }
    );
    await made.controller.clipboard.pastePayload(payload, { x: 0, y: 0 }, 'inPlace');
    const pasted = records(made.doc);
    expect(pasted.find((e) => e.type === 'text')).toMatchObject({ text: 'Plan du lancement', fontSize: 18, fill: 'auto', width: 240 });
    expect(pasted.filter((e) => e.type === 'image').map((e) => [e.asset, e.variants])).toEqual([
      ['copie', { normal: 'copie-n' }],
      ['perdu', undefined]
    ]);
    expect(pasted.find((e) => e.type === 'note')).not.toHaveProperty('linkObjectId');
    expect(pasted.some((e) => e.type === 'card')).toBe(false);
    expect(importAsset).toHaveBeenCalledWith('ailleurs', 'ok');
    expect(onNotify).toHaveBeenCalledWith(mediaFailureNotice(1), 'error');
    expect(mediaFailureNotice(3)).toBe('3 médias n’ont pas pu être copiés');
  });

  it('copies each distinct image once and gives every record of it the copy; the pictures left broken are counted, not their assets', async () => {
    const onNotify = vi.fn();
    const importAsset = vi.fn(async (_from: string, asset: string) => (asset === 'ok' ? { asset: 'copie', variants: { normal: 'copie-n' } } : null));
    const made = board({ onNotify, images: resolver(importAsset), videoPlayback: false });
    const image = (id: string, asset: string, x: number) => ({ id, type: 'image', asset, x, y: 0, width: 50, height: 50 });
    const payload = buildClipboardPayload([image('i1', 'ok', 0), image('i2', 'perdu', 100), image('i3', 'ok', 200), image('i4', 'perdu', 300)], { workspaceId: 'ailleurs' });
    await made.controller.clipboard.pastePayload(payload, { x: 0, y: 0 }, 'inPlace');
    expect(importAsset.mock.calls.map((call) => call[1])).toEqual(['ok', 'perdu']);
    expect(records(made.doc).map((e) => e.asset)).toEqual(['copie', 'perdu', 'copie', 'perdu']);
    expect(onNotify).toHaveBeenCalledWith('2 médias n’ont pas pu être copiés', 'error');
  });

  it('tells the native side’s own refusal of a copy, else the count', async () => {
    const { transport } = commandTableFixture();
    const refusal = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
    const cases: [string, () => unknown, string][] = [
      ['refused', () => Promise.reject(refusal), refusal],
      ['no answer', () => Promise.reject(new TypeError('Failed to fetch')), mediaFailureNotice(1)]
    ];
    try {
      for (const [, insert, told] of cases) {
        transport({ get_asset_data_url: () => 'data:image/gif;base64,' + btoa('GIF89a'), insert_asset_raw: insert });
        const onNotify = vi.fn();
        const made = board({ onNotify, images: createImageResolver('ici', { loadImage: () => new Promise(() => {}), fetch: async () => new Response('') }), videoPlayback: false });
        const payload = buildClipboardPayload([{ id: 'i', type: 'image', asset: 'a', x: 0, y: 0, width: 50, height: 50 }], { workspaceId: 'ailleurs' });
        await made.controller.clipboard.pastePayload(payload, { x: 0, y: 0 }, 'inPlace');
        expect(onNotify).toHaveBeenCalledWith(told, 'error');
      }
    } finally {
      setTransport(null);
    }
  });
});

describe('the menu commands', () => {
  const service = (text: string | Error): ClipboardService & { written: string[][] } => {
    const written: string[][] = [];
    return {
      written,
      writeHtml: async (html, alt) => {
        if (text instanceof Error) throw text;
        written.push([html, alt]);
      },
      readText: async () => {
        if (text instanceof Error) throw text;
        return text;
      }
    };
  };

  it('a menu paste of the page\'s own copy pastes its elements; nothing usable says "Rien à coller"', async () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    const copy = made.controller.clipboard.buildClipboardCopy()!;
    rememberCopy({ payload: copy.payload, plainText: copy.plainText });
    await new BoardClipboard(made.controller, service('a\r\n')).pasteFromMenu(500, 400);
    const [pasted] = made.controller.getSelection();
    expect(made.controller.snapshot(pasted)).toMatchObject({ type: 'note', text: 'a', x: 450, y: 360 });
    const image = vi.spyOn(made.controller, 'pasteImageFromClipboard').mockResolvedValue(false);
    await new BoardClipboard(made.controller, service(new Error('refusé'))).pasteFromMenu(0, 0);
    expect(image).toHaveBeenCalledWith({ x: 0, y: 0 });
    // No text, no image, and the last copy had text: nothing matches.
    expect(onNotify).toHaveBeenLastCalledWith('Rien à coller', undefined);
  });

  // Reading the clipboard may ask the user's leave: a board that would paste nothing does not read it.
  it.each([
    ['read-only', false],
    ['closed', true]
  ])('a menu paste on a %s board reads nothing and pastes nothing', async (_label, close) => {
    const made = board(close ? {} : { readonly: true });
    if (close) made.controller.destroy();
    const shell = service('a');
    const read = vi.spyOn(shell, 'readText');
    await new BoardClipboard(made.controller, shell).pasteFromMenu(0, 0);
    expect(read).not.toHaveBeenCalled();
    expect(boardElements(made.doc).size).toBe(0);
  });

  it('a refused shell write says "La copie a échoué" and a cut then deletes nothing', async () => {
    const onNotify = vi.fn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    const previous = lastCopy();
    await new BoardClipboard(made.controller, service(new Error('refusé'))).copyWithPlugin(true);
    expect(boardElements(made.doc).has('a')).toBe(true);
    expect(onNotify).toHaveBeenCalledWith('La copie a échoué', 'error');
    expect(warn.mock.calls[0][0]).toBe('[whiteboard] copie impossible :');
    expect(lastCopy()).toBe(previous);
  });

  // The shell says why it could not write: the user reads it after the line.
  it('a shell write refused with a reason says it after "La copie a échoué"', async () => {
    const onNotify = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    const refused = new CommandError('plugin:clipboard-manager|write_html', {}, 'presse-papiers indisponible');
    await new BoardClipboard(made.controller, service(refused)).copyWithPlugin(false);
    expect(onNotify).toHaveBeenCalledWith('La copie a échoué : presse-papiers indisponible', 'error');
  });

  it('a menu copy whose page command raises no event goes through the shell', async () => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    const shell = service('');
    await new BoardClipboard(made.controller, shell).copySelectionFromMenu();
    expect(shell.written).toHaveLength(1);
    expect(shell.written[0][1]).toBe('a');
  });
});
