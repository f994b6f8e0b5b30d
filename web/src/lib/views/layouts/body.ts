// What a collection body shows, which block a host mounts, and the small
// rules of its height handle and captions.

import { relativeAge } from '$lib/content/authors';
import { automaticListShown, type AutomaticKind, type ViewSource } from '../state';

export const MIN_VIEW_HEIGHT = 80;
export const CAPTION_TICK_MS = 30_000;

export type BodyInput = {
  viewType: string;
  objectCount: number;
  loading: boolean;
  error: string;
  readOnly: boolean;
  source: ViewSource;
  autoSource: AutomaticKind | null;
  hasActiveFilters: boolean;
  awaitingType: boolean;
  freeViewUsable: boolean;
  canChooseType: boolean;
  canClearFilters: boolean;
  projectModuleOn: boolean;
};

export type BodyContent =
  | { kind: 'loading'; text: 'Chargement…' }
  | { kind: 'error'; text: string }
  | { kind: 'board' }
  | { kind: 'awaitingType'; text: string; chooseButton: boolean }
  | { kind: 'empty'; text: string; addButton: boolean; clearButton: boolean }
  | { kind: 'carousel' }
  | { kind: 'gallery' }
  | { kind: 'list' }
  | { kind: 'table' };

/** The first rule that holds, in order. */
export function bodyContent(input: BodyInput): BodyContent {
  if (input.loading) return { kind: 'loading', text: 'Chargement…' };
  if (input.error !== '') return { kind: 'error', text: input.error };
  if (input.viewType === 'kanban' && input.source === 'type') return { kind: 'board' };
  if (input.awaitingType) {
    return { kind: 'awaitingType', text: 'Choisis un ou plusieurs types', chooseButton: !input.readOnly && input.canChooseType };
  }
  if (input.objectCount === 0) {
    if (input.source === 'manual') {
      return input.freeViewUsable
        ? { kind: 'empty', text: 'Glisse des objets ici, ou ajoute-en un', addButton: true, clearButton: false }
        : { kind: 'empty', text: 'Cette vue est vide.', addButton: false, clearButton: false };
    }
    if (input.source === 'auto') {
      return { kind: 'empty', text: automaticListShown(input.autoSource, input.projectModuleOn).emptyMessage, addButton: false, clearButton: false };
    }
    if (input.hasActiveFilters) {
      return { kind: 'empty', text: 'Aucun objet ne correspond', addButton: false, clearButton: !input.readOnly && input.canClearFilters };
    }
    return { kind: 'empty', text: 'Aucun objet pour l’instant.', addButton: false, clearButton: false };
  }
  if (input.viewType === 'carousel') return { kind: 'carousel' };
  if (input.viewType === 'gallery' || input.viewType === 'kanban') return { kind: 'gallery' };
  if (input.viewType === 'list') return { kind: 'list' };
  return { kind: 'table' };
}

export type ViewBlock = 'board' | 'card' | 'list' | 'table';

export function viewBlockOf(viewType: string, source: ViewSource): ViewBlock {
  if (viewType === 'kanban') return source === 'type' ? 'board' : 'card';
  if (viewType === 'gallery' || viewType === 'carousel') return 'card';
  if (viewType === 'list') return 'list';
  return 'table';
}

export const overflows = (scrollHeight: number, clientHeight: number): boolean => scrollHeight - clientHeight > 1;

export function showsHeightHandle(content: BodyContent, readOnly: boolean, canChangeHeight: boolean, overflowing: boolean, height: number | null): boolean {
  if (readOnly || !canChangeHeight) return false;
  if (content.kind !== 'gallery' && content.kind !== 'list' && content.kind !== 'table' && content.kind !== 'board') return false;
  return overflowing || height !== null;
}

/** The caption of an item of the "recently modified" list. */
export function modifiedCaption(author: string | null | undefined, updatedAt: number, nowMs: number): string {
  const when = relativeAge(updatedAt, nowMs);
  return author ? `Modifié par ${author}, ${when}` : `Modifié ${when}`;
}
