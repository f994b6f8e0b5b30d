// The bare board of the view measures (bench/page/pages/bare-board.ts, the
// window bench's plain page): the shapes of board-records.js drawn by hand on
// a 2D canvas under the view's transform, at the next frame after a wheel
// step or a move; plain JavaScript, so that both engines run the same one.
/** The bare board: every shape drawn by hand, each frame, under the view's transform. */
export class BareBoard {
  canvas = document.createElement('canvas');
  view = { x: 0, y: 0, scale: 1 };
  offset = { x: 0, y: 0 };
  pending = 0;
  at = new Map();

  constructor(records, host) {
    this.records = records;
    for (const record of records) this.at.set(record.id, record);
    this.canvas.width = innerWidth;
    this.canvas.height = innerHeight;
    this.canvas.style.display = 'block';
    host.append(this.canvas);
    this.canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      if (event.ctrlKey) {
        const next = this.view.scale * Math.exp(-event.deltaY / 300);
        const box = this.canvas.getBoundingClientRect();
        const px = event.clientX - box.left;
        const py = event.clientY - box.top;
        this.view = { scale: next, x: px - ((px - this.view.x) / this.view.scale) * next, y: py - ((py - this.view.y) / this.view.scale) * next };
      } else this.view = { ...this.view, x: this.view.x - event.deltaX, y: this.view.y - event.deltaY };
      this.request();
    });
  }

  request() {
    if (!this.pending) this.pending = requestAnimationFrame(() => ((this.pending = 0), this.draw()));
  }

  fit() {
    let right = 0;
    let bottom = 0;
    for (const r of this.records) {
      right = Math.max(right, r.x + 220);
      bottom = Math.max(bottom, r.y + 180);
    }
    const scale = Math.min((this.canvas.width - 96) / right, (this.canvas.height - 96) / bottom);
    this.view = { scale, x: (this.canvas.width - right * scale) / 2, y: (this.canvas.height - bottom * scale) / 2 };
  }

  draw() {
    const c = this.canvas.getContext('2d');
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.clearRect(0, 0, this.canvas.width, this.canvas.height);
    const { x, y, scale } = this.view;
    c.setTransform(scale, 0, 0, scale, x, y);
    const ox = this.offset.x;
    const oy = this.offset.y;
    c.textBaseline = 'top';
    for (const r of this.records) {
      const rx = r.x + ox;
      const ry = r.y + oy;
      if (r.type === 'shape') {
        c.fillStyle = '#cfe3ff';
        c.strokeStyle = '#333';
        c.lineWidth = 2;
        c.beginPath();
        if (r.shape === 'ellipse') c.ellipse(rx + 70, ry + 45, 70, 45, 0, 0, Math.PI * 2);
        else c.rect(rx, ry, 140, 90);
        c.fill();
        c.stroke();
        c.fillStyle = '#222';
        c.font = '16px sans-serif';
        c.textAlign = 'center';
        c.fillText(String(r.text), rx + 70, ry + 36);
        c.textAlign = 'start';
      } else if (r.type === 'text') {
        c.fillStyle = '#222';
        c.font = '18px sans-serif';
        c.fillText(String(r.text), rx, ry);
      } else if (r.type === 'note') {
        c.fillStyle = '#fff3b0';
        c.beginPath();
        c.roundRect(rx, ry, 150, 120, 4);
        c.fill();
        c.fillStyle = '#222';
        c.font = '14px sans-serif';
        String(r.text)
          .split('\n')
          .forEach((line, i) => c.fillText(line, rx + 10, ry + 8 + i * 18));
      } else if (r.type === 'draw') {
        const points = r.points;
        c.strokeStyle = '#333';
        c.lineWidth = 3;
        c.lineCap = 'round';
        c.beginPath();
        for (let k = 0; k < points.length; k += 2) c.lineTo(rx + points[k], ry + points[k + 1]);
        c.stroke();
      } else {
        const a = this.at.get(r.from);
        const b = this.at.get(r.to);
        const x1 = a.x + 140 + ox;
        const y1 = a.y + 45 + oy;
        const x2 = b.x + ox;
        const y2 = b.y + 45 + oy;
        c.strokeStyle = '#555';
        c.fillStyle = '#555';
        c.lineWidth = 2;
        c.beginPath();
        c.moveTo(x1, y1);
        c.lineTo(x2, y2);
        c.stroke();
        const angle = Math.atan2(y2 - y1, x2 - x1);
        c.beginPath();
        c.moveTo(x2, y2);
        c.lineTo(x2 - 10 * Math.cos(angle - 0.4), y2 - 10 * Math.sin(angle - 0.4));
        c.lineTo(x2 - 10 * Math.cos(angle + 0.4), y2 - 10 * Math.sin(angle + 0.4));
        c.fill();
      }
    }
  }
}
