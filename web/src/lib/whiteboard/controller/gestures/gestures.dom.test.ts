import { describe, expect, it, vi } from 'vitest';
import type Konva from 'konva';
import * as Y from 'yjs';
import { NODE_NAMES } from '../../render/element-base';
import { boardElements, insertElement, setElementText, updateElement } from '../../model/document';
import { inputOf, type InputDispatch } from '../input';
import type { WhiteboardImageResolver } from '../../media/resolver';
import type { TestBoard } from '../testing/board';
import { boardsPerTest } from '../testing/each-test';
import { installBoardEnvironment } from '../testing/board';
import { pointerEvent, PointerDriver } from '../testing/pointer';
import type { GestureName } from './gesture';

const board = boardsPerTest();
const animationFrames = installBoardEnvironment();

const add = (doc: Y.Doc, element: Record<string, unknown> & { id: string; type: string }) =>
  insertElement(doc, { x: 0, y: 0, width: 100, height: 80, ...element }, 'seed');
const rect = (doc: Y.Doc, id: string, x: number, y: number) => add(doc, { id, type: 'shape', shape: 'rect', x, y });
const input = (made: TestBoard): InputDispatch => inputOf(made.controller)!;
const pointer = (made: TestBoard) => new PointerDriver(made.controller, input(made));
const stored = (made: TestBoard) => JSON.stringify(boardElements(made.doc).toJSON());
/** What the overlay draws, but the eraser's brush, which stays under the pointer while the eraser is in hand. */
const overlayCount = (made: TestBoard) => made.controller.overlayLayer.getChildren((node) => !node.hasName('wb-eraser-brush')).length;
const placePointer = (made: TestBoard, at: { x: number; y: number }) =>
  made.controller.stage.setPointersPositions({ clientX: at.x, clientY: at.y } as unknown as Event);
const pictures = { workspaceId: 'ws', peek: () => ({ width: 400, height: 200 }), load: () => Promise.resolve({ width: 400, height: 200 }) };

type StateCase = {
  /** The board before the press (elements, tool, selection). */
  seed(made: TestBoard): void;
  /** The press and moves that bring the board into the state. */
  enter(made: TestBoard): void;
  /** What `onCancel` answers: whether it had something to take back. */
  took: boolean;
  /** What the state leaves behind beyond the common checks (nothing stored, no step, nothing drawn, at rest). */
  after?(made: TestBoard): void;
  options?: Parameters<typeof board>[0];
};

