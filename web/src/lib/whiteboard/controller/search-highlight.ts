// The marks of the board search: an outline around every hit (stronger around
// the current one) over a halo of the paper colour, and translucent marks
// over the matching characters inside the hits' texts. The whole group is
// rebuilt when the hits, a hit's text, the zoom or the theme change, never
// during pointer moves.

import Konva from 'konva';
import { searchRanges, locateRuns } from '../model/search';
import { fontStyleString, paperColor, warningInkColor } from '../render/appearance';
import { NODE_ATTRS, NODE_NAMES } from '../render/element-base';
import { measureText, rangeRects, type TextLayout } from '../render/text-layout';
import type { ControllerCore } from './core';
import type { OutlineStyle } from './selection';

export type SearchHits = { ids: string[]; current: string | null; query: string };
export type MarkPolygon = number[];

export const SEARCH_MARK_OPACITY = { hit: 0.22, current: 0.45 } as const;
export const SEARCH_OUTLINE_WIDTH = { hit: 1, current: 2, halo: 1.5 } as const;

/** A width in board units at a zoom: thinner when zoomed out, never under half a unit. */
export const searchLineWidth = (width: number, zoom: number): number => Math.max(0.5, width * Math.min(1, zoom > 0 ? zoom : 1));

/** Hidden or fully transparent, itself or through an ancestor up to (not past) `top`. */
function hiddenWithin(node: Konva.Node, top: Konva.Node): boolean {
  for (let at: Konva.Node | null = node; at; at = at.getParent()) {
    if (!at.visible() || at.opacity() === 0) return true;
    if (at === top) break;
  }
  return false;
}

function polygon(transform: Konva.Transform, x: number, y: number, width: number, height: number): MarkPolygon {
  const corners = [
    transform.point({ x, y }),
    transform.point({ x: x + width, y }),
    transform.point({ x: x + width, y: y + height }),
    transform.point({ x, y: y + height })
  ];
  return corners.flatMap((p) => [p.x, p.y]);
}

/** What the search marks need of the board view; the controller passes itself. */
export interface SearchHighlightHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'drawOverlay' | 'elements' | 'elementsLayer' | 'hooks' | 'nodes' | 'overlayLayer' | 'scale'
  > {
  readonly selection: {
    elementOutline(id: string, style?: OutlineStyle): Konva.Group | Konva.Shape | null;
  };
}

export class SearchHighlight {
  searchHits: SearchHits | null = null;
  private searchOutline: Konva.Group | null = null;

  constructor(private readonly c: SearchHighlightHost) {
    c.hooks.nodesChanged.add((ids, structural) => {
      if (this.searchHits && (structural || this.searchHits.ids.some((id) => ids.has(id)))) this.renderSearchHighlight();
    });
    // This view's own drag or resize of a hit: its marks go with it.
    c.hooks.nodesMoved.add((ids) => {
      if (this.searchHits?.ids.some((id) => ids.has(id))) this.renderSearchHighlight();
    });
    c.hooks.scaleChanged.add(() => {
      if (this.searchHits) this.renderSearchHighlight();
    });
    c.hooks.themeRefreshed.add(() => {
      if (this.searchHits) this.renderSearchHighlight();
    });
  }

  setSearchHighlight(ids: readonly string[], current: string | null, query = ''): void {
    if (this.c.destroyed) return;
    this.searchHits = ids.length > 0 ? { ids: [...ids], current, query } : null;
    this.renderSearchHighlight();
  }

  /** A hit's text was drawn again (its editor closed): its marks follow. */
  elementRebuilt(id: string): void {
    if (this.searchHits?.ids.includes(id)) this.renderSearchHighlight();
  }

