// A table cell of one property: drawn plainly on its own element, with no
// component behind it, until the pointer, the focus or a click reaches it;
// then the property field is mounted in it, awake, and handed what reached
// it. A table holds a thousand cells and the user works in one at a time.
import { flushSync, mount, unmount, untrack } from 'svelte';
import type { Attachment } from 'svelte/attachments';
import type { ResolvedRelation } from '../../api/records';
import PropertyField, { drawFieldElement, drawsPlainly, editFromCell, focusFromAfter, isFieldCell, reachWoken, type Definition } from './PropertyField.svelte';
import { installWidthRules } from './PropertyValueEditor.svelte';

export type CellField = {
  definition: Definition;
  value: unknown;
  objectId: string;
  relations?: readonly ResolvedRelation[];
  editable?: boolean;
  collapsible?: boolean;
  onCommit?: (value: unknown) => unknown;
};

const wakesOn = ['pointerover', 'focusin', 'click'] as const;

/**
 * The attachment of a cell's element. `read` gives the field's props and is
 * read again wherever they are used, as a component reads its props;
 * `context` is the context of the component drawing the table, which the
 * woken field is given.
 */
export function propertyCell(read: () => CellField, context?: Map<unknown, unknown>): Attachment<HTMLElement> {
  // The cell stays plain until it wakes, and then holds its field until
  // it is taken down: an open menu or a typed text is never torn down
  // under the user. An image loads its thumbnail: its cell is its field
  // from the start.
  let woken = $state(false);
  return (host) => {
    if (woken || untrack(() => !drawsPlainly(true, false, read().definition.valueKind))) {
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
            appearance: 'cell',
            woken: true
          }
        })
      );
      return () => void unmount(field);
    }
    const shown = read();
    const editable = shown.editable ?? true;
    const kind = shown.definition.valueKind;
    installWidthRules();
    const own = host.className;
    host.className = 'property-field';
    const undraw = drawFieldElement(host, { ...shown, editable, cell: true }, true);
    const fieldCell = isFieldCell(true, shown.definition.containerKind === 'list', editable, kind);
    const wake = (event: Event) => {
      const backwards = event.type === 'focusin' && focusFromAfter(host, event as FocusEvent);
      woken = true;
      flushSync();
      const field = host.firstElementChild as HTMLElement | null;
      if (!field) return;
      if (event.type === 'click' && fieldCell) editFromCell(event as MouseEvent, field);
      else reachWoken(event, field, backwards);
    };
    for (const type of wakesOn) host.addEventListener(type, wake);
    return () => {
      for (const type of wakesOn) host.removeEventListener(type, wake);
      undraw();
      host.className = own;
    };
  };
}
