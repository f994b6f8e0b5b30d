// The sidebar tree's rows as plain elements. A tree of thousands of rows
// drawn as components cost tens of reactive nodes and several icon copies a
// row; here each row is one clone of a prepared row (its drawings in it).
// The tree is one flat list of its shown rows (tree-rows.ts), set in by
// depth, of which only those of the row window are drawn, with spacers for
// the others; one pass over them, run again when what they show changes,
// updates what differs in each. The caller listens on the list (one
// listener per event kind for every row) and finds the row an event
// belongs to with `rowAt`.

import { canHoldChildren, isWhiteboardEntry, type TreeNode } from '../../api/model';
import { nextIconSuffix, rescopeUiIcon, uiIconCopy, uiIconHasIds } from '../../ui/icons/svg';
import { displayName } from './tree-drag';
import { WINDOW_INDEX_ATTRIBUTE, type WindowEntry } from '../../ui/row-window.svelte';
import type { ShownRow } from './tree-rows';

/** What every row's look depends on besides its node, read once per pass. */
export type TreeLook = {
  isExpanded(id: string): boolean;
  activeObjectId: string | null;
  activeWhiteboardId: string | null;
  locked: boolean;
  renamingId: string | null;
  /** The name a row shows: its stored one, or the one sent while its rename is on its way. */
  nameOf(node: TreeNode): string;
  /** Whether the object type has a drawing of its own, which `drawTypeIcon` draws. */
  typeHasIcon(objectTypeId: string): boolean;
};

/** A drawn row: its node as last drawn, where it sits, and its controls. */
export type TreeRow = {
  node: TreeNode;
  parentPath: string;
  readonly item: HTMLLIElement;
  readonly row: HTMLElement;
  chevron: HTMLButtonElement | null;
  createPage: HTMLButtonElement | null;
  createBoard: HTMLButtonElement | null;
  more: HTMLButtonElement | null;
  renameInput: HTMLInputElement | null;
};

export type TreeViewHooks = {
  /** Draws the type's own drawing into `box`; gives what removes it. */
  drawTypeIcon(box: HTMLElement, objectTypeId: string): () => void;
  /** The field that renames `row`'s entry, made for it (listeners, value, focus). */
  renameField(row: TreeRow): HTMLInputElement;
};

// Which drawing a row's icon is: a board, the type's own, or the file.
type IconKind = 'board' | 'own' | 'file';

type Row = TreeRow & {
  index: number;
  slot: HTMLElement;
  iconBox: HTMLElement;
  icon: { kind: IconKind; typeId: string | null; remove: (() => void) | null };
  name: HTMLElement;
  actions: HTMLElement;
  selected: boolean;
  expanded: boolean;
  hasChildren: boolean;
  canHold: boolean;
  controls: number;
  shownName: string | null;
  renaming: boolean;
  depth: number;
  at: number;
};
// A row's controls: the two that create inside, the one that opens the menu.
const CREATE = 2;
const MORE = 1;

const text = (value: string) => document.createTextNode(value);
function element<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string>, ...children: (Node | string)[]): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) made.setAttribute(name, value);
  made.append(...children);
  return made;
}

