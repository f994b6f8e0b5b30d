import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import * as Y from 'yjs';
import { StarterKit } from '@tiptap/starter-kit';
import { richTextExtensions } from '../schema/rich-text';
import { insertElement, frameById, frameByName, updateElement } from '$lib/whiteboard/model/document';
import { findEmbeddedFrame, frameTitle, missingFrameText } from './frame-embed';
import {
  documentImageNode,
  documentVideoNode,
  IMAGE_PLACEHOLDER,
  IMAGE_RETRIES,
  IMAGE_RETRY_DELAY_MS,
  imageHtmlAttributes,
  type MediaNodeDeps
} from './media-nodes';

const editors: Editor[] = [];
const open = (content: string, extensions = richTextExtensions()) => {
  const editor = new Editor({ extensions, content });
  editors.push(editor);
  return editor;
};
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const attrsOf = (editor: Editor, type: string) => {
  let found: Record<string, unknown> | null = null;
  editor.state.doc.descendants((node) => {
    if (node.type.name === type && !found) found = node.attrs;
  });
  return found as Record<string, unknown> | null;
};

describe('reading both HTML forms and writing the page form', () => {
  it.each([
    ['an image in the stored form', '<p><span data-node="image" data-asset-id="a1" data-width="300" data-background-color="#fafafa"></span></p>', 'image', { assetId: 'a1', width: 300, backgroundColor: '#fafafa' }],
    ['an image in the page form', '<p><img data-asset-id="a1" width="300" data-bg-color="#fafafa" alt="logo"></p>', 'image', { assetId: 'a1', width: 300, backgroundColor: '#fafafa', alt: 'logo' }],
    ['a video in the stored form', '<div data-node="video" data-asset-id="v1" data-width="420"></div>', 'video', { assetId: 'v1', width: 420 }],
    ['a video in the page form', '<video data-asset-id="v1" width="420" controls="true"></video>', 'video', { assetId: 'v1', width: 420 }],
    ['a frame in the stored form', '<div data-node="frame" data-whiteboard-id="B" data-frame-id="f1" data-frame-name="Plan"></div>', 'frame', { whiteboardId: 'B', frameId: 'f1', frameName: 'Plan' }],
    ['a frame in the page form', '<div data-frame-whiteboard="B" data-frame-id="f1" data-frame-name="Plan"><span>Plan@B</span></div>', 'frame', { whiteboardId: 'B', frameId: 'f1', frameName: 'Plan' }],
    ['a card in the stored form', '<div data-node="objectCardView" data-object-id="o1" data-template-id="v9" data-display-mode="row"></div>', 'objectCardView', { objectId: 'o1', templateId: 'v9', displayMode: 'row' }],
    ['a card in the page form without mode or template', '<div data-objectcardview="o1"><span>o1</span></div>', 'objectCardView', { objectId: 'o1', templateId: '', displayMode: 'card' }]
  ])('%s', (_case, html, type, attrs) => {
    const editor = open(html);
    expect(attrsOf(editor, type)).toMatchObject(attrs);
  });

  it('writes the page forms, with the hidden text naming the frame and the object', () => {
    const editor = open(
      '<div data-frame-whiteboard="B" data-frame-id="f1" data-frame-name="Plan"></div><div data-objectcardview="o1"></div><video data-asset-id="v1"></video>'
    );
    const html = editor.getHTML();
    const holder = document.createElement('div');
    holder.innerHTML = html;
    expect(holder.querySelector('div[data-frame-whiteboard="B"] span')!.textContent).toBe('Plan@B');
    expect(holder.querySelector('div[data-frame-whiteboard="B"] span')!.getAttribute('aria-hidden')).toBe('true');
    const card = holder.querySelector('div[data-objectcardview="o1"]')!;
    expect(card.getAttribute('data-displaymode')).toBe('card');
    expect(card.hasAttribute('data-template')).toBe(false);
    expect(holder.querySelector('video[data-asset-id="v1"]')!.getAttribute('controls')).toBe('true');
  });

  it.each([
    ['a script address', '<p><img src="javascript:alert(1)" alt="x"></p>', null],
    ['a picture on the web', '<p><img src="https://images.exemple/logo.png" alt="x"></p>', 'https://images.exemple/logo.png'],
    ['one of our assets', '<p><img src="ombrel-asset://localhost/ws/a1" alt="x"></p>', 'ombrel-asset://localhost/ws/a1']
  ])('keeps the source of a pasted image only when it is safe to load: %s', (_case, html, src) => {
    const editor = open(html);
    expect(attrsOf(editor, 'image')?.src ?? null).toBe(src);
    const holder = document.createElement('div');
    holder.innerHTML = editor.getHTML();
    expect(holder.querySelector('img')?.getAttribute('src') ?? null).toBe(src);
  });

  it.each([
    ['a plain colour', '#ffeecc', '#ffeecc'],
    ['a CSS url()', 'url(https://traceur.exemple/x.png)', undefined],
    ['a style escape', 'red;background-image:url(x)', undefined]
  ])('writes a background colour only after the colour check: %s', (_case, colour, kept) => {
    const html = imageHtmlAttributes({ assetId: 'a1', backgroundColor: colour });
    expect(html['data-bg-color']).toBe(kept);
    expect(html.style).toBe(kept ? `background-color:${kept}` : undefined);
  });
});

