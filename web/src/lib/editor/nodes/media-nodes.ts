// The image, video, board frame and object card nodes of documents, built on
// the stored nodes: the stored attributes stay as they are, both HTML forms
// are read (the data-attribute form copies made since the schema landed
// hold, and the page form below), and the page form is written. Addresses
// and colours come from peers' documents and the clipboard: an image keeps
// a source only when it is one of our assets or a data image, a colour only
// after the colour check, and a video never takes an address from markup.

import { mount, unmount } from 'svelte';
import { nodeInputRule, type Editor, type NodeViewRenderer } from '@tiptap/core';
import type { DOMOutputSpec } from '@tiptap/pm/model';
import type { Component } from 'svelte';
import type { Node as PmNode } from '@tiptap/pm/model';
import { getAssetDataUrl } from '$lib/api/commands/assets';
import { activeWorkspace } from '$lib/stores/active.svelte';
import ImagePreview from '$lib/ui/values/ImagePreview.svelte';
import { safeCssColor } from '../marks/css';
import { safeImageSource } from '../history/image-source';
import { storedNode } from './atoms';
import { componentNodeView } from './component-view';

export const IMAGE_RETRY_DELAY_MS = 2_500;
export const IMAGE_RETRIES = 16;
export const MIN_MEDIA_WIDTH = 80;
export const VIDEO_MISSING = 'Vidéo introuvable';

// A picture cannot read the page's theme: a translucent grey reads on both.
const PLACEHOLDER_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="220" height="120" viewBox="0 0 220 120"><rect width="220" height="120" rx="6" fill="#808080" fill-opacity="0.16"/>' +
  '<text x="110" y="64" text-anchor="middle" font-family="sans-serif" font-size="13" fill="#888">Image introuvable</text></svg>';