  renderSearchHighlight(): void {
    const c = this.c;
    if (c.destroyed) return;
    this.searchOutline?.destroy();
    this.searchOutline = null;
    const hits = this.searchHits;
    if (hits) {
      const group = new Konva.Group({ listening: false, name: 'wb-search-highlight' });
      const inverse = c.overlayLayer.getAbsoluteTransform().copy().invert();
      const colour = warningInkColor();
      const zoom = c.scale || 1;
      for (const id of hits.ids) {
        if (!c.elements.has(id)) continue;
        c.elementsLayer.placeCarried(id);
        const current = id === hits.current;
        const opacity = current ? SEARCH_MARK_OPACITY.current : SEARCH_MARK_OPACITY.hit;
        for (const points of this.searchMarks(id, hits.query, inverse)) {
          group.add(new Konva.Line({ points, closed: true, fill: colour, opacity, listening: false }));
        }
        const width = current ? SEARCH_OUTLINE_WIDTH.current : SEARCH_OUTLINE_WIDTH.hit;
        // The selection's outline divides by the zoom: the board width is given back in view pixels.
        const halo = c.selection.elementOutline(id, { stroke: paperColor(), width: searchLineWidth(width + SEARCH_OUTLINE_WIDTH.halo, zoom) * zoom });
        const outline = c.selection.elementOutline(id, { stroke: colour, width: searchLineWidth(width, zoom) * zoom });
        if (halo && outline) group.add(halo, outline);
      }
      c.overlayLayer.add(group);
      group.moveToBottom();
      this.searchOutline = group;
    }
    c.drawOverlay();
  }

  /** The marks over the query's words inside one element, as closed outlines in the overlay layer's coordinates. */
  searchMarks(id: string, query: string, inverse: Konva.Transform): MarkPolygon[] {
    const node = this.c.nodes.get(id);
    if (!node || query.trim() === '' || node.getChildren().length === 0) return [];
    const marks: MarkPolygon[] = [];
    // The empty shape's "Ajouter du texte" is no text of the element.
    const parts = node.find(
      (part: Konva.Node) => part.getAttr(NODE_ATTRS.richLayout) !== undefined || (part instanceof Konva.Text && part.name() !== NODE_NAMES.shapePlaceholder)
    );
    for (const part of parts) {
      if (hiddenWithin(part, node)) continue;
      const transform = inverse.copy().multiply(part.getAbsoluteTransform());
      const layout = part.getAttr(NODE_ATTRS.richLayout) as TextLayout | undefined;
      if (layout) {
        const text = String(part.getAttr(NODE_ATTRS.richPlainText) ?? '');
        const offsetY = Number(part.getAttr(NODE_ATTRS.richOffsetY)) || 0;
        for (const rect of rangeRects(layout, searchRanges(text, query), measureText)) marks.push(polygon(transform, rect.x, rect.y + offsetY, rect.width, rect.height));
      } else if (part instanceof Konva.Text) marks.push(...this.plainTextMarks(part, query, transform));
    }
    return marks;
  }

  private plainTextMarks(part: Konva.Text, query: string, transform: Konva.Transform): MarkPolygon[] {
    const text = part.text();
    const ranges = searchRanges(text, query);
    if (ranges.length === 0) return [];
    const lines = part.textArr.map((line) => line.text);
    const places = locateRuns(text, lines);
    const padding = part.padding();
    const lineHeight = part.fontSize() * part.lineHeight();
    const free = part.height() - places.length * lineHeight - 2 * padding;
    const vertical = part.verticalAlign() === 'middle' ? free / 2 : part.verticalAlign() === 'bottom' ? free : 0;
    const font = `${fontStyleString({ fontStyle: part.fontStyle().includes('italic') ? 'italic' : 'normal', fontWeight: part.fontStyle().includes('bold') ? 'bold' : 'normal' })} ${part.fontSize()}px ${part.fontFamily()}`;
    const marks: MarkPolygon[] = [];
    places.forEach((place, i) => {
      const lineWidth = measureText(place.text, font);
      const spare = part.width() - 2 * padding - lineWidth;
      const offset = part.align() === 'right' ? spare : part.align() === 'center' ? spare / 2 : 0;
      const end = place.start + place.text.length;
      for (const [a, b] of ranges) {
        const from = Math.max(a, place.start);
        const to = Math.min(b, end);
        if (!(to > from)) continue;
        const x = padding + offset + measureText(text.slice(place.start, from), font);
        const width = measureText(text.slice(from, to), font);
        marks.push(polygon(transform, x, padding + Math.max(0, vertical) + i * lineHeight, width, lineHeight));
      }
    });
    return marks;
  }
}
