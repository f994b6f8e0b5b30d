// The small page functions every overlay editor of the board shares: making
// an element whose presses stay out of the board, placing it over an element
// in board units (turned about the element's origin), styling it like the
// canvas drew the text, and watching the tool bars that belong to an open
// editor. Colours and fonts from the document are set one property at a
// time after their check, never as style text, so a peer's value can carry
// no other CSS.

import { safeCssColor } from '$lib/editor/marks/css';
import { resolveInk, type TextStyle } from '../render/appearance';
import { connectorLabelStyle } from '../render/connector-style';

export const COMPANION_ATTRIBUTE = 'data-rich-editor-companion';

export type OverlayBox = { x: number; y: number; rotation?: number };
export type OverlayInner = { x: number; y: number; width: number; height?: number };

const stop = (event: Event): void => event.stopPropagation();

export function createOverlayElement<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  element.className = className;
  element.spellcheck = false;
  element.setAttribute('spellcheck', 'false');
  element.addEventListener('pointerdown', stop);
  element.addEventListener('mousedown', stop);
  return element;
}

const px = (value: number): string => `${Number.isFinite(value) ? value : 0}px`;

export function placeOverlayBox(element: HTMLElement, box: OverlayBox, inner: OverlayInner): void {
  const style = element.style;
  style.left = px(box.x);
  style.top = px(box.y);
  style.width = px(inner.width);
  style.height = inner.height === undefined ? '' : px(inner.height);
  style.transformOrigin = '0 0';
  const translate = `translate(${px(inner.x)}, ${px(inner.y)})`;
  const rotation = box.rotation ?? 0;
  style.transform = rotation && Number.isFinite(rotation) ? `rotate(${rotation}deg) ${translate}` : translate;
}

export function applyOverlayTextStyle(element: HTMLElement, style: Pick<TextStyle, 'fontSize' | 'fontFamily' | 'fontWeight' | 'fontStyle' | 'lineHeight' | 'align' | 'color'>): void {
  const css = element.style;
  css.fontSize = px(style.fontSize);
  css.fontFamily = style.fontFamily;
  css.fontWeight = style.fontWeight === 'bold' ? '700' : '400';
  css.fontStyle = style.fontStyle === 'italic' ? 'italic' : 'normal';
  css.lineHeight = String(style.lineHeight);
  css.textAlign = style.align === 'center' || style.align === 'right' ? style.align : 'left';
  css.color = safeCssColor(style.color) ?? '';
}

export function applyLabelEditorStyle(input: HTMLElement, connector: Record<string, unknown>): void {
  const label = connectorLabelStyle(connector);
  const css = input.style;
  css.fontSize = px(label.fontSize);
  css.width = px(Math.max(140, Math.round(label.fontSize * 11)));
  css.fontFamily = label.fontFamily;
  css.fontWeight = label.fontWeight === 'bold' ? '700' : '400';
  css.fontStyle = label.fontStyle;
  css.textDecoration = label.strike ? 'line-through' : '';
  css.color = safeCssColor(resolveInk(connector.stroke)) ?? '';
}

export function isEditorCompanion(element: EventTarget | null | undefined): boolean {
  const el = element as Element | null | undefined;
  return typeof el?.closest === 'function' && el.closest(`[${COMPANION_ATTRIBUTE}]`) !== null;
}

export function preventLinkNavigation(click: Event): void {
  const target = click.target as Element | null;
  if (typeof target?.closest === 'function' && target.closest('a')) click.preventDefault();
}

/**
 * After the focus went to a tool bar of the editor: the next press or focus
 * that lands neither in the editor nor in a companion ends the watch and
 * calls `leave`.
 */
export class CompanionWatch {
  private handler: ((event: Event) => void) | null = null;

  get active(): boolean {
    return this.handler !== null;
  }

  start(owner: HTMLElement, leave: () => void): void {
    if (this.handler) return;
    const handler = (event: Event) => {
      const target = event.target as Node | null;
      if ((target && owner.contains(target)) || isEditorCompanion(target)) return;
      this.stop();
      leave();
    };
    this.handler = handler;
    document.addEventListener('focusin', handler, true);
    document.addEventListener('pointerdown', handler, true);
  }

  stop(): void {
    const handler = this.handler;
    if (!handler) return;
    this.handler = null;
    document.removeEventListener('focusin', handler, true);
    document.removeEventListener('pointerdown', handler, true);
  }
}

/** The page itself has the focus (switching to another window leaves editors open). */
export const pageHasFocus = (): boolean => typeof document.hasFocus !== 'function' || document.hasFocus();