const CASES: Record<GestureName, StateCase> = {
  idle: {
    seed: (made) => rect(made.doc, 'a', 0, 0),
    enter: () => {},
    took: false
  },
  cropping: {
    options: { images: pictures as unknown as WhiteboardImageResolver, videoPlayback: false },
    seed: (made) => {
      add(made.doc, { id: 'img', type: 'image', asset: 'a', width: 200, height: 100 });
      made.controller.setSelection(['img']);
    },
    enter: (made) => made.controller.startImageCrop(),
    took: true,
    after: (made) => {
      expect(made.controller.isCroppingImage()).toBe(false);
      expect(made.controller.nodes.get('img')!.opacity()).toBe(1);
    }
  },
  pointing: {
    seed: (made) => add(made.doc, { id: 'n', type: 'note', 'react:u1': 1 }),
    // A press on the note's vote icon: the note is kept from dragging while it is held.
    enter: (made) => {
      const icon = made.controller.nodes.get('n')!.findOne(`.${NODE_NAMES.voteIcon}`)!;
      placePointer(made, { x: 90, y: 70 });
      input(made).onPointerDown({ evt: pointerEvent('pointerdown', { x: 90, y: 70 }), target: icon } as never);
      expect(made.controller.nodes.get('n')!.draggable()).toBe(false);
    },
    took: false,
    after: (made) => expect(made.controller.nodes.get('n')!.draggable()).toBe(true)
  },
  dragging: {
    seed: (made) => {
      rect(made.doc, 'a', 0, 0);
      made.controller.setSelection(['a']);
    },
    enter: (made) => {
      const node = made.controller.nodes.get('a')!;
      input(made).onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, altKey: false } } as never);
      node.position({ x: 60, y: 40 });
      input(made).onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    },
    took: true,
    after: (made) => expect(made.controller.nodes.get('a')!.position()).toEqual({ x: 0, y: 0 })
  },
  resizing: {
    seed: (made) => {
      rect(made.doc, 'a', 0, 0);
      made.controller.setSelection(['a']);
    },
    enter: (made) => {
      input(made).onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
      made.controller.nodes.get('a')!.scaleX(2);
      input(made).onTransform();
    },
    took: true,
    after: (made) => {
      expect(made.controller.nodes.get('a')!.scaleX()).toBe(1);
      expect(made.controller.transforming).toBe(false);
      expect(made.controller.moves.guides.dimensionLabel).toBeNull();
    }
  },
  rotating: {
    seed: (made) => {
      rect(made.doc, 'a', 0, 0);
      made.controller.setSelection(['a']);
    },
    enter: (made) => {
      const moves = made.controller.moves;
      const { center } = moves.transformerCorners()!;
      placePointer(made, { x: center.x + 100, y: center.y - 100 });
      moves.startRotate(0, { button: 0 } as PointerEvent);
      pointer(made).move(null, { x: center.x + 140, y: center.y });
      expect(made.controller.nodes.get('a')!.rotation()).not.toBe(0);
    },
    took: true,
    after: (made) => expect(made.controller.nodes.get('a')!.rotation()).toBe(0)
  },
  marquee: {
    seed: (made) => rect(made.doc, 'a', 100, 100),
    enter: (made) => {
      pointer(made).down(null, { x: 50, y: 50 });
      pointer(made).move(null, { x: 300, y: 300 });
    },
    took: true,
    after: (made) => expect(made.controller.selection.ids.size).toBe(0)
  },
  creating: {
    seed: (made) => made.controller.setTool('rect'),
    enter: (made) => {
      pointer(made).down(null, { x: 50, y: 50 });
      pointer(made).move(null, { x: 300, y: 200 });
    },
    took: true,
    after: (made) => expect(made.controller.tool).toBe('rect')
  },
  pen: {
    seed: (made) => made.controller.setTool('pen'),
    enter: (made) => {
      pointer(made).down(null, { x: 50, y: 50 });
      for (const x of [80, 120, 160]) pointer(made).move(null, { x, y: 60 });
    },
    took: true
  },
  eraser: {
    seed: (made) => {
      add(made.doc, { id: 'd', type: 'draw', points: [100, 100, 150, 100, 200, 100, 250, 100, 300, 100], strokeWidth: 4 });
      made.controller.setTool('eraser');
    },
    enter: (made) => {
      pointer(made).down(null, { x: 200, y: 100 });
      expect(made.controller.nodes.get('d')!.getChildren()).toHaveLength(2);
    },
    took: true,
    after: (made) => expect(made.controller.nodes.get('d')!.getChildren()).toHaveLength(1)
  },
  connecting: {
    seed: (made) => {
      rect(made.doc, 'a', 0, 0);
      made.controller.setTool('connector');
    },
    enter: (made) => {
      pointer(made).down(null, { x: 50, y: 40 });
      pointer(made).move(null, { x: 300, y: 300 });
    },
    took: true
  },
  'connector-end': {
    options: { editorLayerEl: document.createElement('div') },
    seed: (made) => {
      rect(made.doc, 'a', 0, 0);
      rect(made.doc, 'b', 300, 300);
      add(made.doc, { id: 'link', type: 'connector', from: 'a', to: 'b', fromAnchor: 'right', toAnchor: 'left' });
      made.controller.setSelection(['link']);
    },
    enter: (made) => {
      const handle = made.controller.connectorEditing.endpointHandles.get('to')!;
      placePointer(made, { x: handle.x(), y: handle.y() });
      made.controller.connectorEditing.startReendpoint('link', 'to');
      pointer(made).move(null, { x: 600, y: 100 });
    },
    took: true
  },
  panning: {
    seed: (made) => rect(made.doc, 'a', 0, 0),
    // The middle button pans for as long as it is held.
    enter: (made) => pointer(made).down(null, { x: 50, y: 50 }, { button: 1, buttons: 4 }),
    took: false,
    after: (made) => {
      expect(made.controller.stage.draggable()).toBe(false);
      expect(made.controller.stage.isDragging()).toBe(false);
    }
  }
};

describe("each gesture's cancel", () => {
  it.each(Object.entries(CASES))('%s: nothing stored, no undo step, nothing left drawn, the board at rest', (name, state) => {
    const made = board({ size: { width: 800, height: 600 }, ...state.options });
    state.seed(made);
    made.controller.drawOverlay();
    const before = { stored: stored(made), drawn: overlayCount(made) };
    state.enter(made);
    const dispatch = input(made);
    const current = dispatch.current;
    expect(current.name).toBe(name);
    expect(current.onCancel()).toBe(state.took);
    expect(dispatch.current.name).toBe('idle');
    expect(made.controller.gesture).toBeNull();
    expect(dispatch.isGestureActive()).toBe(false);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(made.controller.history.canUndo()).toBe(false);
    expect(stored(made)).toBe(before.stored);
    if (name !== 'cropping') expect(overlayCount(made)).toBe(before.drawn);
    state.after?.(made);
  });
});

