// Mind maps on the board: creating a map, adding children and siblings,
// folding branches, re-laying the tree out after edits and moves, turning a
// dragged node into a side change or a manual place, re-parenting by a
// link's end, and the fold toggles and "+" buttons beside nodes. Every
// structural edit repairs the stored tree first, in the same undo step.

import Konva from 'konva';
import { blocksFromPlainText, type RichTextBlock } from '$lib/editor/blocks/model';
import type { Point } from '../geometry/shapes';
import { shapeTextInset } from '../geometry/shapes';
import { insertElement, newElementId } from '../model/document';
import {
  CHILD_TEXT_STYLE,
  LINK_STYLE_FALLBACK,
  MINDMAP_CHILD_TEXTS,
  MINDMAP_GAPS,
  MINDMAP_PLACEHOLDER,
  MINDMAP_ROOT_TEXT,
  MINDMAP_TEXT_MAX_WIDTH,
  NEW_MAP_LINK_STYLE,
  NODE_BASE_STYLE,
  ROOT_TEXT_STYLE,
  fitNodeBox,
  isTextOnlyShape,
  linkAnchors,
  mindmapBranch,
  mindmapBranchSideIn,
  mindmapChildPlacement,
  mindmapChildrenMap,
  mindmapDetachPatches,
  mindmapHiddenSet,
  mindmapNodes,
  mindmapReparentPatches,
  mindmapSideFlip,
  mindmapSideFlipPatches,
  mindmapSiblingPlacement,
  nearestByOrder,
  type MindmapNode,
  type MindmapSide
} from '../model/mindmap';
import { elementTextStyle, mutedInkColor, paperColor, isDarkTheme, LINE_HEIGHT, type Box } from '../render/appearance';
import { layoutRichText, measureText } from '../render/text-layout';
import { applyMindmapPatches, mindmapSourcesOf, relayoutMindmap, repairMindmaps, repairMindmapTree } from './mindmap-repair';
import { HANDLE_NAMES, onMindmapControl } from './hits';
import { inputOf } from './input';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';
import type { AttachTarget } from './connectors';
import type { SelectionHooks } from './selection';

export const MINDMAP_TOGGLE_NAME = HANDLE_NAMES.mindmapToggle;
export const MINDMAP_ADD_NAME = HANDLE_NAMES.mindmapAdd;
const LINK_BLUE = { light: '#1a66d2', dark: '#8ab4f8' };
const NODE_STYLE_KEYS = ['shape', 'fill', 'stroke', 'strokeWidth', 'strokeStyle', 'cornerRadius', 'flipX', 'flipY', 'sketch', 'fillStyle', 'fontSize', 'fontFamily', 'textAlign', 'fontWeight', 'fontStyle', 'textColor'] as const;
const LINK_STYLE_KEYS = ['stroke', 'strokeWidth', 'strokeStyle', 'route', 'startCap', 'endCap'] as const;
type Fields = Record<string, unknown>;

const text = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** What the mind-map commands need of the board view; the controller passes itself. */
export interface MindmapsHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'elements' | 'history' | 'hooks' | 'invalidateBounds' | 'localOrigin' |
    'mindmapHidden' | 'nodes' | 'overlayLayer' | 'readonly' | 'rectOf' | 'scale' | 'snapshot' | 'stageContainer' | 'tool' | 'transact'
  > {
  isGestureActive(): boolean;
  switchTool(tool: string): void;
  readonly connectors: {
    connectorZ(fromId: string | null, toId: string | null): { z?: number };
    resolveTarget(point: Point, excluded: string | null, reference: Point | null): AttachTarget | null;
    revealInView(rect: Box): void;
  };
  readonly selection: {
    exitGroupFocus(): void;
    readonly hooks: SelectionHooks;
    readonly hoverId: string | null;
    readonly ids: ReadonlySet<string>;
    selectIds(ids: Iterable<string>): void;
  };
  readonly tools: {
    backToSelect(id?: string): void;
    restingCursor(): string;
  };
  readonly view: {
    readonly culledIds: ReadonlySet<string>;
  };
}

