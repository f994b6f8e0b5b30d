// The board search bar's rules as plain functions: which hit is current after
// the hits or the query change, stepping through them, the count shown, and
// the keys of its input.

import { foldForSearch, searchTerms } from '$lib/whiteboard/model/search';

export type SearchFocus = {
  /** The query the focus was computed for; null once forgotten, so the next one counts as new. */
  query: string | null;
  focusedId: string | null;
  index: number;
  /** A hit the opener has already brought into view. */
  framedId: string | null;
};

export const emptySearchFocus = (): SearchFocus => ({ query: null, focusedId: null, index: -1, framedId: null });

/** The focus after the hits or the applied query changed, and the hit to bring into view (null: leave the view). */
export function nextSearchFocus(previous: SearchFocus, hits: readonly string[], query: string): { focus: SearchFocus; reveal: string | null } {
  if (hits.length === 0) return { focus: { query, focusedId: null, index: -1, framedId: previous.query === query ? previous.framedId : null }, reveal: null };
  if (previous.query !== query) {
    const first = hits[0];
    return { focus: { query, focusedId: first, index: 0, framedId: null }, reveal: first === previous.framedId ? null : first };
  }
  if (previous.focusedId === null) return { focus: { ...previous, focusedId: hits[0], index: 0 }, reveal: hits[0] };
  const at = hits.indexOf(previous.focusedId);
  if (at >= 0) return { focus: { ...previous, index: at }, reveal: null };
  const index = Math.min(Math.max(previous.index, 0), hits.length - 1);
  return { focus: { ...previous, focusedId: hits[index], index }, reveal: null };
}

/** One step through the hits with wrap-around; null when there is nothing to step to. */
export function stepSearchFocus(focus: SearchFocus, hits: readonly string[], direction: 1 | -1): SearchFocus | null {
  if (hits.length === 0) return null;
  const at = focus.focusedId === null ? -1 : hits.indexOf(focus.focusedId);
  const index = at < 0 ? (direction === 1 ? 0 : hits.length - 1) : (at + direction + hits.length) % hits.length;
  return { ...focus, focusedId: hits[index], index };
}

/** Whether every word of the query is in the board's own name. */
export function boardNameMatches(boardName: string, query: string): boolean {
  const words = searchTerms(query);
  const name = foldForSearch(boardName);
  return words.length > 0 && words.every((word) => name.includes(word));
}

/** The count beside the input; null while the query is empty. */
export function searchCountText(query: string, hitCount: number, index: number, boardName: string): string | null {
  if (searchTerms(query).length === 0) return null;
  if (hitCount > 0) return `${Math.max(index, 0) + 1} / ${hitCount}`;
  return boardNameMatches(boardName, query) ? 'Le nom du tableau correspond' : 'Aucun résultat';
}

export type SearchKeyAction = 'next' | 'previous' | 'close' | 'select' | null;

type KeyLike = { key: string; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean };

/** What a key typed in the input does; null for keys the input keeps. */
export function searchInputKey(event: KeyLike): SearchKeyAction {
  if (event.key === 'Enter') return event.shiftKey ? 'previous' : 'next';
  if (event.key === 'ArrowDown') return 'next';
  if (event.key === 'ArrowUp') return 'previous';
  if (event.key === 'Escape') return 'close';
  if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'f') return 'select';
  return null;
}
