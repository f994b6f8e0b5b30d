// A 2D canvas context for happy-dom, where canvases have none: the canvas
// library can then build, lay out and draw scene nodes in tests. Every call is
// recorded on the canvas; text measures a fixed width per UTF-16 unit.

export type CanvasCall = { op: string; args: unknown[]; fillStyle: unknown; strokeStyle: unknown; font: unknown };

type FakeContext = Record<string | symbol, unknown> & { calls: CanvasCall[] };

const GREY = 40;

function createFakeContext(canvas: HTMLCanvasElement, charWidth: number): FakeContext {
  const state: Record<string | symbol, unknown> = {
    canvas,
    calls: [] as CanvasCall[],
    fillStyle: '#000000',
    strokeStyle: '#000000',
    font: '10px sans-serif',
    globalAlpha: 1,
    lineWidth: 1,
    measureText: (text: string) => ({ width: String(text).length * charWidth, actualBoundingBoxAscent: charWidth, actualBoundingBoxDescent: 0 }),
    // Answers an opaque grey so the library's fingerprinting check sees a plain canvas.
    getImageData: (_x: number, _y: number, w: number, h: number) => {
      const data = new Uint8ClampedArray(Math.max(1, w * h) * 4);
      for (let i = 0; i < data.length; i += 4) data.set([GREY, GREY, GREY, 255], i);
      return { data, width: w, height: h };
    },
    createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4), width: w, height: h }),
    getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }),
    getLineDash: () => [],
    createLinearGradient: () => ({ addColorStop() {} }),
    createRadialGradient: () => ({ addColorStop() {} }),
    createPattern: () => null,
    isPointInPath: () => false
  };
  const calls = state.calls as CanvasCall[];
  return new Proxy(state, {
    get(target, key) {
      if (key in target) return target[key];
      if (typeof key === 'symbol' || key === 'then') return undefined;
      return (...args: unknown[]) => {
        calls.push({ op: key, args, fillStyle: target.fillStyle, strokeStyle: target.strokeStyle, font: target.font });
      };
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    }
  }) as FakeContext;
}

const contexts = new WeakMap<HTMLCanvasElement, FakeContext>();

/** Gives every canvas of the test document a recording 2D context. */
export function installFakeCanvas(charWidth = 8): void {
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string) {
    if (kind !== '2d') return null;
    let context = contexts.get(this);
    if (!context) {
      context = createFakeContext(this, charWidth);
      contexts.set(this, context);
    }
    return context;
  } as unknown as HTMLCanvasElement['getContext'];
}

/** What was drawn on a canvas since its context was made. */
export const canvasCalls = (canvas: HTMLCanvasElement): CanvasCall[] => contexts.get(canvas)?.calls ?? [];