/** The ways a running gesture is cancelled from outside the board. */
const CANCEL_ROUTES: Record<string, () => void | Promise<void>> = {
  'the pointer cancelled': () => {
    window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, bubbles: true, cancelable: true }));
  },
  'the window losing the focus': () => {
    window.dispatchEvent(new Event('blur'));
  },
  Escape: () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
  },
  'a dialog opening': async () => {
    document.body.appendChild(document.createElement('div')).setAttribute('aria-modal', 'true');
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

describe('every cancel route over every gesture', () => {
  // An open crop is no pointer gesture: only Escape closes it.
  const runs = Object.entries(CASES).flatMap(([name, state]) =>
    Object.keys(CANCEL_ROUTES)
      .filter((route) => name !== 'cropping' || route === 'Escape')
      .map((route) => [name, route, state] as const)
  );
  it.each(runs)('%s, cancelled by %s: nothing stored, the undo step closed, the nodes back, the board at rest', async (name, route, state) => {
    const made = board({ size: { width: 800, height: 600 }, ...state.options });
    state.seed(made);
    made.controller.drawOverlay();
    const before = { stored: stored(made), drawn: overlayCount(made) };
    state.enter(made);
    expect(input(made).current.name).toBe(name);
    await CANCEL_ROUTES[route]();
    expect(input(made).current.name).toBe('idle');
    expect(made.controller.gesture).toBeNull();
    expect(input(made).isGestureActive()).toBe(false);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(made.controller.history.canUndo()).toBe(false);
    expect(stored(made)).toBe(before.stored);
    if (name !== 'cropping') expect(overlayCount(made)).toBe(before.drawn);
    state.after?.(made);
  });
});

describe('the pointer from press to release', () => {
  /** A page pointer event as the browser sends it, on the stage's element or elsewhere. */
  const send = (target: EventTarget, type: string, at: { x: number; y: number }, buttons: number, pointerId = 7) =>
    target.dispatchEvent(new PointerEvent(type, { pointerId, button: 0, buttons, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
  const content = (made: TestBoard) => made.controller.stage.content;
  const types = (made: TestBoard) => [...boardElements(made.doc).values()].map((element) => element.get('type'));

  /** A frame drawn from (50, 50) toward (300, 200), its button still held. */
  function pressFrame(made: TestBoard): void {
    made.controller.setTool('frame');
    send(content(made), 'pointerdown', { x: 50, y: 50 }, 1);
    send(content(made), 'pointermove', { x: 300, y: 200 }, 1);
    expect(input(made).current.name).toBe('creating');
  }

  // The right button's press opens the context menu, which takes the pointer from there (a menu picked by the release).
  it.each([
    ['the primary', 0, 1, true],
    ['the right', 2, 2, false]
  ])('a press of %s button on the board (button %i, buttons %i): its pointer captured on the stage’s element, %s', (_label, button, buttons, captured) => {
    const made = board();
    made.controller.setTool('frame');
    content(made).dispatchEvent(new PointerEvent('pointerdown', { pointerId: 7, button, buttons, clientX: 50, clientY: 50, bubbles: true, cancelable: true }));
    expect(content(made).hasPointerCapture(7)).toBe(captured);
  });

  it('a release over a toolbar ends the gesture there: one frame, no preview following the pointer', () => {
    const made = board();
    const before = overlayCount(made);
    pressFrame(made);
    const dock = document.body.appendChild(document.createElement('div'));
    send(dock, 'pointerup', { x: 300, y: 200 }, 0);
    expect(input(made).current.name).toBe('idle');
    expect(types(made)).toEqual(['frame']);
    send(content(made), 'pointermove', { x: 500, y: 400 }, 0);
    expect(overlayCount(made)).toBe(before);
    expect(made.controller.gesture).toBeNull();
  });

  // `buttons` counts the middle button 4 and the right one 2.
  it.each([
    ['the primary button draws a rectangle', 0, 1, false, 'creating'],
    ['the middle button pans', 1, 4, false, 'panning'],
    ['the right button pans with Space held', 2, 2, true, 'panning']
  ])('%s from the press through its moves, and ends when its button is no longer held', (_label, button, held, space, name) => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('rect');
    if (space) window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true }));
    const press = (type: string, at: { x: number; y: number }, buttons: number) =>
      content(made).dispatchEvent(new PointerEvent(type, { pointerId: 7, button, buttons, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
    press('pointerdown', { x: 100, y: 100 }, held);
    expect(input(made).current.name).toBe(name);
    for (const x of [120, 160, 200]) {
      press('pointermove', { x, y: 150 }, held);
      expect(input(made).current.name).toBe(name);
    }
    press('pointermove', { x: 220, y: 150 }, 0);
    expect(input(made).current.name).toBe('idle');
  });

  it('a move with no button held ends the gesture as its release would', () => {
    const made = board();
    made.controller.setTool('pen');
    send(content(made), 'pointerdown', { x: 50, y: 50 }, 1);
    for (const x of [80, 120, 160]) send(content(made), 'pointermove', { x, y: 60 }, 1);
    expect(input(made).current.name).toBe('pen');
    send(content(made), 'pointermove', { x: 200, y: 60 }, 0);
    expect(input(made).current.name).toBe('idle');
    expect(types(made)).toEqual(['draw']);
  });

  it.each([
    ['the pointer cancelled', (made: TestBoard) => send(window, 'pointercancel', { x: 300, y: 200 }, 0)],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }))],
    [
      'a dialog opening',
      async () => {
        const dialog = document.body.appendChild(document.createElement('div'));
        dialog.setAttribute('aria-modal', 'true');
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    ]
  ])('%s cancels the gesture: nothing made, nothing drawn, a later release makes nothing', async (_label, cancel) => {
    const made = board();
    const before = overlayCount(made);
    pressFrame(made);
    await cancel(made);
    expect(input(made).current.name).toBe('idle');
    expect(overlayCount(made)).toBe(before);
    send(content(made), 'pointerup', { x: 300, y: 200 }, 0);
    expect(types(made)).toEqual([]);
  });

  // The pointer leaving the window with the button held can take the focus with it (a desktop whose focus follows the
  // mouse): the window still gets the moves and the release, which ends the gesture where the user let go. Escape after
  // it still cancels; so does a blur once the release was seen and the gesture still runs.
  it.each([
    ['frame', 'creating', 'frame'],
    ['pen', 'pen', 'draw']
  ])('a window blur with the button held: the %s gesture goes on and the release outside the board ends it', (tool, name, type) => {
    const made = board();
    made.controller.setTool(tool);
    send(content(made), 'pointerdown', { x: 50, y: 50 }, 1);
    send(content(made), 'pointermove', { x: 300, y: 200 }, 1);
    window.dispatchEvent(new Event('blur'));
    expect(input(made).current.name).toBe(name);
    send(document.documentElement, 'pointerup', { x: 900, y: 220 }, 0);
    expect(input(made).current.name).toBe('idle');
    expect(types(made)).toEqual([type]);
  });

  // A touch lifted or taken by the system while the mouse holds a frame: the mouse's button is still down.
  it.each([
    ['another pointer\'s release, then a window blur', (made: TestBoard) => {
      send(window, 'pointerup', { x: 400, y: 300 }, 0, 9);
      window.dispatchEvent(new Event('blur'));
    }],
    ['another pointer cancelled', () => send(window, 'pointercancel', { x: 400, y: 300 }, 0, 9)]
  ])('%s leaves the frame drawn by the mouse running', (_label, other) => {
    const made = board();
    pressFrame(made);
    other(made);
    expect(input(made).current.name).toBe('creating');
    send(document.documentElement, 'pointerup', { x: 320, y: 220 }, 0);
    expect(types(made)).toEqual(['frame']);
  });

  // The hand tool's pan ends with the canvas library's own release, the mouse event after the pointer's: a blur between
  // the two finds the button let go.
  it('a window blur after the release, before the canvas library ends the hand tool’s pan, cancels the pan', () => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('pan');
    const from = { x: 400, y: 300 };
    send(content(made), 'pointerdown', from, 1);
    made.controller.stage.setPointersPositions(mouse('mousedown', from, 0, 1));
    content(made).dispatchEvent(mouse('mousedown', from, 0, 1));
    movesTo(from, { x: 460, y: 300 }, 1);
    send(content(made), 'pointerup', { x: 460, y: 300 }, 0);
    expect(input(made).current.name).toBe('panning');
    window.dispatchEvent(new Event('blur'));
    expect(input(made).current.name).toBe('idle');
  });

  it('a window blur with the button held, then Escape: nothing made', () => {
    const made = board();
    pressFrame(made);
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    expect(input(made).current.name).toBe('idle');
    send(document.documentElement, 'pointerup', { x: 300, y: 200 }, 0);
    expect(types(made)).toEqual([]);
  });

  it('the board closing cancels a drag: its undo step is closed and nothing stays moved', () => {
    const made = board();
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    CASES.dragging.enter(made);
    expect(made.controller.history.isSessionOpen()).toBe(true);
    made.controller.destroy();
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(boardElements(made.doc).get('a')!.get('x')).toBe(0);
  });
});

