// The element drawing measure's page (bench/page/render_bench.mjs): a board
// of mixed elements (notes, texts, shapes with labels, connectors, strokes,
// tables, cards) built by the page's node builders and drawn, and the texts
// of many notes laid out again from a warm measure cache; each against the
// same strings drawn by the canvas library's own text nodes.
import Konva from 'konva';
import { plainTextFromBlocks, type RichTextBlock } from '$lib/editor/blocks/model';
import type { CellStyle } from '$lib/editor/nodes/table';
import type { TableModel, TableModelCell } from '$lib/editor/schema/small';
import { connectorPoints } from '$lib/whiteboard/connectors/routing';
import { shapeCatalogue } from '$lib/whiteboard/geometry/shapes';
import { elementRect, elementTextStyle, fontStyleString, type CardInfo, type TextStyle } from '$lib/whiteboard/render/appearance';
import { noteTextStyle, voteBadgeOf } from '$lib/whiteboard/render/badges';
import { cardLayout, CARD_LAYOUT } from '$lib/whiteboard/render/card-layout';
import { buildConnectorNode } from '$lib/whiteboard/render/connector-node';
import { CONNECTOR_LABEL, connectorLabelPosition, connectorLabelStyle, labelFontStyle } from '$lib/whiteboard/render/connector-style';
import { buildElementNode, textBoxOf, type RenderContext } from '$lib/whiteboard/render/element-nodes';
import { layoutElementText, linkColorOf, richBlocksOf } from '$lib/whiteboard/render/rich-text';
import { clearSketchCache } from '$lib/whiteboard/render/sketch';
import { layoutTableElement, TABLE_CELL } from '$lib/whiteboard/render/table';
import { measureText } from '$lib/whiteboard/render/text-layout';
import { buildRichTextNode } from '$lib/whiteboard/render/text-nodes';

type Fields = Record<string, unknown>;

const params = new URLSearchParams(location.search);
const total = Number(params.get('elements') ?? 5000);
const noteCount = Number(params.get('notes') ?? 3000);

// Shares of the board: notes, texts, shapes, connectors, strokes, tables, cards.
const SHARES: [string, number][] = [
  ['note', 0.24],
  ['text', 0.16],
  ['shape', 0.24],
  ['connector', 0.16],
  ['draw', 0.1],
  ['table', 0.05],
  ['card', 0.05]
];
const COLUMNS = 50;
const CELL = { width: 280, height: 220 };
const NOTE_COLOURS = ['#fff3b0', '#ffd6e0', '#d4f5d0', '#cfe3ff', '#3b4a6b'];
const SHAPE_FILLS = ['#cfe3ff', '#ffe1b3', '#e6d9ff', '#ffffff', '#274060'];
const kinds = shapeCatalogue().map((definition) => definition.kind);

function noteBlocks(i: number): RichTextBlock[] {
  switch (i % 4) {
    case 0:
      return [
        { kind: 'paragraph', runs: [{ text: `Idée ${i} : `, marks: { bold: true } }, { text: 'revoir le parcours d’accueil des arrivants' }] },
        { kind: 'bullet', level: 0, runs: [{ text: 'entretien avec l’équipe' }] },
        { kind: 'bullet', level: 1, runs: [{ text: 'compte rendu partagé' }] },
        { kind: 'task', checked: i % 8 === 0, runs: [{ text: 'réserver la salle' }] },
        { kind: 'paragraph', runs: [{ text: 'voir ' }, { text: 'la page du projet', marks: { link: `https://exemple.fr/p/${i}` } }] }
      ];
    case 1:
      return [
        { kind: 'paragraph', runs: [{ text: `Étapes du lot ${i}` , marks: { underline: true } }] },
        { kind: 'numbered', level: 0, runs: [{ text: 'cadrage et budget' }] },
        { kind: 'numbered', level: 0, runs: [{ text: 'maquettes', marks: { italic: true } }, { text: ' puis revue' }] },
        { kind: 'numbered', level: 0, runs: [{ text: 'mise en ligne', marks: { color: '#c0392b' } }] }
      ];
    case 2:
      return [
        { kind: 'paragraph', runs: [{ text: `Question ${i}` }, { hardBreak: true }, { text: 'qui valide la version finale ?' }] },
        { kind: 'paragraph', runs: [{ text: 'à trancher jeudi', marks: { highlight: '#fff176' } }] }
      ];
    default:
      return [
        {
          kind: 'paragraph',
          runs: [{ text: `Remarque ${i} : les retours des utilisateurs montrent que la recherche est peu visible depuis l’accueil, il faudrait la remonter.` }]
        }
      ];
  }
}