export class MindmapTools {
  private cache: MindmapNode[] | null = null;
  /** Ids of the mind-map nodes and links as last read: a change elsewhere leaves the maps alone. */
  private known = new Set<string>();
  private overlay: Konva.Group | null = null;
  private readonly offs: (() => void)[] = [];

  constructor(private readonly c: MindmapsHost) {
    const changed = (ids: ReadonlySet<string>) => {
      if (!this.concerns(ids)) return;
      this.cache = null;
      this.refreshMindmapHidden();
      this.refreshMindmapOverlay();
    };
    const refresh = () => this.refreshMindmapOverlay();
    // This view's own drag of a map: its controls go with its nodes (a move makes no node and takes none away).
    const moved = (ids: ReadonlySet<string>) => {
      if (this.movesKnown(ids)) this.refreshMindmapOverlay();
    };
    c.hooks.nodesChanged.add(changed);
    c.hooks.nodesMoved.add(moved);
    c.hooks.scaleChanged.add(refresh);
    c.selection.hooks.refreshed.add(refresh);
    c.selection.hooks.hoverChanged.add(refresh);
    const destroying = () => this.destroy();
    c.hooks.destroying.add(destroying);
    this.offs.push(
      () => c.hooks.nodesChanged.delete(changed),
      () => c.hooks.nodesMoved.delete(moved),
      () => c.hooks.scaleChanged.delete(refresh),
      () => c.selection.hooks.refreshed.delete(refresh),
      () => c.selection.hooks.hoverChanged.delete(refresh),
      () => c.hooks.destroying.delete(destroying)
    );
    this.refreshMindmapHidden();
  }

  operations(): Partial<BoardOperations> {
    return {
      createMindmapRoot: (point) => {
        this.createMindmapRoot(point);
      },
      settleMindmapNodes: (ids) => this.settleMovedMindmapNodes(ids),
      layoutMindmaps: (ids) => this.relayoutMindmapsOf(ids),
      addMindmapChild: () => this.addMindmapNodeToSelection('child'),
      addMindmapSibling: () => this.addMindmapNodeToSelection('sibling'),
      toggleMindmapBranch: () => this.toggleMindmapCollapse()
    };
  }

  // Queries

  mindmapNodesCached(): MindmapNode[] {
    // No node or link known since the last change that concerned a map: none to read from every element (a board arriving whole).
    return (this.cache ??= this.known.size === 0 ? [] : mindmapNodes(mindmapSourcesOf(this.c)));
  }


  /** Whether moved ids hold a known node or link; looks through the smaller of the two sets, a drag being of any size. */
  private movesKnown(ids: ReadonlySet<string>): boolean {
    const [few, many] = this.known.size <= ids.size ? [this.known, ids] : [ids, this.known];
    for (const id of few) if (many.has(id)) return true;
    return false;
  }

  /** Whether changed ids touch a map: a known node or link, one that now is, or an element gone. */
  private concerns(ids: ReadonlySet<string>): boolean {
    for (const id of ids) {
      if (this.known.has(id)) return true;
      const map = this.c.elements.get(id);
      if (!map) {
        if (this.known.size > 0) return true;
        continue;
      }
      if (map.get('mindmap') === true || (typeof map.get('mindmapRoot') === 'string' && map.get('mindmapRoot') !== '')) return true;
      // Any connector touching a node hides with it.
      if (map.get('type') === 'connector' && (this.known.has(map.get('from') as string) || this.known.has(map.get('to') as string))) return true;
    }
    return false;
  }

  isMindmapNodeId(id: string): boolean {
    return this.c.elements.get(id)?.get('type') === 'shape' && text(this.c.elements.get(id)?.get('mindmapRoot'));
  }

  isPlainMindmapNode(id: string): boolean {
    const map = this.c.elements.get(id);
    return !!map && this.isMindmapNodeId(id) && isTextOnlyShape({ shape: map.get('shape'), fill: map.get('fill'), strokeStyle: map.get('strokeStyle') });
  }