/** The compatibility mouse events the canvas library drags by; `buttons` is what stays held after the event. */
const mouse = (type: string, at: { x: number; y: number }, button: number, buttons: number) =>
  new MouseEvent(type, { clientX: at.x, clientY: at.y, button, buttons, bubbles: true, cancelable: true });
const movesTo = (from: { x: number; y: number }, to: { x: number; y: number }, buttons: number) => {
  for (let step = 1; step <= 6; step++) {
    const p = { x: from.x + ((to.x - from.x) * step) / 6, y: from.y + ((to.y - from.y) * step) / 6 };
    window.dispatchEvent(mouse('mousemove', p, -1, buttons));
  }
};
/** The primary button moved on from `from` and released at `to`, as the browser sends it: the pointer's release, then its mouse event. */
const releaseAt = (made: TestBoard, from: { x: number; y: number }, to: { x: number; y: number }) => {
  movesTo(from, to, 1);
  made.controller.stage.content.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, button: 0, buttons: 0, clientX: to.x, clientY: to.y, bubbles: true, cancelable: true }));
  window.dispatchEvent(mouse('mouseup', to, 0, 0));
};
/** The primary button pressed on an element, as the browser sends it: the pointer event, then its mouse event. */
const pressOn = (made: TestBoard, id: string, at: { x: number; y: number }) => {
  // The test's canvas draws no hit regions: the press is told it lands on the element.
  vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(made.controller.nodes.get(id)!.findOne('Shape') as Konva.Shape);
  const content = made.controller.stage.content;
  content.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 0, buttons: 1, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
  content.dispatchEvent(mouse('mousedown', at, 0, 1));
};