const plainCell: CellStyle = { backgroundColor: null, textColor: null, fontSize: null, bold: null, italic: false, strike: false, textAlign: null };
const cellOf = (text: string, header: boolean, style: Partial<CellStyle> = {}): TableModelCell => ({
  header,
  colspan: 1,
  style: { ...plainCell, ...style },
  blocks: [{ kind: 'paragraph', runs: [{ text }] }]
});
const tableOf = (i: number): TableModel => ({
  columnWidths: [90, 80, 90],
  rows: [
    [cellOf('Tâche', true), cellOf('Qui', true), cellOf('Échéance', true)],
    [cellOf(`Lot ${i}`, false), cellOf('Ada', false), cellOf('12 mars', false, { textColor: '#1e6f3a' })],
    [cellOf('Relecture du dossier', false), cellOf('Lin', false, { bold: true }), cellOf('20 mars', false)],
    [cellOf('Envoi', false, { backgroundColor: '#ffe0b2' }), cellOf('Sam', false), cellOf('fin mars', false, { italic: true })]
  ]
});

const CARD_INFOS: (CardInfo | null)[] = [
  { status: 'ok', kind: 'object', title: 'Plan de lancement du site', typeName: 'Projet', color: '#ff8800', icon: { kind: 'emoji', emoji: '📁' } },
  { status: 'ok', kind: 'whiteboard', title: 'Atelier de cadrage avec toute l’équipe produit', typeName: 'Tableau', color: '#2f80ed', icon: { kind: 'default', glyph: 'whiteboard' } },
  { status: 'missing', kind: 'object', title: 'Ancienne page', icon: { kind: 'default', glyph: 'object' } },
  null
];
const cards = { resolve: (objectId: string) => CARD_INFOS[Number(objectId.slice(1)) % CARD_INFOS.length] };
const context: RenderContext = { cards, accentColor: '#4a90d9', canOpenObjects: true, canOpenUrls: true, userKey: 'u1', voteHover: true };

function strokePoints(i: number): { points: number[]; pressures?: number[] } {
  const count = 24 + (i % 5) * 8;
  const points: number[] = [];
  const pressures: number[] = [];
  for (let k = 0; k < count; k++) {
    points.push(k * 5, Math.sin((k + i) / 4) * 24 + 40);
    pressures.push(0.3 + 0.5 * Math.abs(Math.sin(k / 5)));
  }
  return i % 2 === 0 ? { points, pressures } : { points };
}

function bodyRecord(kind: string, i: number, x: number, y: number): Fields {
  const id = `e${i}`;
  switch (kind) {
    case 'note': {
      const rich = noteBlocks(i);
      const note: Fields = { id, type: 'note', x, y, width: 180, height: 170, color: NOTE_COLOURS[i % NOTE_COLOURS.length], rich, text: plainTextFromBlocks(rich) };
      if (i % 3 === 0) note['react:u1'] = 1;
      if (i % 5 === 0) note['react:u2'] = 1;
      return note;
    }
    case 'text': {
      const rich: RichTextBlock[] = [{ kind: 'paragraph', runs: [{ text: `Texte ${i} ` }, { text: 'à relire', marks: { italic: true } }, { text: ' avant la réunion de suivi' }] }];
      const text: Fields = { id, type: 'text', x, y, width: 220, rich, text: plainTextFromBlocks(rich) };
      if (i % 4 === 0) text.linkUrl = `https://exemple.fr/t/${i}`;
      return text;
    }
    case 'shape': {
      const rich: RichTextBlock[] = [{ kind: 'paragraph', runs: [{ text: `Étape ${i}` }] }, { kind: 'paragraph', runs: [{ text: 'validation', marks: { bold: true } }] }];
      const shape: Fields = { id, type: 'shape', shape: kinds[i % kinds.length], x, y, width: 170, height: 110, fill: SHAPE_FILLS[i % SHAPE_FILLS.length], rich, text: plainTextFromBlocks(rich) };
      // One shape in six hand-drawn, one in six hatched.
      if (i % 6 === 1) shape.sketch = true;
      if (i % 6 === 4) shape.fillStyle = i % 12 === 4 ? 'hachure' : 'cross';
      return shape;
    }
    case 'draw':
      return { id, type: 'draw', x, y, stroke: '#333333', strokeWidth: 3, ...strokePoints(i) };
    case 'table':
      return { id, type: 'table', x, y, table: tableOf(i) };
    default:
      return { id, type: 'card', x, y, width: 240, height: 72, objectId: `o${i}` };
  }
}