  soleSelectedMindmapNode(): string | null {
    const c = this.c;
    if (c.readonly || c.tool !== 'select' || c.selection.ids.size !== 1) return null;
    const id = [...c.selection.ids][0];
    return this.isMindmapNodeId(id) ? id : null;
  }

  mindmapHiddenIds(): ReadonlySet<string> {
    return this.c.mindmapHidden;
  }

  mindmapBranchOf(nodes: readonly MindmapNode[], id: string): string[] {
    return mindmapBranch(nodes, id);
  }

  /** Recomputes the folded ids and hides or shows the nodes whose state changed. */
  refreshMindmapHidden(): void {
    const c = this.c;
    const sources = mindmapSourcesOf(c);
    this.known = new Set(sources.filter((source) => source.type !== 'connector' || source.mindmap === true).map((source) => source.id));
    const next = mindmapHiddenSet(sources);
    const hidden = c.mindmapHidden as Set<string>;
    const changed: string[] = [];
    for (const id of hidden) if (!next.has(id)) changed.push(id);
    for (const id of next) if (!hidden.has(id)) changed.push(id);
    if (changed.length === 0) return;
    hidden.clear();
    for (const id of next) hidden.add(id);
    for (const id of changed) {
      const node = c.nodes.get(id);
      if (!node) continue;
      const show = !next.has(id);
      node.visible(show && !c.view.culledIds.has(id));
      node.listening(show);
    }
    c.invalidateBounds(changed);
    c.drawElements();
  }

  // Sizes

  /** The node's size around its text (the placeholder when empty), wrapped at 320. */
  fittedNodeSize(snapshot: Fields): { width: number; height: number } {
    const style = elementTextStyle({ ...snapshot, type: 'shape' });
    const fontSize = style?.fontSize ?? 16;
    const rich = Array.isArray(snapshot.rich) ? (snapshot.rich as RichTextBlock[]) : null;
    const plain = typeof snapshot.text === 'string' ? snapshot.text : '';
    const onlyParagraphs = !rich || rich.every((b) => (b as { type?: string }).type === 'paragraph' || (b as { type?: string }).type === undefined);
    const blocks = plain.trim() === '' && onlyParagraphs ? blocksFromPlainText(MINDMAP_PLACEHOLDER) : (rich ?? blocksFromPlainText(plain));
    const layoutStyle = {
      fontSize,
      fontFamily: style?.fontFamily ?? 'sans-serif',
      fontWeight: style?.fontWeight ?? 'normal',
      fontStyle: style?.fontStyle ?? 'normal',
      align: 'left',
      lineHeight: LINE_HEIGHT,
      color: '#000'
    };
    let layout = layoutRichText(blocks, { style: layoutStyle, measure: measureText });
    if (layout.contentWidth > MINDMAP_TEXT_MAX_WIDTH) layout = layoutRichText(blocks, { style: layoutStyle, measure: measureText, width: MINDMAP_TEXT_MAX_WIDTH });
    const insets = shapeTextInset(snapshot.shape, { flipX: snapshot.flipX === true, flipY: snapshot.flipY === true });
    return fitNodeBox(
      { width: Math.min(layout.contentWidth, MINDMAP_TEXT_MAX_WIDTH), height: layout.height, lineHeight: fontSize * LINE_HEIGHT },
      isTextOnlyShape(snapshot),
      insets
    );
  }

  // Writes

  private atomic(fn: () => void): void {
    this.c.history.atomic(() => this.c.transact(fn));
    this.cache = null;
  }

  private addLink(from: string, to: string, side: MindmapSide, style: Fields, ends: { x1: number; y1: number; x2: number; y2: number }): string {
    const c = this.c;
    return insertElement(
      c.doc,
      { type: 'connector', x: 0, y: 0, from, to, mindmap: true, ...linkAnchors(side), ...ends, ...style, ...c.connectors.connectorZ(from, to) },
      c.localOrigin
    );
  }