describe('a second button during a gesture', () => {
  /** The other button pressed and released over the stage's element while the first stays held (`held`). */
  const chord = (made: TestBoard, at: { x: number; y: number }, button: number, held: number) => {
    const other = heldMaskOf(button);
    const content = made.controller.stage.content;
    content.dispatchEvent(mouse('mousedown', at, button, held | other));
    const menu = new MouseEvent('contextmenu', { clientX: at.x, clientY: at.y, button, buttons: held | other, bubbles: true, cancelable: true });
    content.dispatchEvent(menu);
    window.dispatchEvent(mouse('mouseup', at, button, held));
    return menu;
  };
  const heldMaskOf = (button: number) => (button === 1 ? 4 : button === 2 ? 2 : 1);

  it.each([
    ['the right button', 2],
    ['the middle button', 1]
  ])('%s pressed and released during an element drag leaves the drag running; the primary release drops it in one undo step, and no context menu opens', (_label, button) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const node = made.controller.nodes.get('a')!;
    const menus: Event[] = [];
    made.container.addEventListener('contextmenu', (event) => menus.push(event));
    const from = { x: 50, y: 40 };
    pressOn(made, 'a', from);
    movesTo(from, { x: 110, y: 80 }, 1);
    expect(input(made).current.name).toBe('dragging');
    const menu = chord(made, { x: 110, y: 80 }, button, 1);
    expect(menu.defaultPrevented).toBe(true);
    expect(menus).toEqual([]);
    expect(input(made).current.name).toBe('dragging');
    expect(made.controller.history.isSessionOpen()).toBe(true);
    movesTo({ x: 110, y: 80 }, { x: 250, y: 140 }, 1);
    expect(node.position()).toEqual({ x: 200, y: 100 });
    window.dispatchEvent(mouse('mouseup', { x: 250, y: 140 }, 0, 0));
    expect(input(made).current.name).toBe('idle');
    const stored = boardElements(made.doc).get('a')!;
    expect([stored.get('x'), stored.get('y')]).toEqual([200, 100]);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it('the right button pressed and released during a resize leaves the resize running; the primary release writes it', () => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const anchor = made.controller.transformer.findOne('.middle-right') as Konva.Shape;
    vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(anchor);
    const content = made.controller.stage.content;
    const from = { x: 100, y: 40 };
    content.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 0, buttons: 1, clientX: from.x, clientY: from.y, bubbles: true, cancelable: true }));
    content.dispatchEvent(mouse('mousedown', from, 0, 1));
    movesTo(from, { x: 150, y: 40 }, 1);
    expect(input(made).current.name).toBe('resizing');
    chord(made, { x: 150, y: 40 }, 2, 1);
    expect(input(made).current.name).toBe('resizing');
    movesTo({ x: 150, y: 40 }, { x: 200, y: 40 }, 1);
    window.dispatchEvent(mouse('mouseup', { x: 200, y: 40 }, 0, 0));
    expect(input(made).current.name).toBe('idle');
    expect(boardElements(made.doc).get('a')!.get('width')).toBeCloseTo(200, 6);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it('the primary button pressed and released during a middle-button pan leaves the pan running', () => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    const content = made.controller.stage.content;
    const from = { x: 400, y: 300 };
    content.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 1, buttons: 4, clientX: from.x, clientY: from.y, bubbles: true, cancelable: true }));
    made.controller.stage.setPointersPositions(mouse('mousedown', from, 1, 4));
    content.dispatchEvent(mouse('mousedown', from, 1, 4));
    movesTo(from, { x: 450, y: 300 }, 4);
    expect(input(made).current.name).toBe('panning');
    chord(made, { x: 450, y: 300 }, 0, 4);
    expect(input(made).current.name).toBe('panning');
    expect(made.controller.stage.isDragging()).toBe(true);
    movesTo({ x: 450, y: 300 }, { x: 500, y: 300 }, 4);
    expect(made.controller.stage.x()).toBe(100);
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, button: 1, buttons: 0, clientX: 500, clientY: 300 }));
    window.dispatchEvent(mouse('mouseup', { x: 500, y: 300 }, 1, 0));
    expect(input(made).current.name).toBe('idle');
    expect(made.controller.stage.isDragging()).toBe(false);
  });
});

describe('a drag at a zoom', () => {
  it.each([0.5, 2])('a drag begun at zoom %s keeps the grabbed point of the element under the pointer to the drop', (scale) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    made.controller.setViewport({ x: 30, y: 20, scale });
    const node = made.controller.nodes.get('a')!;
    const screenOf = (p: { x: number; y: number }) => ({ x: 30 + p.x * scale, y: 20 + p.y * scale });
    // Grabbed 50, 40 into the element, dropped where that point lands at 250, 200 on the board.
    const from = screenOf({ x: 50, y: 40 });
    const to = screenOf({ x: 250, y: 200 });
    pressOn(made, 'a', from);
    movesTo(from, to, 1);
    expect(node.x()).toBeCloseTo(200, 6);
    expect(node.y()).toBeCloseTo(160, 6);
    window.dispatchEvent(mouse('mouseup', to, 0, 0));
    const stored = boardElements(made.doc).get('a')!;
    expect(stored.get('x')).toBeCloseTo(200, 6);
    expect(stored.get('y')).toBeCloseTo(160, 6);
  });
});

// Lines over the board keep their screen width and dashes whatever the zoom: their board sizes follow the scale.
describe('the marks drawn over the board at zoom 2', () => {
  it.each([
    [
      'the marquee',
      (made: TestBoard) => {
        pointer(made).down(null, { x: 100, y: 100 });
        pointer(made).move(null, { x: 300, y: 250 });
        return made.controller.gesture!.preview as Konva.Shape;
      },
      [0.5, 2, 2]
    ],
    [
      'an alignment guide',
      (made: TestBoard) => {
        made.controller.moves.guides.drawGuides([{ pos: 10, min: 0, max: 100 }], []);
        return made.controller.moves.guides.guideNodes[0] as Konva.Shape;
      },
      [0.5]
    ]
  ])('%s', (_label, draw, expected) => {
    const made = board();
    made.controller.setViewport({ x: 0, y: 0, scale: 2 });
    const mark = draw(made);
    expect([mark.strokeWidth(), ...(mark.dash() ?? [])]).toEqual(expected);
  });
});

