// The board's drawing functions on a real canvas, for whiteboard-checks.mjs:
// a fixture of every shape kind in three looks, notes with lists, tasks,
// links and highlights, a table and connector routes with every cap, in
// light or dark; and a recorded video played through the player registry.
import { shapeCatalogue } from '$lib/whiteboard/geometry/shapes';
import { inkColor, paperColor } from '$lib/whiteboard/render/appearance';
import { capShape, connectorCaps, mindmapCurvePoints, traceRoundedElbow } from '$lib/whiteboard/render/connector-style';
import { layoutElementText, paintRichText, toLayoutStyle } from '$lib/whiteboard/render/rich-text';
import { createShapeBodyPainter, shapeBodyStyle } from '$lib/whiteboard/render/shape-body';
import { layoutTable, paintTable, tableThemeColors, tableTextTheme } from '$lib/whiteboard/render/table';
import { measureText } from '$lib/whiteboard/render/text-layout';
import { IDLE_VIDEO_STATE, VideoPlayerRegistry } from '$lib/whiteboard/media/players';
import type { CardInfo } from '$lib/whiteboard/render/appearance';
import { buildConnectorNode } from '$lib/whiteboard/render/connector-node';
import { buildElementNode } from '$lib/whiteboard/render/element-nodes';
import { applyVideoState } from '$lib/whiteboard/render/media-nodes';
import Konva from 'konva';
import type { RichTextBlock } from '$lib/editor/blocks/model';
import type { CellStyle } from '$lib/editor/nodes/table';

const CELL = 90;
const looks = [{}, { fillStyle: 'hachure' }, { sketch: true }, { fillStyle: 'cross', sketch: true }] as const;

const noteBlocks: RichTextBlock[] = [
  { kind: 'paragraph', runs: [{ text: 'Réunion ', marks: { bold: true } }, { text: 'lundi', marks: { highlight: '#ffe066' } }] },
  { kind: 'bullet', level: 0, runs: [{ text: 'ordre du jour' }] },
  { kind: 'numbered', level: 0, runs: [{ text: 'budget' }] },
  { kind: 'numbered', level: 1, runs: [{ text: 'détail' }] },
  { kind: 'task', checked: true, runs: [{ text: 'salle réservée' }] },
  { kind: 'task', checked: false, runs: [{ text: 'envoyer le ' }, { text: 'lien', marks: { link: 'https://exemple.fr', color: '#ff0000' } }] }
];

const plainCell: CellStyle = { backgroundColor: null, textColor: null, fontSize: null, bold: null, italic: false, strike: false, textAlign: null };
const cellOf = (text: string, header = false, style: Partial<CellStyle> = {}) => ({
  header,
  colspan: 1,
  style: { ...plainCell, ...style },
  blocks: [{ kind: 'paragraph', runs: [{ text }] }] as RichTextBlock[]
});