export const IMAGE_PLACEHOLDER = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(PLACEHOLDER_SVG)}`;

const fromDataNode = (el: HTMLElement): boolean => el.hasAttribute('data-node');
const text = (value: string | null): string | null => (value === null || value === '' ? null : value);
const integer = (value: string | null): number | null => {
  const n = value === null ? NaN : Number.parseInt(value, 10);
  return Number.isFinite(n) ? n : null;
};
const landedNumber = (value: string | null): number | null => {
  const n = value === null ? NaN : Number(value);
  return Number.isFinite(n) ? n : null;
};

/** An image source a document may keep: our asset addresses, data images and web addresses; never a script. */
export function keptImageSource(value: unknown): string | null {
  return typeof value === 'string' ? safeImageSource(value) : null;
}

/** One attribute read from either HTML form. */
function dual(landed: (el: HTMLElement) => unknown, page: (el: HTMLElement) => unknown, fallback: unknown = null) {
  return {
    default: fallback,
    rendered: false,
    parseHTML: (el: HTMLElement) => (fromDataNode(el) ? landed(el) : page(el)) ?? fallback
  };
}

const data = (name: string) => (el: HTMLElement) => el.getAttribute(`data-${name}`);

// Image

const imageAttrs = {
  src: dual((el) => keptImageSource(el.getAttribute('data-src')), (el) => keptImageSource(el.getAttribute('src'))),
  alt: dual(data('alt'), (el) => el.getAttribute('alt')),
  title: dual(data('title'), (el) => el.getAttribute('title')),
  width: dual((el) => landedNumber(el.getAttribute('data-width')), (el) => integer(el.getAttribute('width'))),
  height: dual((el) => landedNumber(el.getAttribute('data-height')), (el) => integer(el.getAttribute('height'))),
  dataSrc: dual((el) => text(el.getAttribute('data-data-src')), (el) => text(el.getAttribute('data-src'))),
  assetId: dual((el) => text(el.getAttribute('data-asset-id')), (el) => text(el.getAttribute('data-asset-id'))),
  backgroundColor: dual(
    (el) => safeCssColor(el.getAttribute('data-background-color')),
    (el) => safeCssColor(el.getAttribute('data-bg-color'))
  )
};

/** The page form of an image node: only a kept source, only a checked colour. */
export function imageHtmlAttributes(attrs: Record<string, unknown>): Record<string, string> {
  const html: Record<string, string> = {};
  const src = keptImageSource(attrs.src);
  if (src) html.src = src;
  for (const key of ['alt', 'title'] as const) if (typeof attrs[key] === 'string' && attrs[key] !== '') html[key] = attrs[key] as string;
  for (const key of ['width', 'height'] as const) if (typeof attrs[key] === 'number' && Number.isFinite(attrs[key])) html[key] = String(Math.round(attrs[key] as number));
  if (typeof attrs.dataSrc === 'string' && attrs.dataSrc !== '') html['data-src'] = attrs.dataSrc;
  if (typeof attrs.assetId === 'string' && attrs.assetId !== '') html['data-asset-id'] = attrs.assetId;
  const colour = safeCssColor(attrs.backgroundColor);
  if (colour) {
    html['data-bg-color'] = colour;
    html.style = `background-color:${colour}`;
  }
  return html;
}

/** Markdown image syntax typed in the text: ![alt](source "title"). */
const IMAGE_INPUT = /(?:^|\s)(!\[(.+|:?)]\((\S+)(?:\s+["'](\S+)["'])?\))$/;

type Workspace = () => string;
const currentWorkspace: Workspace = () => activeWorkspace.id;

export type MediaNodeDeps = {
  workspaceId: Workspace;
  imageDataUrl(workspaceId: string, assetId: string): Promise<string | null>;
  videoSource(workspaceId: string, assetId: string): Promise<string | null>;
};

// A video's address is asked for once its view is drawn: the assets' video
// code (shared with the boards) comes then, not with the page's first load.
const pageDeps: MediaNodeDeps = {
  workspaceId: currentWorkspace,
  imageDataUrl: getAssetDataUrl,
  videoSource: (workspaceId, assetId) =>
    import('$lib/whiteboard/media/video').then(
      (module) => module.videoSourceUrl(workspaceId, assetId),
      () => null
    )
};

export type MediaNodeOptions = { view?: boolean; deps?: MediaNodeDeps };

let lightbox: { close(): void } | null = null;

/** The image over the whole page; one at a time. */
function openLightbox(src: string): void {
  lightbox?.close();
  const target = document.createElement('div');
  document.body.appendChild(target);
  let instance: ReturnType<typeof mount> | null = null;
  const close = () => {
    if (instance) void unmount(instance);
    instance = null;
    target.remove();
    if (lightbox === handle) lightbox = null;
  };
  const handle = { close };
  lightbox = handle;
  instance = mount(ImagePreview, { target, props: { src, onClose: close } });
}

/** Two side handles that set the node's width in one transaction on release; null on a read-only editor. */
function resizeHandles(editor: Editor, prefix: string, media: () => HTMLElement, width: (px: number) => void): HTMLElement[] {
  return (['left', 'right'] as const).map((side) => {
    const handle = document.createElement('div');
    handle.className = `${prefix}-handle ${prefix}-handle-${side}`;
    handle.addEventListener('mousedown', (event) => {
      if (!editor.isEditable) return;
      event.preventDefault();
      event.stopPropagation();
      const startX = event.clientX;
      const startWidth = media().getBoundingClientRect().width || media().offsetWidth;
      let current = startWidth;
      const move = (e: MouseEvent) => {
        const dx = e.clientX - startX;
        current = Math.max(MIN_MEDIA_WIDTH, Math.round(side === 'right' ? startWidth + dx : startWidth - dx));
        media().style.width = `${current}px`;
      };
      const up = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
        width(current);
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    });
    return handle;
  });
}

function setWidth(editor: Editor, getPos: () => number | undefined, node: () => PmNode, px: number): void {
  const at = getPos();
  if (typeof at !== 'number') return;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(at, undefined, { ...node().attrs, width: px }));
}

const positionOf = (getPos: unknown) => () => {
  const at = typeof getPos === 'function' ? (getPos as () => number | undefined)() : undefined;
  return typeof at === 'number' ? at : undefined;
};

export function imageNodeView(deps: MediaNodeDeps = pageDeps): NodeViewRenderer {
  return ({ node: first, editor, getPos }) => {
    let node = first;
    const wrapper = document.createElement('span');
    wrapper.className = 'image-resize-wrapper';
    wrapper.contentEditable = 'false';
    const image = document.createElement('img');
    image.style.cssText = 'display:block;max-width:100%;height:auto;border-radius:6px;margin:0;cursor:zoom-in;';
    const handles = resizeHandles(editor, 'img', () => image, (px) => setWidth(editor, positionOf(getPos), () => node, px));
    wrapper.append(handles[0], image, handles[1]);
    let requested: string | null = null;
    let retries = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let destroyed = false;

    const show = (src: string) => {
      if (image.getAttribute('src') !== src) image.setAttribute('src', src);
    };
    const ask = (assetId: string, workspaceId: string) => {
      requested = assetId;
      deps.imageDataUrl(workspaceId, assetId).then(
        (address) => {
          if (destroyed || node.attrs.assetId !== assetId) return;
          const kept = keptImageSource(address);
          if (kept) {
            retries = 0;
            show(kept);
            return;
          }
          show(IMAGE_PLACEHOLDER);
          if (retries >= IMAGE_RETRIES) return;
          retries++;
          requested = null;
          timer = setTimeout(() => {
            timer = null;
            if (!destroyed && node.attrs.assetId === assetId) load();
          }, IMAGE_RETRY_DELAY_MS);
        },
        (error: unknown) => {
          console.warn('[image] Asset illisible:', assetId, error);
          if (!destroyed && node.attrs.assetId === assetId) show(IMAGE_PLACEHOLDER);
        }
      );
    };
    const load = () => {
      const src = keptImageSource(node.attrs.src);
      const assetId = typeof node.attrs.assetId === 'string' && node.attrs.assetId !== '' ? node.attrs.assetId : null;
      if (src) show(src);
      else if (assetId) {
        const workspaceId = deps.workspaceId();
        if (workspaceId && requested !== assetId) ask(assetId, workspaceId);
      } else show(IMAGE_PLACEHOLDER);
    };
    const sync = () => {
      image.alt = typeof node.attrs.alt === 'string' ? node.attrs.alt : '';
      image.style.width = typeof node.attrs.width === 'number' ? `${node.attrs.width}px` : '';
      image.style.backgroundColor = safeCssColor(node.attrs.backgroundColor) ?? '';
      load();
    };
    image.addEventListener('click', () => {
      const src = image.getAttribute('src');
      if (src && src !== IMAGE_PLACEHOLDER) openLightbox(src);
    });
    sync();
    return {
      dom: wrapper,
      update(next) {
        if (next.type !== node.type) return false;
        if (next.attrs.assetId !== node.attrs.assetId) {
          retries = 0;
          requested = null;
          if (timer !== null) clearTimeout(timer);
          timer = null;
        }
        node = next;
        sync();
        return true;
      },
      stopEvent: (event) => handles.includes(event.target as HTMLElement),
      ignoreMutation: () => true,
      destroy() {
        destroyed = true;
        if (timer !== null) clearTimeout(timer);
      }
    };
  };
}

/** The image node; its live view only where the page asks for it (`view`), never in a headless editor. */
export function documentImageNode(options: MediaNodeOptions = {}) {
  return storedNode('image').extend({
    draggable: true,
    addAttributes: () => imageAttrs,
    parseHTML: () => [
      { tag: 'span[data-node="image"]' },
      { tag: 'img[data-asset-id]' },
      { tag: 'img[data-src]' },
      { tag: 'img[src]:not([src^="data:"])' }
    ],
    renderHTML: ({ node }) => ['img', imageHtmlAttributes(node.attrs)],
    addInputRules() {
      return [
        nodeInputRule({
          find: IMAGE_INPUT,
          type: this.type,
          getAttributes: (match) => {
            const [, , alt, src, title] = match;
            return { src: keptImageSource(src) ?? null, alt, title: title ?? null, dataSrc: keptImageSource(src) ? null : src };
          }
        })
      ];
    },
    ...(options.view ? { addNodeView: () => imageNodeView(options.deps) } : {})
  });
}

// Video

export function videoNodeView(deps: MediaNodeDeps = pageDeps): NodeViewRenderer {
  return ({ node: first, editor, getPos }) => {
    let node = first;
    const wrapper = document.createElement('div');
    wrapper.className = 'video-resize-wrapper';
    wrapper.contentEditable = 'false';
    wrapper.style.cssText = 'position:relative;display:inline-block;max-width:100%;vertical-align:top;line-height:0;';
    const video = document.createElement('video');
    video.controls = true;
    video.preload = 'metadata';
    video.style.cssText = 'display:block;max-width:100%;height:auto;border-radius:6px;margin:0;';
    const missing = document.createElement('div');
    missing.className = 'video-missing';
    missing.textContent = VIDEO_MISSING;
    missing.style.cssText =
      'display:none;width:220px;height:120px;border-radius:6px;background:var(--surface-raised);color:var(--text-muted);font:13px sans-serif;line-height:120px;text-align:center;';
    const handles = resizeHandles(editor, 'video', () => video, (px) => setWidth(editor, positionOf(getPos), () => node, px));
    wrapper.append(handles[0], video, missing, handles[1]);
    let requested: string | null = null;
    let destroyed = false;
    const showMissing = () => {
      video.removeAttribute('src');
      video.style.display = 'none';
      missing.style.display = 'block';
    };
    const load = () => {
      const assetId = typeof node.attrs.assetId === 'string' && node.attrs.assetId !== '' ? node.attrs.assetId : null;
      const workspaceId = deps.workspaceId();
      if (!assetId || !workspaceId) {
        requested = null;
        showMissing();
        return;
      }
      if (requested === assetId) return;
      requested = assetId;
      deps.videoSource(workspaceId, assetId).then(
        (address) => {
          if (destroyed || node.attrs.assetId !== assetId) return;
          // Only our own asset address plays: the element is ours, never one from markup.
          if (!address || safeImageSource(address) === null || /^https?:/i.test(address)) return showMissing();
          missing.style.display = 'none';
          video.style.display = 'block';
          video.src = address;
        },
        (error: unknown) => {
          console.warn('[video] Asset indisponible:', assetId, error);
          if (!destroyed && node.attrs.assetId === assetId) showMissing();
        }
      );
    };
    const sync = () => {
      video.style.width = typeof node.attrs.width === 'number' ? `${node.attrs.width}px` : '';
      load();
    };
    sync();
    return {
      dom: wrapper,
      update(next) {
        if (next.type !== node.type) return false;
        node = next;
        sync();
        return true;
      },
      stopEvent: (event) => handles.includes(event.target as HTMLElement) || event.target === video,
      ignoreMutation: () => true,
      destroy() {
        destroyed = true;
        video.pause?.();
        video.removeAttribute('src');
      }
    };
  };
}

export function documentVideoNode(options: MediaNodeOptions = {}) {
  return storedNode('video').extend({
    addAttributes: () => ({
      assetId: dual((el) => text(el.getAttribute('data-asset-id')), (el) => text(el.getAttribute('data-asset-id'))),
      width: dual((el) => landedNumber(el.getAttribute('data-width')), (el) => integer(el.getAttribute('width')))
    }),
    parseHTML: () => [{ tag: 'div[data-node="video"]' }, { tag: 'video[data-asset-id]' }],
    renderHTML: ({ node }) => {
      const html: Record<string, string> = { controls: 'true' };
      if (typeof node.attrs.assetId === 'string' && node.attrs.assetId !== '') html['data-asset-id'] = node.attrs.assetId;
      if (typeof node.attrs.width === 'number' && Number.isFinite(node.attrs.width)) html.width = String(Math.round(node.attrs.width));
      return ['video', html];
    },
    ...(options.view ? { addNodeView: () => videoNodeView(options.deps) } : {})
  });
}

// Board frame and object card: their page forms; their views are components.

const hiddenSpan = (content: string): [string, Record<string, string>, string] => ['span', { style: 'display:none', 'aria-hidden': 'true' }, content];
const stringAttr = (value: unknown): string => (typeof value === 'string' ? value : '');

export const frameAttrs = {
  whiteboardId: dual(data('whiteboard-id'), data('frame-whiteboard'), ''),
  frameId: dual(data('frame-id'), data('frame-id'), ''),
  frameName: dual(data('frame-name'), data('frame-name'), '')
};

export function frameHtml(attrs: Record<string, unknown>) {
  const whiteboardId = stringAttr(attrs.whiteboardId);
  const frameName = stringAttr(attrs.frameName);
  return [
    'div',
    { 'data-frame-whiteboard': whiteboardId, 'data-frame-id': stringAttr(attrs.frameId), 'data-frame-name': frameName },
    hiddenSpan(`${frameName}@${whiteboardId}`)
  ] as const;
}

export const objectCardAttrs = {
  objectId: dual(data('object-id'), (el) => el.getAttribute('data-objectcardview') || el.querySelector('span')?.textContent?.trim() || '', ''),
  templateId: dual(data('template-id'), data('template'), ''),
  displayMode: dual(data('display-mode'), (el) => el.getAttribute('data-displaymode') || 'card', 'card')
};

export function objectCardHtml(attrs: Record<string, unknown>) {
  const objectId = stringAttr(attrs.objectId);
  const templateId = stringAttr(attrs.templateId);
  const html: Record<string, string> = { 'data-objectcardview': objectId, 'data-displaymode': stringAttr(attrs.displayMode) || 'card' };
  if (templateId !== '') html['data-template'] = templateId;
  return ['div', html, hiddenSpan(objectId)] as const;
}

export type FrameViewProps = { whiteboardId: string; frameId: string; frameName: string };
export type ObjectCardViewProps = { objectId: string; templateId: string; displayMode: string };

type ViewedNodeSpec<P> = {
  attrs: Record<string, object>;
  tags: string[];
  html(attrs: Record<string, unknown>): unknown;
  className: string;
  props(attrs: Record<string, unknown>): P;
};

/** A stored block node with its page form, drawn by a page component when one is given. */
function viewedStoredNode<P extends Record<string, unknown>>(name: string, config: ViewedNodeSpec<P>, view?: Component<P>) {
  return storedNode(name).extend({
    addAttributes: () => config.attrs,
    parseHTML: () => config.tags.map((tag) => ({ tag })),
    renderHTML: ({ node }) => config.html(node.attrs) as DOMOutputSpec,
    ...(view
      ? { addNodeView: () => componentNodeView<P>({ className: config.className, component: view, buildProps: ({ node }) => config.props(node.attrs) }) }
      : {})
  });
}

/** The board frame node; `view` draws the frame live (the page's component). */
export const documentFrameNode = (view?: Component<FrameViewProps>) =>
  viewedStoredNode<FrameViewProps>(
    'frame',
    {
      attrs: frameAttrs,
      tags: ['div[data-node="frame"]', 'div[data-frame-whiteboard]'],
      html: frameHtml,
      className: 'frame-embed-wrapper',
      props: (attrs) => ({ whiteboardId: stringAttr(attrs.whiteboardId), frameId: stringAttr(attrs.frameId), frameName: stringAttr(attrs.frameName) })
    },
    view
  );

/** The object card node; `view` shows the object (the page's component). */
export const documentObjectCardNode = (view?: Component<ObjectCardViewProps>) =>
  viewedStoredNode<ObjectCardViewProps>(
    'objectCardView',
    {
      attrs: objectCardAttrs,
      tags: ['div[data-node="objectCardView"]', 'div[data-objectcardview]'],
      html: objectCardHtml,
      className: 'object-inline-view-wrapper',
      props: (attrs) => ({ objectId: stringAttr(attrs.objectId), templateId: stringAttr(attrs.templateId), displayMode: stringAttr(attrs.displayMode) || 'card' })
    },
    view
  );