describe('a zoom during a drag', () => {
  it.each([
    ['in', -240],
    ['out', 240]
  ])('Ctrl+wheel zooming %s keeps the grabbed point of the element under the pointer to the drop', (_label, deltaY) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const node = made.controller.nodes.get('a')!;
    // Grabbed 50, 40 into the element.
    pressOn(made, 'a', { x: 50, y: 40 });
    movesTo({ x: 50, y: 40 }, { x: 250, y: 200 }, 1);
    expect(node.position()).toEqual({ x: 200, y: 160 });
    // Ctrl held for the zoom, which also keeps the drag from snapping.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', code: 'ControlLeft', ctrlKey: true, bubbles: true }));
    const wheel = new WheelEvent('wheel', { deltaY, bubbles: true, cancelable: true });
    // The test's document leaves the mouse fields out of a wheel event.
    for (const [key, value] of Object.entries({ ctrlKey: true, clientX: 250, clientY: 200 })) Object.defineProperty(wheel, key, { value });
    made.controller.stage.content.dispatchEvent(wheel);
    const view = made.controller.getViewport();
    expect(view.scale).not.toBe(1);
    expect(node.position()).toEqual({ x: 200, y: 160 });
    movesTo({ x: 250, y: 200 }, { x: 400, y: 300 }, 1);
    const under = { x: (400 - view.x) / view.scale, y: (300 - view.y) / view.scale };
    expect(node.x()).toBeCloseTo(under.x - 50, 6);
    expect(node.y()).toBeCloseTo(under.y - 40, 6);
    window.dispatchEvent(mouse('mouseup', { x: 400, y: 300 }, 0, 0));
    const stored = boardElements(made.doc).get('a')!;
    expect(stored.get('x')).toBeCloseTo(under.x - 50, 6);
    expect(stored.get('y')).toBeCloseTo(under.y - 40, 6);
  });
});