/** Paints the fixture and answers what the checks compare. */
export function drawBoard(dark: boolean): { cells: number; inked: number; signature: string; dataUrl: string } {
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  document.querySelector('#board')?.remove();
  const kinds = shapeCatalogue().map((shape) => shape.kind);
  const half = Math.ceil(kinds.length / 2);
  const rowHeight = CELL * 0.6;
  const shapesHeight = looks.length * 2 * rowHeight;
  const canvas = Object.assign(document.createElement('canvas'), { id: 'board', width: Math.max(960, 20 + half * CELL), height: shapesHeight + 520 });
  document.body.appendChild(canvas);
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.fillStyle = paperColor(dark);
  context.fillRect(0, 0, canvas.width, canvas.height);
  let cells = 0;
  let inked = 0;
  const [w, h] = [CELL * 0.8, CELL * 0.5];
  looks.forEach((look, row) => {
    kinds.forEach((kind, i) => {
      const x = 10 + (i % half) * CELL;
      const y = 10 + (row * 2 + Math.floor(i / half)) * rowHeight;
      const element = { id: `shape-${kind}`, type: 'shape', shape: kind, fill: '#4dabf7', stroke: 'auto', strokeWidth: 2, ...look };
      const painter = createShapeBodyPainter(shapeBodyStyle(element, dark));
      context.save();
      context.translate(x, y);
      painter.paint(context, w, h);
      context.restore();
      const region = context.getImageData(x, y, w, h).data;
      let any = false;
      for (let p = 0; p < region.length; p += 4) if (region[p] !== region[0] || region[p + 2] !== region[2]) any = true;
      cells++;
      if (any) inked++;
    });
  });
  // Notes with rich text.
  const notesTop = shapesHeight + 20;
  for (const [i, colour] of ['#fff3b0', '#1f2933'].entries()) {
    const x = 10 + i * 280;
    context.fillStyle = colour;
    context.fillRect(x, notesTop, 260, 200);
    const style = {
      fontSize: 14,
      fontFamily: 'Inter, sans-serif',
      fontWeight: 'normal',
      fontStyle: 'normal',
      align: 'left',
      verticalAlign: 'top' as const,
      lineHeight: 1.3,
      color: i === 0 ? '#000000' : '#ffffff',
      box: { x: 10, y: 8, width: 240, height: 184 }
    };
    const placed = layoutElementText(noteBlocks, style, i === 0 ? '#1a66d2' : '#8ab4f8', measureText);
    context.save();
    context.translate(x + style.box.x, notesTop + style.box.y);
    paintRichText(context, placed, toLayoutStyle(style, i === 0 ? '#1a66d2' : '#8ab4f8'), '#4a90d9');
    context.restore();
  }
  // A table.
  const table = layoutTable(
    { columnWidths: [110, 110], rows: [[cellOf('Titre', true), cellOf('Statut', true, { bold: false })], [cellOf('Lot A'), cellOf('en retard', false, { backgroundColor: '#ff0000' })]] },
    { theme: tableTextTheme(), measure: measureText }
  );
  context.save();
  context.translate(580, notesTop);
  paintTable(context, table, tableThemeColors(), '#4a90d9', false);
  context.restore();
  // Connectors: the three routes with every cap.
  const capKinds = ['none', 'arrow', 'triangle', 'circle', 'diamond'];
  const routesTop = notesTop + 240;
  capKinds.forEach((cap, i) => {
    const x = 10 + i * 190;
    const routes = [
      { route: 'elbow', points: [x, routesTop, x + 80, routesTop, x + 80, routesTop + 60, x + 160, routesTop + 60] },
      { route: 'straight', points: [x, routesTop + 90, x + 160, routesTop + 130] },
      { route: 'curve', points: [x, routesTop + 160, x + 160, routesTop + 230] }
    ];
    for (const { route, points } of routes) {
      const connector = { route, startCap: cap, endCap: cap, strokeWidth: 2 };
      context.strokeStyle = inkColor(dark);
      context.fillStyle = inkColor(dark);
      context.lineWidth = 2;
      context.beginPath();
      if (route === 'elbow') traceRoundedElbow(context, points);
      else if (route === 'curve') {
        const [x0, y0, c1x, c1y, c2x, c2y, x1, y1] = mindmapCurvePoints(points)!;
        context.moveTo(x0, y0);
        context.bezierCurveTo(c1x, c1y, c2x, c2y, x1, y1);
      } else {
        context.moveTo(points[0], points[1]);
        context.lineTo(points[2], points[3]);
      }
      context.stroke();
      for (const end of connectorCaps(connector, points)) {
        const shape = capShape(end.kind, 2);
        context.save();
        context.translate(end.x, end.y);
        context.rotate(end.angle);
        context.beginPath();
        if (shape.shape === 'circle') context.arc(0, 0, shape.radius, 0, Math.PI * 2);
        else if (shape.shape === 'polygon') {
          for (let p = 0; p < shape.points.length; p += 2) (p === 0 ? context.moveTo : context.lineTo).call(context, shape.points[p], shape.points[p + 1]);
          if (shape.closed) context.closePath();
        }
        if (shape.shape === 'polygon' && !shape.filled) context.stroke();
        else if (shape.shape !== 'none') context.fill();
        context.restore();
      }
    }
  });
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let hash = 2166136261;
  for (let p = 0; p < pixels.length; p += 97) hash = Math.imul(hash ^ pixels[p], 16777619) >>> 0;
  return { cells, inked, signature: hash.toString(16), dataUrl: canvas.toDataURL('image/png') };
}

