// A coloured box of blocks with an icon at its left. Colour and icon are
// free texts of the document, so a peer may have written anything there:
// both pass `safeCssColor` before they reach a style, and only a valid icon
// reference is drawn.

import { Node, type Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';
import { validIconRef } from '$lib/api/records';
import { mountFloating, type Floating } from '$lib/ui/floating';
import IconPicker from '$lib/ui/icon-picker/LazyIconPicker.svelte';
import { drawIcon } from '$lib/ui/icons/draw';
import { iconWorkspaceId } from '$lib/ui/icons/workspace';
import type { Anchor } from '$lib/ui/placement';
import { safeCssColor } from '../marks/css';

export const calloutColors: readonly { value: string; label: string }[] = [
  { value: '#9e9e9e', label: 'Fond gris' },
  { value: '#60a6eb', label: 'Fond bleu' },
  { value: '#60eb67', label: 'Fond vert' },
  { value: '#ebbb60', label: 'Fond jaune' },
  { value: '#eb6060', label: 'Fond rouge' },
  { value: '#cd60eb', label: 'Fond violet' },
  { value: '#60e0eb', label: 'Fond turquoise' },
  { value: '#eb8160', label: 'Fond marron' }
];
/** The eight values alone: also the palette of cell backgrounds and of the block menu's callout colours. */
export const calloutPalette: readonly string[] = calloutColors.map((c) => c.value);

export const calloutPresets: Readonly<Record<string, { color: string; icon: string }>> = {
  info: { color: '#1976d2', icon: 'ℹ️' },
  warning: { color: '#f9a825', icon: '⚠️' },
  danger: { color: '#c62828', icon: '🚫' },
  success: { color: '#2e7d32', icon: '✅' }
};
export const defaultCalloutColor = '#9e9e9e';
export const defaultCalloutIcon = 'reicon:info-circle';

type Attrs = Readonly<Record<string, unknown>>;

const presetOf = (attrs: Attrs) => (typeof attrs.type === 'string' && Object.hasOwn(calloutPresets, attrs.type) ? calloutPresets[attrs.type] : undefined);

export function calloutColor(attrs: Attrs): string {
  if (typeof attrs.color === 'string' && attrs.color !== '') return attrs.color;
  return presetOf(attrs)?.color ?? defaultCalloutColor;
}

/** The colour as it may be written into a style: a refused colour gives the default grey. */
export const safeCalloutColor = (attrs: Attrs): string => safeCssColor(calloutColor(attrs)) ?? defaultCalloutColor;

/** The icon colour as it may reach a style, or none. */
export const safeCalloutIconColor = (attrs: Attrs): string | null => safeCssColor(attrs.iconColor);

export function calloutIcon(attrs: Attrs): string {
  if (attrs.iconRemoved === true) return '';
  const icon = validIconRef(attrs.icon);
  if (icon !== null) return icon;
  return presetOf(attrs)?.icon ?? defaultCalloutIcon;
}

/** Overlays the changes on the callout's attributes at `pos`, in one transaction; nothing for another node. */
export function updateCalloutAttrs(editor: Editor, pos: number, changes: Record<string, unknown>): boolean {
  const node = editor.state.doc.nodeAt(pos);
  if (!node || node.type.name !== 'callout') return false;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...changes }));
  return true;
}

type PickerProps = {
  icon: string | null;
  color: string | null;
  workspaceId: string | null;
  anchorElement: Element | null;
  onPick: (reference: string | null) => void;
  onPickColor: (color: string | null) => void;
  onClose: () => void;
};

export function openCalloutIconPicker(
  editor: Editor,
  getPos: () => number | undefined,
  anchorElement: Element | null,
  getRect: () => Anchor | null,
  onClosed: () => void
): Floating<PickerProps> | null {
  const pos = getPos();
  const node = pos === undefined ? null : editor.state.doc.nodeAt(pos);
  if (!node || node.type.name !== 'callout') return null;
  let layer: Floating<PickerProps> | null = null;
  const close = () => {
    layer?.close();
    onClosed();
  };
  const set = (changes: Record<string, unknown>) => {
    const at = getPos();
    if (at !== undefined) updateCalloutAttrs(editor, at, changes);
  };
  const props = (): PickerProps => {
    const current = (() => {
      const at = getPos();
      return (at === undefined ? null : editor.state.doc.nodeAt(at)) ?? node;
    })();
    return {
      icon: calloutIcon(current.attrs) || null,
      color: safeCalloutIconColor(current.attrs),
      workspaceId: iconWorkspaceId(),
      anchorElement,
      onPick: (reference) => {
        set(reference === null ? { icon: '', iconRemoved: true } : { icon: reference, iconRemoved: false });
        close();
      },
      onPickColor: (color) => {
        set({ iconColor: color });
        layer?.update(props());
      },
      onClose: close
    };
  };
  layer = mountFloating(IconPicker, props(), { getRect }, { placement: 'below' });
  return layer;
}

