// A 2D context that records what is drawn, for tests of painters without a
// canvas: each call is kept with the state that mattered when it was made.

export type RecordedCall = { op: string; args: unknown[]; fillStyle: unknown; strokeStyle: unknown; globalAlpha: number; font: string; lineWidth: number };

export type RecordingContext = {
  globalAlpha: number;
  font: string;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  lineCap: string;
  lineJoin: string;
  textBaseline: string;
  textAlign: string;
  calls: RecordedCall[];
  /** The calls of one operation, in order. */
  ops(op: string): RecordedCall[];
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  bezierCurveTo(x1: number, y1: number, x2: number, y2: number, x: number, y: number): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
  closePath(): void;
  fill(): void;
  stroke(): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
  save(): void;
  restore(): void;
  setLineDash(dash: number[]): void;
  rect(x: number, y: number, w: number, h: number): void;
  clip(): void;
  translate(x: number, y: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  measureText(text: string): { width: number };
};

const recorded = ['beginPath', 'moveTo', 'lineTo', 'bezierCurveTo', 'arc', 'closePath', 'fill', 'stroke', 'fillRect', 'fillText', 'save', 'restore', 'setLineDash', 'rect', 'clip', 'translate', 'arcTo'] as const;

export function createRecordingContext(charWidth = 10): RecordingContext {
  const context = {
    globalAlpha: 1,
    font: '10px sans-serif',
    fillStyle: '#000000',
    strokeStyle: '#000000',
    lineWidth: 1,
    lineCap: 'butt',
    lineJoin: 'miter',
    textBaseline: 'alphabetic',
    textAlign: 'start',
    calls: [] as RecordedCall[],
    ops(op: string) {
      return context.calls.filter((call) => call.op === op);
    },
    measureText(text: string) {
      return { width: text.length * charWidth };
    }
  } as RecordingContext;
  for (const op of recorded) {
    (context as unknown as Record<string, (...args: unknown[]) => void>)[op] = (...args: unknown[]) => {
      context.calls.push({
        op,
        args,
        fillStyle: context.fillStyle,
        strokeStyle: context.strokeStyle,
        globalAlpha: context.globalAlpha,
        font: context.font,
        lineWidth: context.lineWidth
      });
    };
  }
  return context;
}