describe('another pointer during a gesture', () => {
  /** A touch or a pen going down and up on the board while the mouse still holds its gesture. */
  const tapWith = (made: TestBoard, pointerType: string, at: { x: number; y: number }) => {
    const content = made.controller.stage.content;
    const init = { pointerId: 9, pointerType, isPrimary: true, button: 0, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true };
    content.dispatchEvent(new PointerEvent('pointerdown', { ...init, buttons: 1 }));
    content.dispatchEvent(new PointerEvent('pointermove', { ...init, buttons: 1, clientX: at.x + 30 }));
    content.dispatchEvent(new PointerEvent('pointerup', { ...init, buttons: 0, clientX: at.x + 30 }));
  };
  const mousePointer = (made: TestBoard, type: string, at: { x: number; y: number }, buttons: number) =>
    made.controller.stage.content.dispatchEvent(
      new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', button: 0, buttons, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true })
    );

  it.each([['touch'], ['pen']])('a %s going down and up during a mouse drag leaves the drag running; the mouse drops it where it is, in one undo step', (kind) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const from = { x: 50, y: 40 };
    pressOn(made, 'a', from);
    movesTo(from, { x: 110, y: 80 }, 1);
    expect(input(made).current.name).toBe('dragging');
    tapWith(made, kind, { x: 500, y: 400 });
    expect(input(made).current.name).toBe('dragging');
    expect(made.controller.pointerPressed).toBe(true);
    releaseAt(made, { x: 110, y: 80 }, { x: 250, y: 140 });
    expect(input(made).current.name).toBe('idle');
    const stored = boardElements(made.doc).get('a')!;
    expect([stored.get('x'), stored.get('y')]).toEqual([200, 100]);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it.each([['touch'], ['pen']])('a %s going down and up during a mouse resize leaves the resize running; the mouse writes it', (kind) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const anchor = made.controller.transformer.findOne('.middle-right') as Konva.Shape;
    vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(anchor);
    mousePointer(made, 'pointerdown', { x: 100, y: 40 }, 1);
    made.controller.stage.content.dispatchEvent(mouse('mousedown', { x: 100, y: 40 }, 0, 1));
    movesTo({ x: 100, y: 40 }, { x: 150, y: 40 }, 1);
    expect(input(made).current.name).toBe('resizing');
    tapWith(made, kind, { x: 500, y: 400 });
    expect(input(made).current.name).toBe('resizing');
    releaseAt(made, { x: 150, y: 40 }, { x: 200, y: 40 });
    expect(boardElements(made.doc).get('a')!.get('width')).toBeCloseTo(200, 6);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it.each([['touch'], ['pen']])('a %s pressing a rotate zone during a mouse drag turns nothing and leaves the drag running', (kind) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const zone = made.controller.moves.rotateZones[0]!;
    const from = { x: 50, y: 40 };
    pressOn(made, 'a', from);
    movesTo(from, { x: 110, y: 80 }, 1);
    vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(zone.findOne('Shape') as Konva.Shape);
    tapWith(made, kind, { x: 300, y: 300 });
    expect(input(made).current.name).toBe('dragging');
    vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(made.controller.nodes.get('a')!.findOne('Shape') as Konva.Shape);
    releaseAt(made, { x: 110, y: 80 }, { x: 250, y: 140 });
    const stored = boardElements(made.doc).get('a')!;
    expect([stored.get('x'), stored.get('y'), stored.get('rotation') ?? 0]).toEqual([200, 100, 0]);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it.each([['touch'], ['pen']])('a %s going down and up while the mouse draws a frame leaves the drawing to the mouse', (kind) => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('frame');
    mousePointer(made, 'pointerdown', { x: 50, y: 50 }, 1);
    mousePointer(made, 'pointermove', { x: 200, y: 150 }, 1);
    expect(input(made).current.name).toBe('creating');
    tapWith(made, kind, { x: 500, y: 400 });
    expect(input(made).current.name).toBe('creating');
    expect(boardElements(made.doc).size).toBe(0);
    mousePointer(made, 'pointermove', { x: 300, y: 250 }, 1);
    mousePointer(made, 'pointerup', { x: 300, y: 250 }, 0);
    expect(input(made).current.name).toBe('idle');
    const frames = [...boardElements(made.doc).values()];
    expect(frames.map((frame) => [frame.get('type'), frame.get('x'), frame.get('y'), frame.get('width'), frame.get('height')])).toEqual([['frame', 50, 50, 250, 200]]);
  });

  // Only a running gesture keeps its pointer: once the mouse let go, the next pointer's press is the board's.
  it.each([['touch'], ['pen']])('a %s drawing a frame after the mouse drew one makes its own', (pointerType) => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('frame');
    mousePointer(made, 'pointerdown', { x: 50, y: 50 }, 1);
    mousePointer(made, 'pointermove', { x: 200, y: 150 }, 1);
    mousePointer(made, 'pointerup', { x: 200, y: 150 }, 0);
    made.controller.setTool('frame');
    const other = (type: string, at: { x: number; y: number }, buttons: number) =>
      made.controller.stage.content.dispatchEvent(
        new PointerEvent(type, { pointerId: 9, pointerType, isPrimary: true, button: 0, buttons, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true })
      );
    other('pointerdown', { x: 300, y: 300 }, 1);
    other('pointermove', { x: 400, y: 380 }, 1);
    expect(input(made).current.name).toBe('creating');
    other('pointerup', { x: 400, y: 380 }, 0);
    const frames = [...boardElements(made.doc).values()];
    expect(frames.map((frame) => [frame.get('x'), frame.get('y'), frame.get('width'), frame.get('height')])).toEqual([
      [50, 50, 150, 100],
      [300, 300, 100, 80]
    ]);
  });
});

describe('a wheel during a pan', () => {
  /** The view dragged from the press at (400, 300) to (450, 320) by each kind of pan, the button still held. */
  const PANS: [string, (made: TestBoard) => number][] = [
    ['the middle button', () => 1],
    [
      'Space and the primary button',
      () => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true }));
        return 0;
      }
    ],
    [
      'the hand tool',
      (made) => {
        made.controller.setTool('pan');
        return 0;
      }
    ]
  ];
  const WHEELS: [string, { deltaY: number; deltaX?: number; ctrlKey?: boolean }][] = [
    ['Ctrl+wheel in', { deltaY: -240, ctrlKey: true }],
    ['Ctrl+wheel out', { deltaY: 240, ctrlKey: true }],
    ['a plain wheel', { deltaY: 120, deltaX: 40 }]
  ];
  const rows = PANS.flatMap(([pan, start]) => WHEELS.map(([wheel, init]) => [pan, wheel, start, init] as const));

  it.each(rows)('%s, then %s: the next 10 px move moves the view by exactly 10 px from where the wheel left it', (_pan, _wheel, start, init) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    const button = start(made);
    const held = button === 1 ? 4 : 1;
    const content = made.controller.stage.content;
    const from = { x: 400, y: 300 };
    content.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button, buttons: held, clientX: from.x, clientY: from.y, bubbles: true, cancelable: true }));
    made.controller.stage.setPointersPositions(mouse('mousedown', from, button, held));
    content.dispatchEvent(mouse('mousedown', from, button, held));
    movesTo(from, { x: 450, y: 320 }, held);
    expect(input(made).current.name).toBe('panning');
    expect(made.controller.stage.position()).toEqual({ x: 50, y: 20 });
    const wheel = new WheelEvent('wheel', { deltaY: init.deltaY, deltaX: init.deltaX ?? 0, bubbles: true, cancelable: true });
    // The test's document leaves the mouse fields out of a wheel event.
    for (const [key, value] of Object.entries({ ctrlKey: init.ctrlKey ?? false, clientX: 450, clientY: 320 })) Object.defineProperty(wheel, key, { value });
    content.dispatchEvent(wheel);
    const left = made.controller.getViewport();
    expect([left.x, left.y, left.scale]).not.toEqual([50, 20, 1]);
    window.dispatchEvent(mouse('mousemove', { x: 460, y: 320 }, -1, held));
    const after = made.controller.getViewport();
    expect(after.scale).toBe(left.scale);
    expect(after.x).toBeCloseTo(left.x + 10, 6);
    expect(after.y).toBeCloseTo(left.y, 6);
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, button, buttons: 0, clientX: 460, clientY: 320 }));
    window.dispatchEvent(mouse('mouseup', { x: 460, y: 320 }, button, 0));
    expect(input(made).current.name).toBe('idle');
    expect(made.controller.getViewport()).toEqual(after);
  });
});