// The board: bodies on a grid, connectors between them.
const bodies: Fields[] = [];
const connectors: { record: Fields; points: number[] }[] = [];
{
  const counts = SHARES.map(([kind, share]) => [kind, Math.round(share * total)] as [string, number]);
  const connectorTotal = counts.find(([kind]) => kind === 'connector')![1];
  const queue: string[] = [];
  const left = new Map(counts.filter(([kind]) => kind !== 'connector'));
  while ([...left.values()].some((n) => n > 0)) {
    for (const [kind, n] of left) {
      if (n > 0) {
        queue.push(kind);
        left.set(kind, n - 1);
      }
    }
  }
  queue.length = Math.min(queue.length, total - connectorTotal);
  queue.forEach((kind, i) => bodies.push(bodyRecord(kind, i, (i % COLUMNS) * CELL.width, Math.floor(i / COLUMNS) * CELL.height)));
  const routes = ['elbow', 'straight', 'curve'];
  const caps = ['arrow', 'triangle', 'circle', 'diamond', 'none'];
  for (let i = 0; i < connectorTotal; i++) {
    const from = bodies[(i * 7) % bodies.length];
    const to = bodies[(i * 7 + 1) % bodies.length];
    const record: Fields = {
      id: `c${i}`,
      type: 'connector',
      from: from.id,
      to: to.id,
      x1: 0,
      y1: 0,
      x2: 0,
      y2: 0,
      stroke: '#555555',
      route: routes[i % routes.length],
      startCap: caps[(i + 2) % caps.length],
      endCap: caps[i % caps.length]
    };
    if (i % 2 === 0) record.label = `lien ${i}`;
    // The routes are the controller's work; the builders take their points.
    connectors.push({ record, points: connectorPoints(record, elementRect(from), elementRect(to)) });
  }
}

// The same strings as the canvas library's own text nodes, where each builder draws them.
type TextNodeConfig = Konva.TextConfig;
const textNode = (origin: Fields, style: TextStyle, text: string): TextNodeConfig => ({
  x: (origin.x as number) + style.box.x,
  y: (origin.y as number) + style.box.y,
  width: style.box.width,
  height: style.box.height,
  text,
  fontSize: style.fontSize,
  fontFamily: style.fontFamily,
  fontStyle: fontStyleString(style),
  align: style.align,
  verticalAlign: style.verticalAlign,
  lineHeight: style.lineHeight,
  fill: style.color,
  wrap: 'word'
});
function stringsOf(record: Fields): TextNodeConfig[] {
  const x = record.x as number;
  const y = record.y as number;
  switch (record.type) {
    case 'note': {
      const style = noteTextStyle(record, voteBadgeOf(record, context));
      return style ? [textNode(record, style, record.text as string)] : [];
    }
    case 'text': {
      const style = textBoxOf(record, context);
      return style ? [textNode(record, style, record.text as string)] : [];
    }
    case 'shape': {
      const style = elementTextStyle(record);
      return style ? [textNode(record, style, record.text as string)] : [];
    }
    case 'table':
      return layoutTableElement(record).cells.map((cell) => ({
        x: x + cell.x + TABLE_CELL.padX,
        y: y + cell.y + TABLE_CELL.padY,
        width: Math.max(1, cell.width - 2 * TABLE_CELL.padX),
        text: plainTextFromBlocks(((record.table as TableModel).rows[cell.row][cell.cell]).blocks),
        fontSize: cell.text.fontSize,
        fontFamily: cell.text.fontFamily,
        fontStyle: fontStyleString(cell.text),
        lineHeight: cell.text.lineHeight,
        fill: cell.text.color,
        wrap: 'word'
      }));
    case 'card': {
      const layout = cardLayout(record, cards.resolve(record.objectId as string));
      const out: TextNodeConfig[] = [];
      if (layout.titleLines.length > 0) {
        out.push({ x: x + layout.textX, y: y + layout.top, width: layout.textWidth, text: layout.titleLines.join('\n'), fontSize: CARD_LAYOUT.titleSize, fontStyle: CARD_LAYOUT.titleWeight, lineHeight: CARD_LAYOUT.titleLineHeight, wrap: 'none' });
      }
      if (layout.typeLine !== null) out.push({ x: x + layout.textX, y: y + layout.typeY, width: layout.textWidth, text: layout.typeLine, fontSize: CARD_LAYOUT.typeSize, lineHeight: CARD_LAYOUT.typeLineHeight, wrap: 'none' });
      return out;
    }
    default:
      return [];
  }
}
const boardStrings: TextNodeConfig[] = [...bodies.flatMap(stringsOf)];
for (const { record, points } of connectors) {
  if (typeof record.label !== 'string') continue;
  const at = connectorLabelPosition(points);
  const style = connectorLabelStyle(record);
  boardStrings.push({ x: at.x, y: at.y, text: record.label, fontSize: style.fontSize, fontFamily: style.fontFamily, fontStyle: labelFontStyle(style), padding: CONNECTOR_LABEL.padding, fill: '#555555' });
}