  createMindmapRoot(point: Point): string {
    const c = this.c;
    if (c.readonly || c.destroyed) return '';
    const rootId = newElementId();
    this.atomic(() => {
      const rootRecord = { ...NODE_BASE_STYLE, ...ROOT_TEXT_STYLE, text: MINDMAP_ROOT_TEXT };
      const size = this.fittedNodeSize(rootRecord);
      const root = { x: point.x - size.width / 2, y: point.y - size.height / 2, ...size };
      insertElement(c.doc, { id: rootId, type: 'shape', ...rootRecord, ...root, mindmapRoot: rootId }, c.localOrigin);
      MINDMAP_CHILD_TEXTS.forEach((label, order) => {
        const record = { ...NODE_BASE_STYLE, ...CHILD_TEXT_STYLE, text: label };
        const childSize = this.fittedNodeSize(record);
        const x = root.x + root.width + MINDMAP_GAPS.horizontal;
        const y = point.y - childSize.height / 2;
        const id = insertElement(
          c.doc,
          { type: 'shape', ...record, x, y, ...childSize, mindmapRoot: rootId, mindmapParent: rootId, mindmapOrder: order, mindmapSide: 'right' },
          c.localOrigin
        );
        this.addLink(rootId, id, 'right', { ...NEW_MAP_LINK_STYLE }, { x1: point.x, y1: point.y, x2: x + childSize.width / 2, y2: y + childSize.height / 2 });
      });
      repairMindmaps(c, [rootId]);
    });
    c.tools.backToSelect(rootId);
    c.selection.selectIds([rootId]);
    return rootId;
  }

  private nodeStyleOf(nearest: MindmapNode | null, side: MindmapSide): Fields {
    const source = nearest ? this.c.snapshot(nearest.id) : null;
    if (source) {
      const out: Fields = {};
      for (const key of NODE_STYLE_KEYS) if (source[key] !== undefined) out[key] = source[key];
      return out;
    }
    return { ...NODE_BASE_STYLE, ...CHILD_TEXT_STYLE, textAlign: side === 'left' ? 'right' : 'left' };
  }

  private linkStyleOf(nearest: MindmapNode | null): Fields {
    if (nearest) {
      for (const map of this.c.elements.values()) {
        if (map.get('type') !== 'connector' || map.get('mindmap') !== true || map.get('to') !== nearest.id) continue;
        const out: Fields = { ...LINK_STYLE_FALLBACK };
        for (const key of LINK_STYLE_KEYS) if (map.get(key) !== undefined && map.get(key) !== null) out[key] = map.get(key);
        return out;
      }
    }
    return { ...NEW_MAP_LINK_STYLE };
  }

