// The small fixed icons drawn in many nodes (a note's vote, a card's
// glyph, badges): each path's text is read into segments once and shared by
// every node that draws it, instead of once a node (a board of notes builds
// as many vote icons, shown or not).

import Konva from 'konva';

type Segments = Pick<Konva.Path, 'dataArray' | 'pathLength'>;
const read = new Map<string, Segments>();

class GlyphPath extends Konva.Path {
  override _readDataAttribute(): void {
    const data = this.data();
    let segments = read.get(data);
    if (!segments) {
      const dataArray = Konva.Path.parsePathData(data);
      segments = { dataArray, pathLength: Konva.Path.getPathLength(dataArray) };
      read.set(data, segments);
    }
    // The canvas library only reads them.
    this.dataArray = segments.dataArray;
    this.pathLength = segments.pathLength;
  }
}

/** A path of fixed icon data (a module's constant: there are few of them). */
export const glyphPath = (config: Konva.PathConfig): Konva.Path => new GlyphPath(config);
