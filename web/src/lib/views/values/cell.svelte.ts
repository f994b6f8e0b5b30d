// A table cell of one property: drawn plainly on its own element, with no
// component behind it, until the pointer, the focus or a click reaches it;
// then the property field is mounted in it, awake, and handed what reached
// it. A table holds a thousand cells and the user works in one at a time:
// plain cells hold no listeners of their own (see `listenFor`).
import { flushSync, mount, unmount, untrack } from 'svelte';
import type { Attachment } from 'svelte/attachments';
import type { ResolvedRelation } from '../../api/records';
import { sameData } from '../../stores/reuse';
import PropertyField, { drawPlainField, editFromCell, plainDrawingOf, type Definition, type PlainDrawing } from './PropertyField.svelte';
import { installWidthRules } from './PropertyValueEditor.svelte';
import type { ValueCommit } from './entries';

export type CellField = {
  definition: Definition;
  value: unknown;
  objectId: string;
  relations?: readonly ResolvedRelation[];
  editable?: boolean;
  collapsible?: boolean;
  onCommit?: ValueCommit;
};

const wakesOn = ['pointerover', 'focusin', 'click'] as const;

// What wakes each plain cell, by its element.
const wakers = new WeakMap<Element, (event: Event) => void>();
const listening = new WeakSet<Document>();

function wakeReached(event: Event) {
  const host = (event.target as Element | null)?.closest?.('[data-plain]');
  if (host) wakers.get(host)?.(event);
}

// One listener of each kind for every plain cell of a document, installed by
// the first one drawn, so that drawing and taking down a table adds and
// removes none. They listen in the capture phase: a handler on the way that
// stops an event (a dialog, a menu holding a table) cannot keep a cell from
// waking, and the cell still wakes before anything below it sees the event,
// as a listener of its own would have.
function listenFor(document: Document) {
  if (listening.has(document)) return;
  listening.add(document);
  for (const type of wakesOn) document.addEventListener(type, wakeReached, true);
}

function controls(field: HTMLElement): HTMLElement[] {
  return [...field.querySelectorAll<HTMLElement>('button, a[href], input, [tabindex]')].filter(
    (element) => !element.matches(':disabled, [tabindex="-1"]') && !element.closest('[aria-hidden="true"]')
  );
}

// Whether the focus came into `cell` from after it (Shift+Tab).
function focusFromAfter(cell: HTMLElement, event: FocusEvent): boolean {
  const from = event.relatedTarget;
  return from instanceof Node && (cell.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

// Hands the woken field what reached its cell. Tab reached the plain
// drawing: the focus goes to the first control (the last, coming back with
// Shift+Tab). A click (no pointer came first) goes to the control now drawn
// where it was clicked, else to the first; in a cell of one text-like
// value it edits.
function reachWoken(event: Event, field: HTMLElement, fieldCell: boolean, backwards: boolean) {
  if (event.type === 'click' && fieldCell) {
    editFromCell(event as MouseEvent, field);
    return;
  }
  const found = controls(field);
  if (event.type === 'focusin') {
    (backwards ? found.at(-1) : found[0])?.focus();
    return;
  }
  if (event.type !== 'click') return;
  const { clientX, clientY } = event as MouseEvent;
  const under = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(clientX, clientY) : null;
  const control = under && field.contains(under) ? under.closest<HTMLElement>('button, a[href], input') : null;
  (control ?? found[0])?.click();
}

/**
 * The attachment of a cell's element. `read` gives the field's props and is
 * read again wherever they are used, as a component reads its props;
 * `context` is the context of the component drawing the table, which the
 * woken field is given.
 *
 * A plain cell draws again only when what it shows changed: a reload that
 * reads back the same value, a change to another row or a new order of the
 * rows leaves its nodes as they are.
 */
export function propertyCell(read: () => CellField, context?: Map<unknown, unknown>): Attachment<HTMLElement> {
  // The cell stays plain until it wakes, and then holds its field until
  // it is taken down: an open menu or a typed text is never torn down
  // under the user. An image loads its thumbnail: its cell is its field
  // from the start.
  let woken = $state(false);
  // What the plain drawing shows, the same value for as long as it shows
  // the same: the drawing below reads nothing else.
  let shown: PlainDrawing | null = null;
  const drawing = $derived.by((): PlainDrawing | 'image' => {
    // Read once, as the drawing reads it: in a table every read goes
    // through the row's values.
    const field = read();
    if (field.definition.valueKind === 'image') return 'image';
    const next = plainDrawingOf({ ...field, editable: field.editable ?? true, cell: true });
    if (shown === null || !sameData(shown, next)) shown = next;
    return shown;
  });
  return (host) => {
    if (woken) {
      const field = untrack(() =>
        mount(PropertyField, {
          target: host,
          context,
          props: {
            get definition() {
              return read().definition;
            },
            get value() {
              return read().value;
            },
            get objectId() {
              return read().objectId;
            },
            get relations() {
              return read().relations;
            },
            get editable() {
              return read().editable ?? true;
            },
            get collapsible() {
              return read().collapsible ?? true;
            },
            get onCommit() {
              return read().onCommit;
            },
            appearance: 'cell'
          }
        })
      );
      return () => void unmount(field);
    }
    const plain = drawing;
    if (plain === 'image') {
      // Run again awake, reading nothing: the field reads its own props.
      woken = true;
      return;
    }
    installWidthRules();
    const undraw = drawPlainField(host, plain);
    const { fieldCell } = plain.marks;
    const wake = (event: Event) => {
      const backwards = event.type === 'focusin' && focusFromAfter(host, event as FocusEvent);
      woken = true;
      flushSync();
      const field = host.firstElementChild as HTMLElement | null;
      if (field) reachWoken(event, field, fieldCell, backwards);
    };
    wakers.set(host, wake);
    listenFor(host.ownerDocument);
    return () => {
      wakers.delete(host);
      undraw();
    };
  };
}