// The notes laid out again: their own set, on a grid of the same cells.
const notes: Fields[] = [];
for (let i = 0; i < noteCount; i++) notes.push(bodyRecord('note', i, (i % COLUMNS) * CELL.width, Math.floor(i / COLUMNS) * CELL.height));
const noteStrings = notes.flatMap(stringsOf);

const stage = new Konva.Stage({ container: document.getElementById('stage') as HTMLDivElement, width: innerWidth, height: innerHeight });
let layer: Konva.Layer | null = null;
function freshLayer(): Konva.Layer {
  layer?.destroy();
  layer = new Konva.Layer();
  stage.add(layer);
  return layer;
}
// The context may keep drawing commands for later; reading a pixel makes it paint them now.
const drawn = (target: Konva.Layer) => {
  target.draw();
  target.getContext().getImageData(0, 0, 1, 1);
};
const time = (run: () => void): number => {
  const start = performance.now();
  run();
  return performance.now() - start;
};

/** Each round draws elements of ids never seen, the measure and sketch caches empty: a first build. */
function roundRecords(round: number, only?: string): { bodies: Fields[]; connectors: { record: Fields; points: number[] }[] } {
  measureText.clear();
  clearSketchCache();
  const suffix = `~${round}`;
  const keep = (record: Fields) => only === undefined || record.type === only;
  return {
    bodies: bodies.filter(keep).map((record) => ({ ...record, id: `${record.id}${suffix}` })),
    connectors: connectors.filter(({ record }) => keep(record)).map(({ record, points }) => ({ record: { ...record, id: `${record.id}${suffix}` }, points }))
  };
}

let builtNodes = 0;
function build(round: number, only?: string): number {
  const target = freshLayer();
  const board = roundRecords(round, only);
  return time(() => {
    for (const record of board.bodies) target.add(buildElementNode(record, context));
    for (const { record, points } of board.connectors) target.add(buildConnectorNode(record, points));
    drawn(target);
    builtNodes = board.bodies.length + board.connectors.length;
  });
}

const defined = (config: TextNodeConfig): TextNodeConfig => Object.fromEntries(Object.entries(config).filter(([, value]) => value !== undefined));
function drawStrings(strings: readonly TextNodeConfig[]): number {
  const target = freshLayer();
  const configs = strings.map(defined);
  return time(() => {
    for (const config of configs) target.add(new Konva.Text(config));
    drawn(target);
  });
}

// The notes' text nodes as their builder makes them: the note's style, its room above the vote badge.
const noteTextNode = (note: Fields): Konva.Shape | null => {
  const style = noteTextStyle(note, voteBadgeOf(note, context));
  return style ? buildRichTextNode(richBlocksOf(note), style, linkColorOf(note, style), false, context.accentColor) : null;
};
function relayout(): number {
  const target = freshLayer();
  return time(() => {
    for (const note of notes) {
      const node = noteTextNode(note);
      if (node) {
        node.position({ x: (note.x as number) + node.x(), y: (note.y as number) + node.y() });
        target.add(node);
      }
    }
    drawn(target);
  });
}
/** The layouts alone, from the warm cache. */
const layoutOnly = (): number =>
  time(() => {
    for (const note of notes) {
      const style = noteTextStyle(note, voteBadgeOf(note, context));
      if (style) layoutElementText(richBlocksOf(note), style, linkColorOf(note, style));
    }
  });

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}
window.bench = {
  build: (round: number, only?: string) => build(round, only),
  drawBoardStrings: () => drawStrings(boardStrings),
  relayout,
  drawNoteStrings: () => drawStrings(noteStrings),
  layoutOnly,
  kinds: () => [...new Set([...bodies, ...connectors.map((c) => c.record)].map((record) => record.type as string))],
  counts: () => ({ nodes: builtNodes, boardStrings: boardStrings.length, notes: notes.length, noteStrings: noteStrings.length }),
  warmMeasure: () => {
    measureText.clear();
    layoutOnly();
  }
} as never;
document.body.dataset.ready = 'true';
