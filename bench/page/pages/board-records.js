// The board of the view measures (board-view.ts, bench/window/board_bench.mjs):
// texts, shapes, notes and strokes in a grid of `columns`, then `connectors`
// connectors between them, as stored elements; plain JavaScript, so that the
// window bench's plain page and its paste of the board use the same ones.
export function boardRecords({ elements, connectors, columns }) {
  const records = [];
  const bodies = elements - connectors;
  const kinds = ['shape', 'text', 'note', 'draw'];
  for (let i = 0; i < bodies; i++) {
    const x = (i % columns) * 220;
    const y = Math.floor(i / columns) * 180;
    const kind = kinds[i % kinds.length];
    const id = `e${i}`;
    if (kind === 'shape') records.push({ id, type: 'shape', shape: i % 8 === 0 ? 'ellipse' : 'rect', x, y, width: 140, height: 90, fill: '#cfe3ff', text: `Forme ${i}` });
    else if (kind === 'text') records.push({ id, type: 'text', x, y, width: 160, text: `Texte ${i} sur deux mots` });
    else if (kind === 'note') records.push({ id, type: 'note', x, y, width: 150, height: 120, color: '#fff3b0', text: `Note ${i}\nseconde ligne` });
    else {
      const points = [];
      for (let k = 0; k < 24; k++) points.push(k * 6, Math.sin(k / 3) * 20 + 30);
      records.push({ id, type: 'draw', x, y, points, stroke: '#333333', strokeWidth: 3 });
    }
  }
  for (let i = 0; i < connectors; i++) {
    const from = `e${(i * 7) % bodies}`;
    const to = `e${(i * 7 + 1) % bodies}`;
    records.push({ id: `c${i}`, type: 'connector', from, to, x1: 0, y1: 0, x2: 0, y2: 0, stroke: '#555555', endCap: 'arrow' });
  }
  return records;
}