export function createTreeView(root: HTMLUListElement, hooks: TreeViewHooks) {
  const icon = (name: string, width: number, height = width) =>
    element('span', { class: 'ui-icon', 'aria-hidden': 'true', style: `width: ${width}px; height: ${height}px;` }, uiIconCopy(name, 'proto'));
  const button = (className: string, title: string, ...children: (Node | string)[]) =>
    element('button', { type: 'button', class: className, title, 'aria-label': title }, ...children);

  // The prepared parts, cloned for each row. The row itself comes as the
  // usual one: a page's, its file drawing and its three controls in it.
  const drawings: Record<Exclude<IconKind, 'own'>, [HTMLElement, string]> = {
    board: [icon('whiteboard', 16), 'whiteboard'],
    file: [icon('file', 20), 'file']
  };
  const chevronProto = button('chevron', '', icon('collapse', 10, 6));
  const createPageProto = button('action', 'Nouvelle page dedans', icon('file-plus', 16));
  const createBoardProto = button('action', 'Nouveau whiteboard dedans', icon('whiteboard-plus', 16));
  const moreProto = button('action more', "Plus d'options", '⋮');
  const clone = <E extends Node>(proto: E): E => proto.cloneNode(true) as E;
  const spaced = (parts: Node[]) => parts.flatMap((part, at) => (at === 0 ? [part] : [text(' '), part]));
  const rowProto = element(
    'li',
    { role: 'none', class: 'node', 'data-path': '', 'data-parent-path': '', 'data-index': '', 'data-can-hold': 'true' },
    element(
      'div',
      { class: 'row', role: 'treeitem', tabindex: '0', 'aria-selected': 'false' },
      element('span', { class: 'icon-slot' }, element('span', { class: 'icon' }, clone(drawings.file[0])), text(' ')),
      text(' '),
      element('span', { class: 'name' }),
      text(' '),
      element('span', { class: 'actions' }, ...spaced([clone(createPageProto), clone(createBoardProto), clone(moreProto)]))
    ),
    text(' ')
  );
  /** In a clone, the ids of the drawing `svg` made its own, if it has any. */
  const ownIds = (svg: Element, drawing: string) => {
    if (uiIconHasIds(drawing)) rescopeUiIcon(svg, drawing, nextIconSuffix());
  };
  /** A clone of a prepared part holding one drawing, its ids its own. */
  const withOwnIds = <E extends HTMLElement>(proto: E, drawing: string): E => {
    const copy = clone(proto);
    ownIds(copy.querySelector('svg')!, drawing);
    return copy;
  };

  // Each row element holds its record, as a property of its own: a weak
  // map of thousands of elements made each full collection of the page
  // slower (its entries are marked apart).
  const RECORD = Symbol('tree row');
  type Held = Element & { [RECORD]?: Row };
  let rows = new Map<string, Row>();
  let spacers = new Map<string, HTMLLIElement>();
  let look: TreeLook;

  function createRow(node: TreeNode, parentPath: string): Row {
    const item = clone(rowProto);
    item.dataset.path = node.id;
    if (parentPath !== '') item.dataset.parentPath = parentPath;
    const row = item.firstElementChild as HTMLElement;
    const slot = row.firstElementChild as HTMLElement;
    const name = slot.nextElementSibling as HTMLElement;
    const actions = name.nextElementSibling as HTMLElement;
    const iconBox = slot.firstElementChild as HTMLElement;
    const [createPage, createBoard, more] = actions.children as unknown as [HTMLButtonElement, HTMLButtonElement, HTMLButtonElement];
    ownIds(iconBox.querySelector('svg')!, drawings.file[1]);
    ownIds(createPage.querySelector('svg')!, 'file-plus');
    ownIds(createBoard.querySelector('svg')!, 'whiteboard-plus');
    const made: Row = {
      node,
      parentPath,
      item,
      row,
      chevron: null,
      createPage,
      createBoard,
      more,
      renameInput: null,
      index: -1,
      slot,
      iconBox,
      icon: { kind: 'file', typeId: null, remove: null },
      name,
      actions,
      selected: false,
      expanded: false,
      hasChildren: false,
      canHold: true,
      controls: CREATE | MORE,
      shownName: null,
      renaming: false,
      depth: -1,
      at: -1
    };
    (row as Held)[RECORD] = made;
    return made;
  }

  function drawIcon(row: Row, whiteboard: boolean) {
    const typeId = row.node.objectTypeId;
    const kind: IconKind = whiteboard ? 'board' : typeId && look.typeHasIcon(typeId) ? 'own' : 'file';
    const current = row.icon;
    if (current.kind === kind && (kind !== 'own' || current.typeId === typeId)) return;
    current.remove?.();
    current.remove = null;
    row.iconBox.replaceChildren();
    if (kind === 'own') current.remove = hooks.drawTypeIcon(row.iconBox, typeId!);
    else row.iconBox.append(withOwnIds(...drawings[kind]));
    row.icon = { kind, typeId, remove: current.remove };
  }

  function drawRow(row: Row, { node, depth, parentPath, index }: ShownRow, at: number) {
    row.node = node;
    const { item } = row;
    if (row.at !== at) item.setAttribute(WINDOW_INDEX_ATTRIBUTE, String((row.at = at)));
    if (row.depth !== depth) {
      item.style.setProperty('--depth', String((row.depth = depth)));
      row.row.setAttribute('aria-level', String(depth + 1));
    }
    if (row.parentPath !== parentPath) {
      row.parentPath = parentPath;
      if (parentPath === '') delete item.dataset.parentPath;
      else item.dataset.parentPath = parentPath;
    }
    const whiteboard = isWhiteboardEntry(node);
    const canHold = canHoldChildren(node);
    const hasChildren = node.children.length > 0;
    const expanded = hasChildren && look.isExpanded(node.id);
    const selected = (whiteboard ? look.activeWhiteboardId : look.activeObjectId) === node.id;
    if (row.index !== index) item.dataset.index = String((row.index = index));
    if (row.canHold !== canHold) item.dataset.canHold = (row.canHold = canHold) ? 'true' : 'false';
    if (row.selected !== selected) {
      item.classList.toggle('selected', selected);
      row.row.setAttribute('aria-selected', String((row.selected = selected)));
    }
    if (row.hasChildren !== hasChildren || row.expanded !== expanded) {
      item.classList.toggle('has-children', hasChildren);
      row.slot.classList.toggle('folded', hasChildren && !expanded);
      if (hasChildren) row.row.setAttribute('aria-expanded', String(expanded));
      else row.row.removeAttribute('aria-expanded');
      if (hasChildren && !row.chevron) {
        row.chevron = withOwnIds(chevronProto, 'collapse');
        row.slot.append(row.chevron);
      } else if (!hasChildren && row.chevron) {
        row.chevron.remove();
        row.chevron = null;
      }
      if (row.chevron) {
        const label = expanded ? 'Replier' : 'Déplier';
        row.chevron.classList.toggle('collapsed', !expanded);
        row.chevron.title = label;
        row.chevron.setAttribute('aria-label', label);
        row.chevron.setAttribute('aria-expanded', String(expanded));
      }
      row.hasChildren = hasChildren;
      row.expanded = expanded;
    }
    drawIcon(row, whiteboard);
    drawName(row);
    drawControls(row, canHold && !look.locked, !(look.locked && whiteboard));
  }

  function drawName(row: Row) {
    const renaming = look.renamingId === row.node.id;
    if (renaming !== row.renaming) {
      row.renaming = renaming;
      if (renaming) {
        row.renameInput = hooks.renameField(row);
        row.name.replaceWith(row.renameInput);
      } else {
        row.renameInput?.replaceWith(row.name);
        row.renameInput = null;
      }
    }
    const name = look.nameOf(row.node);
    if (row.shownName === name) return;
    row.shownName = name;
    row.name.textContent = displayName(name);
  }

  function drawControls(row: Row, create: boolean, more: boolean) {
    const controls = (create ? CREATE : 0) | (more ? MORE : 0);
    if (row.controls === controls) return;
    row.controls = controls;
    row.createPage = create ? withOwnIds(createPageProto, 'file-plus') : null;
    row.createBoard = create ? withOwnIds(createBoardProto, 'whiteboard-plus') : null;
    row.more = more ? clone(moreProto) : null;
    row.actions.replaceChildren(...spaced([row.createPage, row.createBoard, row.more].filter((control) => control !== null)));
  }

  /** A spacer holding the room of rows not drawn. */
  function spacerFor(key: string, size: number, held: Map<string, HTMLLIElement>): HTMLLIElement {
    let spacer = held.get(key);
    if (spacer) held.delete(key);
    else spacer = element('li', { role: 'none', 'aria-hidden': 'true', class: 'spacer' });
    const height = `${size}px`;
    if (spacer.style.height !== height) spacer.style.height = height;
    return spacer;
  }

  /** The rows gone, the drawings they hold removed. */
  function dropRows(gone: Map<string, Row>) {
    for (const row of gone.values()) {
      row.icon.remove?.();
      row.item.remove();
    }
    gone.clear();
  }

  return {
    /** Draws the entries of the window over `shown` as `next` says, changing what differs from the last pass. */
    draw(shown: readonly ShownRow[], entries: readonly WindowEntry[], next: TreeLook) {
      look = next;
      const previous = rows;
      const previousSpacers = spacers;
      rows = new Map();
      spacers = new Map();
      const items: HTMLLIElement[] = [];
      for (const entry of entries) {
        if (entry.kind === 'gap') {
          const spacer = spacerFor(entry.key, entry.size, previousSpacers);
          spacers.set(entry.key, spacer);
          items.push(spacer);
          continue;
        }
        const wanted = shown[entry.index];
        if (!wanted) continue;
        let row = previous.get(wanted.node.id);
        if (row) previous.delete(wanted.node.id);
        else row = createRow(wanted.node, wanted.parentPath);
        rows.set(wanted.node.id, row);
        drawRow(row, wanted, entry.index);
        items.push(row.item);
      }
      // What leaves goes first, so that the rows kept stay where they are
      // (a row moved in the document loses the focus it holds).
      dropRows(previous);
      for (const spacer of previousSpacers.values()) spacer.remove();
      let cursor: ChildNode | null = root.firstChild;
      for (const item of items) {
        if (item === cursor) cursor = cursor.nextSibling;
        else root.insertBefore(item, cursor);
      }
    },
    /** The row `target` is in. */
    rowAt(target: EventTarget | null): TreeRow | null {
      const row = target instanceof Element ? target.closest('div.row') : null;
      return row && root.contains(row) ? ((row as Held)[RECORD] ?? null) : null;
    },
    destroy() {
      dropRows(rows);
      for (const spacer of spacers.values()) spacer.remove();
      spacers.clear();
    }
  };
}

export type TreeView = ReturnType<typeof createTreeView>;
