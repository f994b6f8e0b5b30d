// The side panel's tabs per surface context, as data, and the choices the
// panel makes from the layout store: which screen it shows, which tab is
// active, how the grip changes the width.

import type { Transaction } from '@tiptap/pm/state';
import { editsTextOnly } from '$lib/editor/nodes/list-items';
import type { PanelOverride } from '$lib/stores/layout.svelte';
import type { ActiveSurface } from '$lib/stores/workspace.svelte';

export type PanelContextKind = 'object' | 'objectType' | 'whiteboard';
export type PanelContext = { kind: PanelContextKind; surfaceId: string };

export type TabId = 'history' | 'cited' | 'relations' | 'frames' | 'properties' | 'settings';
export type SidePanelTab = { id: TabId; label: string; icon: string; iconSize?: number; heading: string | null };
export type ContextTabs = { tabBar: boolean; tabs: readonly SidePanelTab[] };

/** The key of the whiteboard's frames-panel shortcut with the default keys. */
export const FRAMES_PANEL_KEY_LABEL = 'Maj+F';

export const sidePanelTabs: Readonly<Record<PanelContextKind, ContextTabs>> = {
  object: {
    tabBar: true,
    tabs: [
      { id: 'history', label: 'Historique des versions', icon: 'clock', heading: 'Historique des versions' },
      { id: 'cited', label: 'Objets cités', icon: 'file', heading: 'Objets cités' },
      { id: 'relations', label: 'Relations', icon: 'link', heading: 'Relations' },
      { id: 'frames', label: 'Frames embarquées', icon: 'frame', iconSize: 20, heading: 'Frames' },
      { id: 'properties', label: 'Propriétés', icon: 'object', heading: 'Propriétés' }
    ]
  },
  objectType: { tabBar: false, tabs: [{ id: 'settings', label: 'Type', icon: 'database', heading: 'Type' }] },
  whiteboard: {
    tabBar: true,
    tabs: [
      { id: 'frames', label: `Frames (${FRAMES_PANEL_KEY_LABEL})`, icon: 'frame', iconSize: 20, heading: null },
      { id: 'properties', label: 'Propriétés', icon: 'object', heading: 'Propriétés' }
    ]
  }
};

/** The panel's context for the active surface; none on the home, the project space, the trash or nothing. */
export function panelContextOf(surface: ActiveSurface): PanelContext | null {
  if (!surface.id) return null;
  if (surface.kind === 'object' || surface.kind === 'objectType' || surface.kind === 'whiteboard') return { kind: surface.kind, surfaceId: surface.id };
  return null;
}

/** The stored tab when the context has it, else its first tab. */
export function activeTabOf(kind: PanelContextKind, stored: string): SidePanelTab {
  const { tabs } = sidePanelTabs[kind];
  return tabs.find((tab) => tab.id === stored) ?? tabs[0];
}

export type PanelCase = { kind: 'view-editor' } | { kind: 'type-schema'; objectTypeId: string } | { kind: 'tabs'; context: PanelContext } | { kind: 'empty' };

/** What the panel shows: an override screen (never on a board), the context's tabs, or nothing. */
export function panelCase(override: PanelOverride | null, context: PanelContext | null): PanelCase {
  const onBoard = context?.kind === 'whiteboard';
  if (override && !onBoard) return override.kind === 'view-editor' ? { kind: 'view-editor' } : { kind: 'type-schema', objectTypeId: override.objectTypeId };
  if (context) return { kind: 'tabs', context };
  return { kind: 'empty' };
}

/** The width asked while the grip is dragged: moving left widens (the store keeps it in bounds). */
export const gripWidth = (startWidth: number, startX: number, currentX: number): number => startWidth + startX - currentX;

/** The tab a key moves to in the tab bar, or null for another key. */
export function tabAfterKey(tabs: readonly SidePanelTab[], current: TabId, key: string): SidePanelTab | null {
  const at = Math.max(0, tabs.findIndex((tab) => tab.id === current));
  if (key === 'ArrowRight' || key === 'ArrowDown') return tabs[(at + 1) % tabs.length];
  if (key === 'ArrowLeft' || key === 'ArrowUp') return tabs[(at - 1 + tabs.length) % tabs.length];
  if (key === 'Home') return tabs[0];
  if (key === 'End') return tabs[tabs.length - 1];
  return null;
}

// ---- frames of a page ------------------------------------------------------------

export type EmbeddedFrame = { pos: number; frameName: string; whiteboardId: string };
type NodeLike = { type: { name: string }; attrs: Record<string, unknown> };
type DocLike = { descendants(visit: (node: NodeLike, pos: number) => boolean | void): void };

/** The frame nodes of a document in order, without looking inside them. */
export function embeddedFrames(doc: DocLike): EmbeddedFrame[] {
  const found: EmbeddedFrame[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name !== 'frame') return true;
    const text = (value: unknown) => (typeof value === 'string' ? value : '');
    found.push({ pos, frameName: text(node.attrs.frameName), whiteboardId: text(node.attrs.whiteboardId) });
    return false;
  });
  return found;
}

/**
 * The frames after a batch of edits that only wrote text inside text blocks
 * (no frame came or went), moved along with the text; the same list when
 * none moved. Null after any other edit: the document is then read again.
 */
export function framesAfterTextEdits(frames: EmbeddedFrame[], transactions: readonly Transaction[]): EmbeddedFrame[] | null {
  if (!transactions.every(editsTextOnly)) return null;
  let moved = false;
  const next = frames.map((frame) => {
    const pos = transactions.reduce((at, tr) => tr.mapping.map(at), frame.pos);
    moved ||= pos !== frame.pos;
    return { ...frame, pos };
  });
  return moved ? next : frames;
}
