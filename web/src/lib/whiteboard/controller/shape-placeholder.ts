// "Ajouter du texte" inside a shape without text: shown on mind-map nodes, and
// on the one selected shape under the pointer with the select tool, never
// while it is edited or dragged, never on a read-only board.

import { NODE_NAMES } from '../render/element-base';
import { buildShapePlaceholder } from '../render/element-nodes';
import { hasShapeText } from '../render/rich-text';
import type { ControllerCore } from './core';
import type { SelectionHooks } from './selection';

/** What the text placeholders need of the board view; the controller passes itself. */
export interface PlaceholderHost
  extends Pick<
    ControllerCore,
    'activeDragIds' | 'destroyed' | 'drawElements' | 'editingTextId' | 'elements' | 'nodes' | 'readonly' | 'selectedIds' | 'snapshot' |
    'tool'
  > {
  readonly selection: {
    readonly hooks: SelectionHooks;
    readonly hoverId: string | null;
  };
}

export class ShapePlaceholders {
  constructor(private readonly c: PlaceholderHost) {
    const refresh = () => this.refreshShapePlaceholders();
    c.selection.hooks.hoverChanged.add(refresh);
    // Runs after every change of the nodes too (rebuilt nodes come without theirs).
    c.selection.hooks.refreshed.add(refresh);
  }

  private isMindmapNode(id: string): boolean {
    const root = this.c.elements.get(id)?.get('mindmapRoot');
    return typeof root === 'string' && root !== '';
  }

  /** Whether the shape would show its placeholder now, text aside. */
  private wanted(id: string): boolean {
    const c = this.c;
    if (c.readonly || c.editingTextId === id) return false;
    if (this.isMindmapNode(id)) return true;
    const selected = c.selectedIds();
    return selected.size === 1 && selected.has(id) && c.tool === 'select' && c.selection.hoverId === id && !c.activeDragIds.has(id);
  }

  updateShapePlaceholder(id: string): boolean {
    const c = this.c;
    const node = c.nodes.get(id);
    if (!node || node.getAttr('wbType') !== 'shape') return false;
    const existing = node.findOne(`.${NODE_NAMES.shapePlaceholder}`);
    let show = this.wanted(id);
    const element = show || existing ? c.snapshot(id) : null;
    if (show && (!element || hasShapeText(element))) show = false;
    if (!show) {
      if (!existing?.visible()) return false;
      existing.visible(false);
      return true;
    }
    if (existing) {
      if (existing.visible()) return false;
      existing.visible(true);
      return true;
    }
    const placeholder = element ? buildShapePlaceholder(element) : null;
    if (!placeholder) return false;
    node.add(placeholder);
    return true;
  }

  refreshShapePlaceholders(): void {
    const c = this.c;
    if (c.destroyed) return;
    let changed = false;
    for (const [id, node] of c.nodes) {
      if (node.getAttr('wbType') !== 'shape') continue;
      // Only shapes that may show one, or already hold one, are looked at closely.
      if (!this.wanted(id) && !node.findOne(`.${NODE_NAMES.shapePlaceholder}`)) continue;
      if (this.updateShapePlaceholder(id)) changed = true;
    }
    if (changed) c.drawElements();
  }
}
