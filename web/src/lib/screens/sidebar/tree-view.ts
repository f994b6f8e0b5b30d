// The sidebar tree's rows as plain elements. A tree of thousands of rows
// drawn as components cost tens of reactive nodes and several icon copies a
// row; here each row is one clone of a prepared row (its drawings in it),
// and one pass over the shown tree, run again when what the rows show
// changes, updates what differs in each. The caller listens on the root
// list (one listener per event kind for every row) and finds the row an
// event belongs to with `rowAt`.

import { canHoldChildren, isWhiteboardEntry, type TreeNode } from '../../api/model';
import { nextIconSuffix, rescopeUiIcon, uiIconCopy, uiIconHasIds } from '../../ui/icons/svg';
import { displayName } from './tree-drag';
import { shownRowCounts } from './tree-rows';

/** What every row's look depends on besides its node, read once per pass. */
export type TreeLook = {
  isExpanded(id: string): boolean;
  activeObjectId: string | null;
  activeWhiteboardId: string | null;
  locked: boolean;
  renamingId: string | null;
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
  children: List | null;
};
// A row's controls: the two that create inside, the one that opens the menu.
const CREATE = 2;
const MORE = 1;

type List = { ul: HTMLUListElement; rows: Map<string, Row>; height: string | null };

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
  const top: List = { ul: root, rows: new Map(), height: null };
  let look: TreeLook;
  let counts = new Map<string, number>();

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
      children: null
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

  function drawRow(row: Row, node: TreeNode, index: number) {
    row.node = node;
    const { item } = row;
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
    if (expanded) {
      if (!row.children) {
        const ul = element('ul', { class: 'file-tree nested', role: 'group' });
        row.children = { ul, rows: new Map(), height: null };
        item.append(ul);
      }
      const height = `auto calc(${counts.get(node.id) ?? 0} * var(--row-height, 28px))`;
      if (row.children.height !== height) row.children.ul.style.setProperty('contain-intrinsic-block-size', (row.children.height = height));
      drawList(row.children, node.children, node.id);
    } else if (row.children) {
      dropList(row.children);
      row.children.ul.remove();
      row.children = null;
    }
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
    if (row.shownName === row.node.name) return;
    row.shownName = row.node.name;
    row.name.textContent = displayName(row.node.name);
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

  function drawList(list: List, nodes: readonly TreeNode[], parentPath: string) {
    const previous = list.rows;
    const next = new Map<string, Row>();
    // A list drawn for the first time goes in at once.
    const fresh = previous.size === 0 ? document.createDocumentFragment() : null;
    let cursor: ChildNode | null = fresh ? null : list.ul.firstChild;
    nodes.forEach((node, index) => {
      let row = previous.get(node.id);
      if (row) previous.delete(node.id);
      else row = createRow(node, parentPath);
      next.set(node.id, row);
      drawRow(row, node, index);
      if (fresh) fresh.append(row.item);
      else if (row.item === cursor) cursor = cursor.nextSibling;
      else list.ul.insertBefore(row.item, cursor);
    });
    if (fresh) list.ul.append(fresh);
    dropList(list);
    list.rows = next;
  }

  /** The list's rows gone, the drawings they hold removed. */
  function dropList(list: List) {
    for (const row of list.rows.values()) {
      row.icon.remove?.();
      if (row.children) dropList(row.children);
      row.item.remove();
    }
    list.rows.clear();
  }

  return {
    /** Draws `tree` as `next` says, changing what differs from the last pass. */
    draw(tree: readonly TreeNode[], next: TreeLook) {
      look = next;
      counts = shownRowCounts(tree, next.isExpanded);
      drawList(top, tree, '');
    },
    /** The row `target` is in (its `.row`, not a nested list's). */
    rowAt(target: EventTarget | null): TreeRow | null {
      const row = target instanceof Element ? target.closest('div.row') : null;
      return row && root.contains(row) ? ((row as Held)[RECORD] ?? null) : null;
    },
    destroy() {
      dropList(top);
    }
  };
}

export type TreeView = ReturnType<typeof createTreeView>;