/** Plays a recorded video through the registry, drawing its frames through the board's video node, until it ends. */
export async function playRecordedVideo(record: (ms: number) => Promise<Blob>): Promise<{ distinctFrames: number; framesAfterEnd: number; ended: boolean; status: string; mutedRetry: boolean }> {
  const file = await record(1200);
  const url = URL.createObjectURL(file);
  const host = document.createElement('div');
  document.body.appendChild(host);
  const stage = new Konva.Stage({ container: host, width: 64, height: 36, pixelRatio: 1 });
  const layer = new Konva.Layer();
  stage.add(layer);
  const canvas = layer.getCanvas()._canvas as HTMLCanvasElement;
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  let group: Konva.Group | null = null;
  const seen = new Set<string>();
  let ended = false;
  let framesAfterEnd = 0;
  let mutedRetry = false;
  let finish: () => void = () => {};
  const done = new Promise<void>((resolve) => (finish = resolve));
  const registry: VideoPlayerRegistry = new VideoPlayerRegistry({
    source: async () => url,
    onFrame: (id) => {
      const video = registry.frameOf(id);
      if (!video) return;
      if (ended) framesAfterEnd++;
      if (!group) return;
      applyVideoState(group, video, registry.state(id));
      layer.draw();
      const ratio = canvas.width / 64;
      const [r, g, b] = context.getImageData(32 * ratio, 18 * ratio, 1, 1).data;
      seen.add(`${r},${g},${b}`);
    },
    onStateChange: (id) => {
      const state = registry.state(id);
      if (state.status === 'unreadable' || state.status === 'missing') finish();
    },
    onAutoplayBlocked: () => (mutedRetry = true)
  });
  group = buildElementNode({ id: 'v', type: 'video', asset: 'asset', width: 64, height: 36 }, { videos: registry, videoPlayButton: true });
  layer.add(group);
  registry.play('v', 'asset');
  const deadline = setTimeout(finish, 8000);
  const poll = setInterval(() => {
    const state = registry.state('v');
    if (state.status === 'ready' && !state.playing && seen.size > 0) {
      ended = true;
      clearInterval(poll);
      setTimeout(finish, 300);
    }
  }, 50);
  await done;
  clearTimeout(deadline);
  clearInterval(poll);
  const status = registry.state('v').status;
  registry.destroy();
  stage.destroy();
  host.remove();
  URL.revokeObjectURL(url);
  return { distinctFrames: seen.size, framesAfterEnd, ended, status, mutedRetry };
}

/** A source of pictures for the scene builders: one drawn canvas for every key. */
function pictureSource(): { peek(key: string): object | null; load(key: string): Promise<object> } {
  const picture = Object.assign(document.createElement('canvas'), { width: 200, height: 100 });
  const context = picture.getContext('2d')!;
  context.fillStyle = '#e8590c';
  context.fillRect(0, 0, 200, 100);
  context.fillStyle = '#1c7ed6';
  context.fillRect(0, 0, 50, 100);
  return { peek: () => picture, load: async () => picture };
}

