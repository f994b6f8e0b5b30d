// The embed block: an outside page, a video or map view, or a stored file,
// in a resizable frame. Its HTML form is a plain element with data
// attributes, never a frame, so a copied or pasted block loads nothing by
// itself.

import { Node } from '@tiptap/core';
import { BROWSER } from 'esm-env';
import type { Node as PmNode } from '@tiptap/pm/model';
import { componentNodeView } from './component-view';
import type { EmbedBlockProps } from './embed-flyout';
import EmbedBlockView from './LazyEmbedBlockView.svelte';

export const EMBED_DEFAULT_HEIGHT = 480;
export const EMBED_MIN_HEIGHT = 160;

const optionalText = (el: HTMLElement, name: string): string | null => {
  const value = el.getAttribute(name);
  return value === null || value === '' ? null : value;
};

/** A decimal integer height, the default when absent or unreadable. */
export function readEmbedHeight(raw: string | null): number {
  if (raw === null || !/^\s*\d+\s*$/.test(raw)) return EMBED_DEFAULT_HEIGHT;
  return Number(raw);
}

const textAttribute = (html: string) => ({ default: null, rendered: false, parseHTML: (el: HTMLElement) => optionalText(el, html) });

function propsOf(node: PmNode): Pick<EmbedBlockProps, 'src' | 'assetId' | 'fileName' | 'height'> {
  const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
  const height = Number(node.attrs.height);
  return {
    src: text(node.attrs.src),
    assetId: text(node.attrs.assetId),
    fileName: text(node.attrs.fileName),
    height: Number.isFinite(height) && height > 0 ? height : EMBED_DEFAULT_HEIGHT
  };
}

/** The block's HTML attributes: each source attribute only when set, the height always. */
export function embedHtmlAttributes(node: PmNode): Record<string, string> {
  const { src, assetId, fileName, height } = propsOf(node);
  const html: Record<string, string> = { 'data-embed': '' };
  if (src !== null) html['data-embed-src'] = src;
  if (assetId !== null) html['data-embed-asset'] = assetId;
  if (fileName !== null) html['data-embed-name'] = fileName;
  html['data-embed-height'] = String(Math.round(height));
  return html;
}

export const Embed = Node.create({
  name: 'embed',
  group: 'block',
  atom: true,
  draggable: true,
  selectable: true,
  addAttributes() {
    return {
      src: textAttribute('data-embed-src'),
      assetId: textAttribute('data-embed-asset'),
      fileName: textAttribute('data-embed-name'),
      height: { default: EMBED_DEFAULT_HEIGHT, rendered: false, parseHTML: (el: HTMLElement) => readEmbedHeight(el.getAttribute('data-embed-height')) }
    };
  },
  parseHTML: () => [{ tag: 'div[data-embed]' }],
  renderHTML: ({ node }) => ['div', embedHtmlAttributes(node)],
  addNodeView() {
    // A page component: where Svelte runs without a browser build the HTML form is drawn.
    if (!BROWSER || typeof document === 'undefined') return null;
    return componentNodeView<EmbedBlockProps>({
      className: 'embed-block-wrapper',
      component: EmbedBlockView,
      shouldRemount: (previous, next) => previous.attrs.src !== next.attrs.src || previous.attrs.assetId !== next.attrs.assetId,
      buildProps(context) {
        const props = $state<EmbedBlockProps>({
          ...propsOf(context.node),
          editable: context.editor.isEditable,
          updateAttrs: (changes) => context.updateAttrs(changes),
          replaceWithBlock: (content) => context.replaceWithBlock(content)
        });
        return props;
      },
      setup(context, props) {
        const follow = () => {
          const next = propsOf(context.node);
          if (props.height !== next.height) props.height = next.height;
          if (props.fileName !== next.fileName) props.fileName = next.fileName;
          if (props.editable !== context.editor.isEditable) props.editable = context.editor.isEditable;
        };
        context.editor.on('transaction', follow);
        context.editor.on('update', follow);
        return () => {
          context.editor.off('transaction', follow);
          context.editor.off('update', follow);
        };
      }
    });
  }
});
