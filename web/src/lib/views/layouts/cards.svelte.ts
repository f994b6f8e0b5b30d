// The live pieces of cards: task chip facts, card images resolved from the
// image property, and the first-visibility behaviour that defers previews.

import type { Attachment } from 'svelte/attachments';
import type { ObjectRecord } from '$lib/api/records';
import { getAssetDataUrl } from '$lib/api/commands/assets';
import { pmStore } from '$lib/stores/pm.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { pageNow } from '$lib/stores/page-now.svelte';
import { localDateText, taskFacts } from '../previews/facts';
import { registerHoverPreview } from '../previews/hover';
import { startItemDrag, valueIn } from './items';

export type TaskChipInfo = { statusLabel: string; statusColor: string | null; deadline: string | null; overdue: boolean };

/** Read on screen, "today" moves on at midnight: a card drawn yesterday turns late by itself. */
export function taskChipInfo(taskId: string, today = localDateText(new Date(pageNow.current))): TaskChipInfo | null {
  const task = pmStore.lists.taskById(taskId);
  if (!task) return null;
  const facts = taskFacts(task, pmStore.taskStatuses, today);
  return { statusLabel: facts.statusLabel, statusColor: facts.statusColor, deadline: facts.deadline, overdue: facts.overdue };
}

/** The asset id a card shows: only a single text value is an image. */
export function imageAssetOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** A live map from object id to image address, recomputed when the objects or the property change. */
export function cardImageSources(objects: () => readonly ObjectRecord[], imagePropertyId: () => string) {
  let sources = $state<ReadonlyMap<string, string>>(new Map());
  let generation = 0;
  $effect(() => {
    const propertyId = imagePropertyId();
    const shown = objects();
    const run = ++generation;
    if (propertyId === '') {
      sources = new Map();
      return;
    }
    const workspaceId = activeWorkspace.id;
    const wanted = shown.flatMap((object) => {
      const assetId = imageAssetOf(valueIn(workspaceStore.valuesOf(object.id), propertyId));
      return assetId ? [{ objectId: object.id, assetId }] : [];
    });
    void Promise.all(
      wanted.map(async ({ objectId, assetId }) => {
        if (!workspaceId) return null;
        try {
          const url = await getAssetDataUrl(workspaceId, assetId);
          return url ? ([objectId, url] as const) : null;
        } catch (error) {
          console.error('[collections] image of a card not resolved', assetId, error);
          return null;
        }
      })
    ).then((resolved) => {
      if (run !== generation) return;
      sources = new Map(resolved.filter((entry): entry is readonly [string, string] => entry !== null));
    });
  });
  return {
    get current(): ReadonlyMap<string, string> {
      return sources;
    }
  };
}

/** Calls back once, the first time the element meets the viewport. */
export function whenVisible(callback: () => void): Attachment<HTMLElement> {
  return (element) => {
    const View = element.ownerDocument.defaultView;
    if (!View || typeof View.IntersectionObserver !== 'function') {
      callback();
      return;
    }
    const observer = new View.IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) {
        observer.disconnect();
        callback();
      }
    });
    observer.observe(element);
    return () => observer.disconnect();
  };
}

// A gallery draws thousands of cards at once, so a card carries no listener
// or registration of its own: its hover card is registered the first time
// the pointer comes over it, and one listener of the page starts the drags.

const armed = new Map<HTMLElement, () => void>();

/** Registers the card's hover preview on its first pointerover, which comes before its pointerenter. */
export function armCardHover(card: HTMLElement, objectId: string): void {
  if (armed.has(card)) return;
  // Cards that left the page give their registration back here, so the
  // registry holds no more than the hovered cards still shown.
  for (const [element, unregister] of armed) {
    if (!element.isConnected) {
      unregister();
      armed.delete(element);
    }
  }
  armed.set(card, registerHoverPreview(card, () => ({ objectId })));
}

/** How many cards hold a hover registration. */
export const armedCardCount = (): number => armed.size;

export const CARD_ATTRIBUTE = 'data-collection-card';
let dragsListening = false;

/** Starts, once per page, the listener that turns a drag begun on a card into an object drag. */
export function listenForCardDrags(doc: Document): void {
  if (dragsListening) return;
  dragsListening = true;
  // Capturing at the document runs before any enclosing item hears the
  // drag, and after the window's own reset of the previous drag.
  doc.addEventListener(
    'dragstart',
    (event) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      const card = target.closest<HTMLElement>(`[${CARD_ATTRIBUTE}]`);
      const objectId = card?.dataset.objectId;
      if (!card || !objectId || card.getAttribute('draggable') !== 'true') return;
      startItemDrag(event, objectId);
    },
    true
  );
}
