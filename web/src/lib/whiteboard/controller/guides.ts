// The magenta marks of a move or resize: alignment lines, the gap marks of
// equal spacing with their distance, and the size label under a resized
// selection. They live on the overlay layer, never catch the pointer, and
// are sized in view pixels (divided by the scale when drawn).

import Konva from 'konva';
import type { AlignmentLine, SpacingGuide } from '../geometry/snapping';
import type { Box } from '../render/appearance';

export const GUIDE_COLOR = '#e5407a';
export const LABEL_COLOR = '#4a90d9';
const TICK_PX = 4;
const GUIDE_FONT_PX = 11;
const LABEL_GAP_PX = 12;
const LABEL_PADDING_PX = 3;

export type GuideHost = { overlayLayer: Konva.Layer; readonly scale: number; readonly destroyed: boolean };

export class GuideLayer {
  guideNodes: Konva.Node[] = [];
  dimensionLabel: Konva.Label | null = null;

  constructor(private readonly host: GuideHost) {}

  private get unit(): number {
    const scale = this.host.scale;
    return scale > 0 && Number.isFinite(scale) ? 1 / scale : 1;
  }

  private line(points: number[]): Konva.Line {
    return new Konva.Line({ points, stroke: GUIDE_COLOR, strokeWidth: this.unit, listening: false });
  }

  /** Replaces every guide with these ones. */
  drawGuides(vertical: readonly AlignmentLine[], horizontal: readonly AlignmentLine[], spacing: readonly SpacingGuide[] = []): void {
    this.removeGuides();
    if (this.host.destroyed) return;
    for (const guide of vertical) this.add(this.line([guide.pos, guide.min, guide.pos, guide.max]));
    for (const guide of horizontal) this.add(this.line([guide.min, guide.pos, guide.max, guide.pos]));
    for (const guide of spacing) this.drawSpacingGuide(guide);
    this.host.overlayLayer.batchDraw();
  }

  /** One gap mark per gap: the line across it, a tick at each end and the rounded distance. */
  drawSpacingGuide(guide: SpacingGuide): void {
    const u = this.unit;
    const tick = TICK_PX * u;
    const text = String(Math.round(guide.distance));
    for (const gap of guide.gaps) {
      if (guide.axis === 'x') {
        this.add(this.line([gap.from, gap.at, gap.to, gap.at]));
        this.add(this.line([gap.from, gap.at - tick, gap.from, gap.at + tick]));
        this.add(this.line([gap.to, gap.at - tick, gap.to, gap.at + tick]));
        const label = this.text(text);
        label.position({ x: (gap.from + gap.to) / 2 - label.width() / 2, y: gap.at - tick - label.height() });
        this.add(label);
      } else {
        this.add(this.line([gap.at, gap.from, gap.at, gap.to]));
        this.add(this.line([gap.at - tick, gap.from, gap.at + tick, gap.from]));
        this.add(this.line([gap.at - tick, gap.to, gap.at + tick, gap.to]));
        const label = this.text(text);
        label.position({ x: gap.at + tick + 2 * u, y: (gap.from + gap.to) / 2 - label.height() / 2 });
        this.add(label);
      }
    }
  }

  private text(text: string): Konva.Text {
    return new Konva.Text({ text, fontSize: GUIDE_FONT_PX * this.unit, fontFamily: 'sans-serif', fill: GUIDE_COLOR, listening: false, name: 'wb-guide-label' });
  }

  private add(node: Konva.Node): void {
    this.host.overlayLayer.add(node as Konva.Shape);
    this.guideNodes.push(node);
  }

  private removeGuides(): void {
    for (const node of this.guideNodes) node.destroy();
    this.guideNodes = [];
  }

  clearGuides(): void {
    if (this.guideNodes.length === 0) return;
    this.removeGuides();
    if (!this.host.destroyed) this.host.overlayLayer.batchDraw();
  }

  /** The texts of the gap labels drawn now (what a user reads on the guides). */
  guideLabels(): string[] {
    return this.guideNodes.filter((node): node is Konva.Text => node instanceof Konva.Text).map((node) => node.text());
  }

  /** "W × H" centred under `union`. */
  showDimensionLabel(union: Box, width: number, height: number): void {
    if (this.host.destroyed) return;
    const u = this.unit;
    let label = this.dimensionLabel;
    if (!label) {
      label = new Konva.Label({ listening: false, name: 'wb-dimension-label' });
      label.add(new Konva.Tag({ fill: LABEL_COLOR }));
      label.add(new Konva.Text({ fill: '#fff', fontFamily: 'sans-serif' }));
      this.host.overlayLayer.add(label);
      this.dimensionLabel = label;
    }
    label.getTag().cornerRadius(3 * u);
    label.getText().setAttrs({ text: `${Math.round(width)} × ${Math.round(height)}`, fontSize: GUIDE_FONT_PX * u, padding: LABEL_PADDING_PX * u });
    label.position({ x: union.x + union.width / 2 - label.width() / 2, y: union.y + union.height + LABEL_GAP_PX * u });
    this.host.overlayLayer.batchDraw();
  }

  hideDimensionLabel(): void {
    if (!this.dimensionLabel) return;
    this.dimensionLabel.destroy();
    this.dimensionLabel = null;
    if (!this.host.destroyed) this.host.overlayLayer.batchDraw();
  }

  destroy(): void {
    this.removeGuides();
    this.dimensionLabel?.destroy();
    this.dimensionLabel = null;
  }
}