const rectOf = (el: Element): Anchor => {
  const r = el.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
};

class CalloutView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private button: HTMLButtonElement;
  private dropIcon: () => void = () => {};
  private picker: Floating<PickerProps> | null = null;

  constructor(
    private node: PmNode,
    private editor: Editor,
    private getPos: () => number | undefined
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'callout-block';
    this.button = document.createElement('button');
    this.button.type = 'button';
    this.button.className = 'callout-emoji-btn';
    this.button.tabIndex = -1;
    this.button.contentEditable = 'false';
    this.button.title = "Changer l'icône";
    this.button.addEventListener('mousedown', (event) => event.preventDefault());
    this.button.addEventListener('click', this.onClick);
    this.contentDOM = document.createElement('div');
    this.contentDOM.className = 'callout-content';
    this.dom.append(this.button, this.contentDOM);
    this.paintColor();
    this.drawIcon();
  }

  private onClick = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (!this.editor.isEditable) return;
    if (this.picker) return this.closePicker();
    this.picker = openCalloutIconPicker(this.editor, this.getPos, this.button, () => rectOf(this.button), () => (this.picker = null));
  };

  private closePicker() {
    const open = this.picker;
    this.picker = null;
    open?.close();
  }

  private paintColor() {
    this.dom.style.setProperty('--callout-color', safeCalloutColor(this.node.attrs));
  }

  private drawIcon() {
    this.dropIcon();
    const icon = calloutIcon(this.node.attrs);
    this.dom.classList.toggle('has-icon', icon !== '');
    this.dropIcon = drawIcon(this.button, icon, { size: 18, color: safeCalloutIconColor(this.node.attrs) });
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    const before = this.node.attrs;
    this.node = node;
    this.paintColor();
    const after = node.attrs;
    if (['icon', 'type', 'iconRemoved', 'iconColor'].some((key) => before[key] !== after[key])) this.drawIcon();
    return true;
  }

  ignoreMutation(mutation: MutationRecord | { type: 'selection'; target: globalThis.Node }): boolean {
    if (mutation.type === 'selection') return false;
    return !this.contentDOM.contains(mutation.target);
  }

  stopEvent(event: Event): boolean {
    const target = event.target;
    if (!(target instanceof globalThis.Node)) return false;
    return this.button.contains(target) || (this.picker?.el.contains(target) ?? false);
  }

  destroy(): void {
    this.closePicker();
    this.dropIcon();
    this.button.replaceChildren();
  }
}

export const Callout = Node.create({
  name: 'callout',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes: () => ({
    type: { default: null, rendered: false, parseHTML: (el: HTMLElement) => (el.hasAttribute('data-callout-type') ? el.getAttribute('data-callout-type') || 'info' : null) },
    color: { default: null, rendered: false, parseHTML: (el: HTMLElement) => (el.hasAttribute('data-callout-color') ? el.getAttribute('data-callout-color') || defaultCalloutColor : null) },
    icon: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-callout-icon') ?? (el.hasAttribute('data-callout-color') ? '' : null) },
    iconColor: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-callout-icon-color') },
    iconRemoved: {
      default: false,
      rendered: false,
      parseHTML: (el: HTMLElement) => el.hasAttribute('data-callout-color') && !el.getAttribute('data-callout-icon')
    }
  }),
  parseHTML: () => [{ tag: 'div[data-callout-color]' }, { tag: 'div[data-callout-type]' }],
  renderHTML({ node }) {
    const color = safeCalloutColor(node.attrs);
    const html: Record<string, string> = { 'data-callout-color': color, 'data-callout-icon': calloutIcon(node.attrs), class: 'callout' };
    // The preset survives a copy or a restored version, not only its look.
    if (typeof node.attrs.type === 'string' && node.attrs.type !== '') html['data-callout-type'] = node.attrs.type;
    const iconColor = safeCalloutIconColor(node.attrs);
    if (iconColor !== null) html['data-callout-icon-color'] = iconColor;
    html.style = `--callout-color:${color}`;
    return ['div', html, 0];
  },
  addNodeView() {
    return ({ node, editor, getPos }) => new CalloutView(node, editor, getPos as () => number | undefined);
  }
});