describe("a peer's change to the element under a gesture", () => {
  /** A second replica of the board, joined both ways as the provider joins them. */
  const peerOf = (doc: Y.Doc) => {
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
    peer.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'board') Y.applyUpdate(doc, update, 'peer');
    });
    doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'peer') Y.applyUpdate(peer, update, 'board');
    });
    return peer;
  };
  /** The peer's change: a field patch, or its rich text. */
  const REMOTE: [string, Record<string, unknown> | string][] = [
    ['fill', { fill: '#ff0000' }],
    ['stroke', { stroke: '#00aa00' }],
    ['strokeWidth', { strokeWidth: 6 }],
    ['width', { width: 150 }],
    ['rich', 'Salut']
  ];
  const pointerOn = (made: TestBoard, type: string, at: { x: number; y: number }, buttons: number) =>
    made.controller.stage.content.dispatchEvent(
      new PointerEvent(type, { pointerId: 1, button: 0, buttons, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true })
    );
  type Local = {
    name: GestureName;
    /** The press and the first half of the moves. */
    begin(made: TestBoard): void;
    /** The rest of the moves and the release. */
    end(made: TestBoard): void;
    /** What the drop writes (the keys the gesture owns). */
    dropped: Record<string, number>;
  };
  const LOCAL: Record<string, Local> = {
    drag: {
      name: 'dragging',
      begin: (made) => {
        pressOn(made, 'a', { x: 50, y: 40 });
        movesTo({ x: 50, y: 40 }, { x: 110, y: 80 }, 1);
      },
      end: (made) => releaseAt(made, { x: 110, y: 80 }, { x: 250, y: 140 }),
      dropped: { x: 200, y: 100 }
    },
    resize: {
      name: 'resizing',
      begin: (made) => {
        const anchor = made.controller.transformer.findOne('.middle-right') as Konva.Shape;
        vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(anchor);
        pointerOn(made, 'pointerdown', { x: 100, y: 40 }, 1);
        made.controller.stage.content.dispatchEvent(mouse('mousedown', { x: 100, y: 40 }, 0, 1));
        movesTo({ x: 100, y: 40 }, { x: 150, y: 40 }, 1);
      },
      end: (made) => releaseAt(made, { x: 150, y: 40 }, { x: 200, y: 40 }),
      dropped: { x: 0, width: 200 }
    },
    rotate: {
      name: 'rotating',
      // About the box's centre (50, 40): pressed up-right of it, turned a quarter round.
      begin: (made) => {
        const zone = made.controller.moves.rotateZones[0]!;
        vi.spyOn(made.controller.stage, 'getIntersection').mockReturnValue(zone.findOne('Shape') as Konva.Shape);
        pointerOn(made, 'pointerdown', { x: 150, y: -60 }, 1);
        pointerOn(made, 'pointermove', { x: 190, y: 40 }, 1);
      },
      end: (made) => {
        pointerOn(made, 'pointermove', { x: 150, y: 140 }, 1);
        pointerOn(made, 'pointerup', { x: 150, y: 140 }, 0);
      },
      dropped: { rotation: 90 }
    }
  };
  const rows = Object.keys(LOCAL).flatMap((local) => REMOTE.map(([key, change]) => [local, key, change] as const));

  it.each(Object.keys(LOCAL))('a theme change during a local %s waits for its end: the gesture goes on and its drop is one undo step', (local) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const gesture = LOCAL[local];
    gesture.begin(made);
    const held = made.controller.nodes.get('a')!;
    document.documentElement.setAttribute('data-theme', 'dark');
    made.controller.refreshTheme();
    expect(input(made).current.name).toBe(gesture.name);
    expect(made.controller.nodes.get('a')).toBe(held);
    gesture.end(made);
    const stored = boardElements(made.doc).get('a')!;
    for (const [key, value] of Object.entries(gesture.dropped)) expect(stored.get(key), key).toBeCloseTo(value, 6);
    // The theme reaches the node once the gesture let go of it.
    expect(made.controller.nodes.get('a')).not.toBe(held);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  it.each(rows)('a local %s while a peer changes %s goes on; the drop writes the pointer\'s place in one undo step, and both copies agree', (local, _key, change) => {
    const made = board({ size: { width: 800, height: 600 } });
    rect(made.doc, 'a', 0, 0);
    const peer = peerOf(made.doc);
    made.controller.setSelection(['a']);
    const gesture = LOCAL[local];
    const start = boardElements(made.doc).get('a')!.toJSON();
    gesture.begin(made);
    expect(input(made).current.name).toBe(gesture.name);
    const held = made.controller.nodes.get('a')!;
    if (typeof change === 'string') setElementText(boardElements(peer).get('a')!, change, 'elsewhere');
    else updateElement(peer, 'a', change, 'elsewhere');
    expect(input(made).current.name).toBe(gesture.name);
    expect(made.controller.nodes.get('a')).toBe(held);
    gesture.end(made);
    expect(input(made).current.name).toBe('idle');
    const stored = boardElements(made.doc).get('a')!;
    for (const [key, value] of Object.entries(gesture.dropped)) expect(stored.get(key), key).toBeCloseTo(value, 6);
    expect(JSON.stringify(boardElements(peer).toJSON())).toBe(JSON.stringify(boardElements(made.doc).toJSON()));
    // A resize's own drop draws the new size at once, not a frame later.
    if (local === 'resize') expect(made.controller.nodes.get('a')).not.toBe(held);
    // The node shows the stored element once the gesture let go of it.
    animationFrames.flushAll();
    const node = made.controller.nodes.get('a')!;
    expect([node.x(), node.y(), node.rotation()]).toEqual([stored.get('x'), stored.get('y'), stored.get('rotation') ?? 0]);
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
    made.controller.undo();
    // Back to the start, the peer's change kept.
    const undone = boardElements(made.doc).get('a')!.toJSON();
    const expected = { ...start, ...(typeof change === 'string' ? {} : change) };
    for (const key of Object.keys(gesture.dropped)) expect(undone[key] ?? 0, key).toBeCloseTo((expected[key] as number | undefined) ?? 0, 6);
    if (typeof change !== 'string') for (const [key, value] of Object.entries(change)) expect(undone[key], key).toBe(value);
    expect(JSON.stringify(boardElements(peer).toJSON())).toBe(JSON.stringify(boardElements(made.doc).toJSON()));
  });
});