  addMindmapNode(id: string, kind: 'child' | 'sibling'): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed || !this.isMindmapNodeId(id)) return false;
    const input = inputOf(c);
    input?.ops.closeEditors();
    input?.ops.finishNudge();
    if (c.isGestureActive() || !this.isMindmapNodeId(id)) return false;
    c.switchTool('select');
    input?.ops.cancelImageCrop();
    c.selection.exitGroupFocus();
    let added = '';
    let rect: { x: number; y: number; width: number; height: number } | null = null;
    this.atomic(() => {
      const touched = repairMindmapTree(c);
      const nodes = mindmapNodes(mindmapSourcesOf(c));
      const placement = kind === 'child' ? mindmapChildPlacement(nodes, id) : mindmapSiblingPlacement(nodes, id);
      const parent = nodes.find((n) => n.id === placement.parent);
      const parentRect = parent ? c.rectOf(parent.id) : null;
      if (!parent || !parentRect) {
        for (const root of touched) relayoutMindmap(c, root);
        return;
      }
      const siblings = (mindmapChildrenMap(nodes).get(parent.id) ?? []).filter((s) => parent.parent !== undefined || s.side === placement.side);
      const nearest = nearestByOrder(siblings, placement.order);
      const style = this.nodeStyleOf(nearest, placement.side);
      const size = this.fittedNodeSize({ ...style, text: '' });
      const x = placement.side === 'right' ? parentRect.x + parentRect.width + MINDMAP_GAPS.horizontal : parentRect.x - MINDMAP_GAPS.horizontal - size.width;
      const y = parentRect.y + parentRect.height / 2 - size.height / 2;
      const root = parent.root || parent.id;
      added = insertElement(
        c.doc,
        { type: 'shape', ...style, text: '', x, y, ...size, mindmapRoot: root, mindmapParent: parent.id, mindmapOrder: placement.order, mindmapSide: placement.side },
        c.localOrigin
      );
      this.addLink(parent.id, added, placement.side, this.linkStyleOf(nearest), {
        x1: parentRect.x + parentRect.width / 2,
        y1: parentRect.y + parentRect.height / 2,
        x2: x + size.width / 2,
        y2: y + size.height / 2
      });
      if (parent.collapsed) c.elements.get(parent.id)?.delete('mindmapCollapsed');
      repairMindmaps(c, [root, ...touched]);
      const map = c.elements.get(added)!;
      rect = { x: map.get('x') as number, y: map.get('y') as number, width: size.width, height: size.height };
    });
    if (!added) return false;
    c.selection.selectIds([added]);
    if (rect) c.connectors.revealInView(rect);
    if (!input?.keys.chain) {
      input?.keys.openEditorSoon(() => {
        if (!c.destroyed && c.elements.has(added)) inputOf(c)?.ops.openTextEditor(added, null);
      });
    }
    return true;
  }

  addMindmapNodeToSelection(kind: 'child' | 'sibling'): boolean {
    const id = this.soleSelectedMindmapNode();
    return id !== null && this.addMindmapNode(id, kind);
  }

  toggleMindmapCollapse(id?: string): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    inputOf(c)?.ops.closeEditors();
    const target = id ?? this.soleSelectedMindmapNode();
    if (!target || !this.isMindmapNodeId(target)) return false;
    const nodes = this.mindmapNodesCached();
    if (!nodes.some((n) => n.parent === target)) return false;
    inputOf(c)?.ops.finishNudge();
    const map = c.elements.get(target)!;
    this.atomic(() => {
      if (map.get('mindmapCollapsed') === true) map.delete('mindmapCollapsed');
      else map.set('mindmapCollapsed', true);
      repairMindmaps(c, [String(map.get('mindmapRoot'))]);
    });
    return true;
  }

  reorganizeMindmap(id?: string): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const target = id ?? this.soleSelectedMindmapNode();
    if (!target || !this.isMindmapNodeId(target)) return false;
    const root = String(c.elements.get(target)!.get('mindmapRoot'));
    this.atomic(() => {
      for (const node of mindmapNodes(mindmapSourcesOf(c))) if (node.root === root) c.elements.get(node.id)?.delete('mindmapManual');
      repairMindmaps(c, [root]);
    });
    return true;
  }

  private rootsOf(ids: readonly string[]): string[] {
    const roots = new Set<string>();
    for (const id of ids) {
      const root = this.isMindmapNodeId(id) ? this.c.elements.get(id)!.get('mindmapRoot') : null;
      if (text(root)) roots.add(root);
    }
    return [...roots];
  }

  /** After a resize: the maps of the resized nodes are laid out again. */
  relayoutMindmapsOf(ids: readonly string[]): void {
    const roots = this.rootsOf(ids);
    if (roots.length === 0 || this.c.readonly) return;
    this.c.transact(() => repairMindmaps(this.c, roots));
    this.cache = null;
  }

  /** After a text edit: nodes take their text's size (a root keeps its centre) and their maps are laid out. */
  refitMindmapNodes(ids: readonly string[]): void {
    const c = this.c;
    const roots = new Set<string>();
    if (c.readonly) return;
    c.transact(() => {
      for (const id of ids) {
        if (!this.isMindmapNodeId(id)) continue;
        const snapshot = c.snapshot(id);
        const map = c.elements.get(id);
        if (!snapshot || !map) continue;
        const size = this.fittedNodeSize(snapshot);
        const width = Number(snapshot.width) || 0;
        const height = Number(snapshot.height) || 0;
        if (Math.abs(size.width - width) < 0.5 && Math.abs(size.height - height) < 0.5) continue;
        if (snapshot.mindmapParent === undefined) {
          map.set('x', (Number(snapshot.x) || 0) + (width - size.width) / 2);
          map.set('y', (Number(snapshot.y) || 0) + (height - size.height) / 2);
        }
        map.set('width', size.width);
        map.set('height', size.height);
        roots.add(String(snapshot.mindmapRoot));
      }
      for (const root of roots) relayoutMindmap(c, root);
    });
    this.cache = null;
  }

  /** After a drag or a nudge: first-level nodes that crossed the root flip their branch; others become manual. */
  settleMovedMindmapNodes(ids: readonly string[]): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const moved = ids.filter((id) => this.isMindmapNodeId(id));
    if (moved.length === 0) return;
    c.transact(() => {
      const nodes = mindmapNodes(mindmapSourcesOf(c));
      const byId = new Map(nodes.map((n) => [n.id, n]));
      const set = new Set(moved);
      const roots = new Set<string>();
      for (const id of moved) {
        const node = byId.get(id);
        if (!node) continue;
        // A moved root keeps its place and its map follows it.
        if (node.parent === undefined) {
          roots.add(node.id);
          continue;
        }
        let ancestor = byId.get(node.parent);
        let hasMovedAncestor = false;
        const seen = new Set<string>();
        while (ancestor && !seen.has(ancestor.id)) {
          seen.add(ancestor.id);
          if (set.has(ancestor.id)) {
            hasMovedAncestor = true;
            break;
          }
          ancestor = ancestor.parent !== undefined ? byId.get(ancestor.parent) : undefined;
        }
        if (hasMovedAncestor) continue;
        const flip = mindmapSideFlip(nodes, id);
        if (flip) applyMindmapPatches(c, mindmapSideFlipPatches(nodes, id, flip));
        else if (c.elements.get(id)?.get('mindmapManual') !== true) c.elements.get(id)?.set('mindmapManual', true);
        roots.add(node.root);
      }
      if (roots.size > 0) repairMindmaps(c, roots);
    });
    this.cache = null;
  }

  /** A mind-map link's end dropped at `point`: re-parent the child onto a node there, else detach it. */
  commitMindmapReendpoint(link: Fields, _end: 'from' | 'to', point: Point): void {
    const c = this.c;
    const childId = text(link.to) ? link.to : null;
    const linkId = String(link.id);
    if (!childId || !this.isMindmapNodeId(childId) || c.readonly) return;
    const target = c.connectors.resolveTarget(point, childId, null);
    const parentId = target && this.isMindmapNodeId(target.id) ? target.id : null;
    if (parentId !== null && parentId === link.from) return;
    // A drop on the child's own branch would make a loop: it is refused and changes nothing, not even a detach.
    if (parentId !== null && mindmapBranch(mindmapNodes(mindmapSourcesOf(c)), childId).includes(parentId)) return;
    let detached = false;
    c.history.atomic(() =>
      c.transact(() => {
        const nodes = mindmapNodes(mindmapSourcesOf(c));
        const oldRoot = nodes.find((n) => n.id === childId)?.root ?? childId;
        const patches = parentId ? mindmapReparentPatches(nodes, childId, parentId) : null;
        if (patches && parentId) {
          applyMindmapPatches(c, patches);
          const side = patches[childId].mindmapSide as MindmapSide;
          const map = c.elements.get(linkId);
          if (map) {
            map.set('from', parentId);
            map.set('to', childId);
            const anchors = linkAnchors(side);
            map.set('fromAnchor', anchors.fromAnchor);
            map.set('toAnchor', anchors.toAnchor);
            map.delete('fromT');
            map.delete('toT');
            const z = c.connectors.connectorZ(parentId, childId).z;
            if (z !== undefined) map.set('z', z);
          }
          c.elements.get(parentId)?.delete('mindmapCollapsed');
          repairMindmaps(c, [oldRoot, String(patches[childId].mindmapRoot)]);
        } else {
          c.elements.delete(linkId);
          applyMindmapPatches(c, mindmapDetachPatches(nodes, childId));
          repairMindmaps(c, [oldRoot, childId]);
          detached = true;
        }
      })
    );
    this.cache = null;
    if (detached) c.selection.selectIds([childId]);
  }

  // Overlay: fold toggles and "+" buttons

  mindmapControlAt(node: Konva.Node): boolean {
    return onMindmapControl(node);
  }

  refreshMindmapOverlay(): void {
    const c = this.c;
    this.overlay?.destroy();
    this.overlay = null;
    if (c.destroyed || c.readonly) return;
    const nodes = this.mindmapNodesCached();
    if (nodes.length === 0) {
      c.drawOverlay();
      return;
    }
    const children = mindmapChildrenMap(nodes);
    const selected = this.soleSelectedMindmapNode();
    const hover = c.selection.hoverId;
    const group = new Konva.Group({ name: 'wb-mindmap-overlay' });
    const byId = new Map(nodes.map((n) => [n.id, n]));
    for (const node of nodes) {
      if (c.mindmapHidden.has(node.id)) continue;
      const kids = children.get(node.id) ?? [];
      const isSelected = node.id === selected;
      if (!isSelected && (kids.length === 0 || !(node.collapsed || node.id === hover))) continue;
      const rect = c.rectOf(node.id);
      if (!rect) continue;
      const isRoot = node.parent === undefined;
      const branch = isRoot ? null : mindmapBranchSideIn(byId, node.id);
      let toggleSides: MindmapSide[] = kids.length === 0 ? [] : isRoot ? (['right', 'left'] as const).filter((s) => kids.some((k) => k.side === s)) : [branch!];
      if (node.collapsed) toggleSides = toggleSides.slice(0, 1);
      let outer: Record<MindmapSide, number> = { right: rect.x + rect.width, left: rect.x };
      for (const side of toggleSides) {
        const hidden = node.collapsed ? mindmapBranch(nodes, node.id).length : null;
        const width = this.buildMindmapToggle(group, node.id, rect, side, hidden);
        outer = { ...outer, [side]: side === 'right' ? rect.x + rect.width + this.px(2) + width : rect.x - this.px(2) - width };
      }
      if (!isSelected) continue;
      const addSide = branch ?? 'right';
      const r = this.px(11);
      const cx = addSide === 'right' ? outer.right + this.px(8) + r : outer.left - this.px(8) - r;
      this.buildMindmapAddButton(group, node.id, 'child', { x: cx, y: rect.y + rect.height / 2 }, addSide === 'left');
      if (!isRoot) this.buildMindmapAddButton(group, node.id, 'sibling', { x: rect.x + rect.width / 2, y: rect.y + rect.height + this.px(19) }, false);
    }
    c.overlayLayer.add(group);
    group.moveToBottom();
    this.overlay = group;
    c.drawOverlay();
  }

  private px(value: number): number {
    return value / (this.c.scale || 1);
  }

  /** A fold toggle beside the node's edge; its width in board units. */
  buildMindmapToggle(parent: Konva.Group, id: string, rect: { x: number; y: number; width: number; height: number }, side: MindmapSide, hidden: number | null): number {
    const dark = isDarkTheme();
    const label = hidden === null ? '−' : String(hidden);
    const fontSize = this.px(hidden === null ? 14 : 10);
    const textWidth = measureText(label, `${hidden === null ? '' : 'bold '}${hidden === null ? 14 : 10}px sans-serif`);
    const width = this.px(Math.max(16, textWidth + 8));
    const height = this.px(16);
    const gap = this.px(2);
    const cx = side === 'right' ? rect.x + rect.width + gap + width / 2 : rect.x - gap - width / 2;
    const cy = rect.y + rect.height / 2;
    const group = new Konva.Group({ name: MINDMAP_TOGGLE_NAME });
    group.setAttr('wbNode', id);
    group.add(new Konva.Rect({ x: side === 'right' ? rect.x + rect.width : cx + width / 2, y: cy - height / 2, width: gap, height, fill: 'rgba(0,0,0,0.001)' }));
    group.add(new Konva.Rect({ x: cx - width / 2, y: cy - height / 2, width, height, cornerRadius: height / 2, fill: paperColor(dark), stroke: mutedInkColor(dark), strokeWidth: this.px(1) }));
    group.add(
      new Konva.Text({
        x: cx - width / 2,
        y: cy - height / 2,
        width,
        height,
        text: label,
        fontSize,
        fontFamily: 'sans-serif',
        fontStyle: hidden === null ? 'normal' : 'bold',
        fill: mutedInkColor(dark),
        align: 'center',
        verticalAlign: 'middle',
        listening: false
      })
    );
    group.on('mouseenter', () => (this.c.stageContainer.style.cursor = 'pointer'));
    group.on('mouseleave', () => (this.c.stageContainer.style.cursor = this.c.tools.restingCursor()));
    group.on('pointerdown', (e) => {
      if ((e.evt as PointerEvent).button !== 0) return;
      e.cancelBubble = true;
      queueMicrotask(() => this.toggleMindmapCollapse(id));
    });
    parent.add(group);
    return width;
  }

  buildMindmapAddButton(parent: Konva.Group, id: string, kind: 'child' | 'sibling', point: Point, pointingLeft: boolean): void {
    const dark = isDarkTheme();
    const blue = dark ? LINK_BLUE.dark : LINK_BLUE.light;
    const paper = paperColor(dark);
    const group = new Konva.Group({ name: MINDMAP_ADD_NAME, x: point.x, y: point.y });
    group.setAttr('wbKind', kind);
    group.setAttr('wbNode', id);
    const disc = new Konva.Circle({ radius: this.px(11), fill: paper, stroke: blue, strokeWidth: this.px(1.5) });
    const u = (v: number) => this.px(v);
    const dir = pointingLeft ? -1 : 1;
    const glyph =
      kind === 'child'
        ? new Konva.Line({ points: [u(-5) * dir, 0, u(3) * dir, 0], stroke: blue, strokeWidth: u(1.5), lineCap: 'round', listening: false })
        : new Konva.Line({ points: [u(-4), u(-5), u(-4), u(2), u(3), u(2)], stroke: blue, strokeWidth: u(1.5), lineCap: 'round', lineJoin: 'round', listening: false });
    const dot = new Konva.Circle({ x: kind === 'child' ? u(5) * dir : u(5), y: kind === 'child' ? 0 : u(2), radius: u(2), fill: blue, listening: false });
    group.add(disc, glyph, dot);
    const colour = (hover: boolean) => {
      disc.fill(hover ? blue : paper);
      glyph.stroke(hover ? paper : blue);
      dot.fill(hover ? paper : blue);
      this.c.drawOverlay();
    };
    group.on('mouseenter', () => {
      colour(true);
      this.c.stageContainer.style.cursor = 'pointer';
    });
    group.on('mouseleave', () => {
      colour(false);
      this.c.stageContainer.style.cursor = this.c.tools.restingCursor();
    });
    group.on('pointerdown', (e) => {
      if ((e.evt as PointerEvent).button !== 0) return;
      e.cancelBubble = true;
      queueMicrotask(() => this.addMindmapNode(id, kind));
    });
    parent.add(group);
  }

  destroy(): void {
    this.overlay?.destroy();
    this.overlay = null;
    for (const off of this.offs.splice(0)) off();
  }
}