/** Every element kind built as scene nodes on a stage, in light or dark; answers which kinds drew nothing. */
export function drawSceneBoard(dark: boolean): { kinds: Record<string, number>; blank: string[]; dataUrl: string } {
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  document.querySelector('#scene')?.remove();
  const host = Object.assign(document.createElement('div'), { id: 'scene' });
  document.body.appendChild(host);
  const kinds = shapeCatalogue().map((shape) => shape.kind);
  const width = 20 + kinds.length * 70;
  const stage = new Konva.Stage({ container: host, width, height: 1150 });
  const layer = new Konva.Layer();
  stage.add(layer);
  layer.add(new Konva.Rect({ width, height: 1150, fill: paperColor(dark), listening: false }));
  const elements: Record<string, unknown>[] = [];
  ['solid', 'hachure', 'sketch'].forEach((look, row) => {
    kinds.forEach((kind, i) => {
      elements.push({
        id: `shape-${look}-${kind}`,
        type: 'shape',
        shape: kind,
        x: 10 + i * 70,
        y: 10 + row * 60,
        width: 60,
        height: 45,
        fill: '#4dabf7',
        stroke: 'auto',
        strokeWidth: 2,
        ...(look === 'hachure' ? { fillStyle: 'hachure' } : look === 'sketch' ? { sketch: true } : {}),
        ...(i === 0 ? { text: 'Texte' } : {})
      });
    });
  });
  elements.push(
    { id: 'note-1', type: 'note', x: 10, y: 200, width: 240, height: 200, rich: noteBlocks, 'react:a': 1, 'react:b': 1 },
    { id: 'note-2', type: 'note', x: 270, y: 200, width: 200, height: 140, color: '#1f2933', text: 'Note sombre', linkObjectId: 'obj-1' },
    { id: 'text-1', type: 'text', x: 490, y: 200, width: 220, text: 'Texte lié', linkUrl: 'https://exemple.fr' },
    { id: 'frame-1', type: 'frame', x: 740, y: 220, width: 260, height: 160, name: 'Cadre' },
    { id: 'frame-2', type: 'frame', x: 1020, y: 220, width: 160, height: 160 },
    { id: 'draw-1', type: 'draw', x: 760, y: 240, points: [0, 0, 40, 30, 80, 10, 120, 60, 160, 40], stroke: '#e03131', strokeWidth: 6 },
    { id: 'draw-2', type: 'draw', x: 760, y: 300, points: [0, 0, 60, 20, 180, 10], pressures: [0.2, 0.9, 0.4], stroke: '#f08c00', strokeWidth: 14, highlighter: true },
    { id: 'image-1', type: 'image', x: 10, y: 430, width: 200, height: 100, asset: 'a' },
    { id: 'image-2', type: 'image', x: 230, y: 430, width: 100, height: 100, asset: 'a', crop: { x: 0, y: 0, width: 0.5, height: 1 }, flipX: true },
    { id: 'video-1', type: 'video', x: 350, y: 430, width: 200, height: 112, asset: 'v', poster: 'p' },
    { id: 'card-ok', type: 'card', x: 580, y: 430, objectId: 'ok' },
    { id: 'card-loading', type: 'card', x: 840, y: 430, objectId: 'loading' },
    { id: 'card-missing', type: 'card', x: 580, y: 520, objectId: 'missing' },
    {
      id: 'table-1',
      type: 'table',
      x: 10,
      y: 580,
      table: { columnWidths: [120, 100], rows: [[cellOf('Nom', true), cellOf('Rôle', true)], [cellOf('Ada', false, { backgroundColor: '#ff0000' }), cellOf('Calcul')]] }
    }
  );
  const cards: Record<string, CardInfo> = {
    ok: { status: 'ok', kind: 'object', title: 'Plan de la réunion annuelle du comité', typeName: 'Projet', color: '#7048e8', icon: { kind: 'emoji', emoji: '📁' } },
    loading: { status: 'loading', kind: 'object', title: '…', icon: { kind: 'default', glyph: 'object' } },
    missing: { status: 'missing', kind: 'whiteboard', title: 'x', icon: { kind: 'default', glyph: 'whiteboard' } }
  };
  const context = {
    images: pictureSource(),
    videos: { state: () => ({ ...IDLE_VIDEO_STATE }), frameOf: () => undefined },
    videoPlayButton: true,
    voteHover: true,
    userKey: 'a',
    cards: { resolve: (id: string) => cards[id] ?? null }
  };
  const groups: { kind: string; node: Konva.Group }[] = elements.map((element) => ({ kind: String(element.type), node: buildElementNode(element, context) }));
  const caps = ['none', 'arrow', 'triangle', 'circle', 'diamond'];
  ['elbow', 'curve', 'straight'].forEach((route, row) => {
    caps.forEach((cap, i) => {
      const x = 380 + i * 120;
      const y = 600 + row * 90;
      const connector = { id: `c-${route}-${cap}`, type: 'connector', route, startCap: cap, endCap: caps[(i + 1) % caps.length], label: i === 2 ? 'lien' : '', strokeWidth: 2 };
      groups.push({ kind: 'connector', node: buildConnectorNode(connector, [x, y, x + 40, y, x + 40, y + 60, x + 100, y + 60]) });
    });
  });
  for (const { node } of groups) layer.add(node);
  layer.draw();
  const canvas = layer.getCanvas()._canvas as HTMLCanvasElement;
  const context2d = canvas.getContext('2d', { willReadFrequently: true })!;
  const ratio = canvas.width / width;
  const count: Record<string, number> = {};
  const blank: string[] = [];
  for (const { kind, node } of groups) {
    count[kind] = (count[kind] ?? 0) + 1;
    const rect = node.getClientRect();
    const [x, y, w, h] = [rect.x, rect.y, rect.width, rect.height].map((v) => Math.round(v * ratio));
    const data = context2d.getImageData(Math.max(0, x), Math.max(0, y), Math.max(1, w), Math.max(1, h)).data;
    let inked = false;
    for (let p = 4; p < data.length; p += 4) if (data[p] !== data[0] || data[p + 1] !== data[1] || data[p + 2] !== data[2]) inked = true;
    if (!inked) blank.push(node.id());
  }
  return { kinds: count, blank, dataUrl: canvas.toDataURL('image/png') };
}