function mediaEditor(content: string, deps: Partial<MediaNodeDeps>) {
  const element = document.createElement('div');
  document.body.append(element);
  const full: MediaNodeDeps = { workspaceId: () => 'ws', imageDataUrl: async () => null, videoSource: async () => null, ...deps };
  const editor = new Editor({
    element,
    extensions: [StarterKit.configure({ undoRedo: false }), documentImageNode({ view: true, deps: full }), documentVideoNode({ view: true, deps: full })],
    content
  });
  editors.push(editor);
  return { editor, element };
}

describe('the image view', () => {
  beforeEach(() => vi.useFakeTimers());

  it('shows an asset that arrives on the fifth attempt, about 12.5 s later', async () => {
    let attempts = 0;
    const imageDataUrl = vi.fn(async () => (++attempts >= 5 ? 'data:image/png;base64,iVBORw0KGgo=' : null));
    const { element } = mediaEditor('<p><img data-asset-id="a1"></p>', { imageDataUrl });
    await vi.advanceTimersByTimeAsync(0);
    const image = element.querySelector('.image-resize-wrapper img') as HTMLImageElement;
    expect(image.getAttribute('src')).toBe(IMAGE_PLACEHOLDER);
    await vi.advanceTimersByTimeAsync(4 * IMAGE_RETRY_DELAY_MS);
    expect(imageDataUrl).toHaveBeenCalledTimes(5);
    expect(image.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });

  it('stops after 16 retries, the placeholder staying', async () => {
    const imageDataUrl = vi.fn(async () => null);
    const { element } = mediaEditor('<p><img data-asset-id="a1"></p>', { imageDataUrl });
    await vi.advanceTimersByTimeAsync((IMAGE_RETRIES + 4) * IMAGE_RETRY_DELAY_MS);
    expect(imageDataUrl).toHaveBeenCalledTimes(IMAGE_RETRIES + 1);
    expect(element.querySelector('.image-resize-wrapper img')!.getAttribute('src')).toBe(IMAGE_PLACEHOLDER);
  });

  it('opens no lightbox from the placeholder', async () => {
    const { element } = mediaEditor('<p><img data-asset-id="a1"></p>', {});
    await vi.advanceTimersByTimeAsync(0);
    (element.querySelector('.image-resize-wrapper img') as HTMLImageElement).click();
    expect([...document.body.querySelectorAll('img')].filter((img) => !element.contains(img))).toEqual([]);
  });

  it.each([
    ['the left handle 50 px outwards', 'left', -50, 350],
    ['the right handle far inwards', 'right', -1000, 80]
  ])('resizes from %s', (_case, side, dx, width) => {
    const { editor, element } = mediaEditor('<p><img data-asset-id="a1" width="300"></p>', {});
    const image = element.querySelector('.image-resize-wrapper img') as HTMLImageElement;
    vi.spyOn(image, 'getBoundingClientRect').mockReturnValue({ width: 300 } as DOMRect);
    const handle = element.querySelector(`.img-handle-${side}`) as HTMLElement;
    handle.dispatchEvent(new MouseEvent('mousedown', { clientX: 500, bubbles: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 500 + dx }));
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: 500 + dx }));
    expect(attrsOf(editor, 'image')?.width).toBe(width);
  });
});

describe('the video view', () => {
  it.each([
    ['an asset not on this machine', async () => null],
    ['a failing answer', async () => Promise.reject(new Error('hors ligne'))]
  ])('shows "Vidéo introuvable" and no player for %s', async (_case, videoSource) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { element } = mediaEditor('<video data-asset-id="v1"></video>', { videoSource });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const missing = element.querySelector('.video-missing') as HTMLElement;
    expect(missing.textContent).toBe('Vidéo introuvable');
    expect(missing.style.display).toBe('block');
    expect((element.querySelector('video') as HTMLVideoElement).style.display).toBe('none');
  });

  it('plays from our asset address, never from markup', async () => {
    const { element } = mediaEditor('<video data-asset-id="v1" src="https://ailleurs.exemple/x.mp4"></video>', {
      videoSource: async () => 'ombrel-asset://localhost/ws/v1'
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect((element.querySelector('video') as HTMLVideoElement).getAttribute('src')).toBe('ombrel-asset://localhost/ws/v1');
  });
});

describe('the board frame of a document', () => {
  it('follows its frame by id through a rename, and finds one by name only while the name holds', () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'f1', type: 'frame', name: 'Plan', x: 0, y: 0, width: 400, height: 300 }, 'seed');
    insertElement(doc, { id: 'f2', type: 'frame', name: 'Plan', x: 500, y: 0, width: 400, height: 300 }, 'seed');
    updateElement(doc, 'f1', { name: 'Plan B' }, 'seed');
    expect(findEmbeddedFrame(doc, 'f1', 'Plan', frameById, frameByName)?.name).toBe('Plan B');
    expect(findEmbeddedFrame(doc, '', 'Plan', frameById, frameByName)?.id).toBe('f2');
    updateElement(doc, 'f2', { name: 'Autre' }, 'seed');
    expect(findEmbeddedFrame(doc, '', 'Plan', frameById, frameByName)).toBeNull();
  });

  it.each([
    ['Plan', 'Atelier', 'Plan — Atelier'],
    ['Plan', '', 'Plan — whiteboard inconnu']
  ])('titles %s of %j', (frame, board, text) => {
    expect(frameTitle(frame, board)).toBe(text);
  });

  it('says which frame is missing', () => {
    expect(missingFrameText('Plan')).toBe('Frame « Plan » introuvable dans ce whiteboard.');
  });
});
