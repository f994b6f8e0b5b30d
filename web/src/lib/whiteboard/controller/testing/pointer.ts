// Pointer and key input for board tests: the canvas library's event objects
// built by hand, with the stage's pointer placed where the event happens.

import type Konva from 'konva';
import type { WhiteboardController } from '../controller';
import type { InputDispatch } from '../input';

export type PointerInit = { button?: number; buttons?: number; shiftKey?: boolean; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean };

export function pointerEvent(type: string, at: { x: number; y: number }, init: PointerInit = {}): PointerEvent {
  return {
    type,
    button: init.button ?? 0,
    buttons: init.buttons ?? (type === 'pointerup' || type === 'click' ? 0 : 1),
    shiftKey: init.shiftKey ?? false,
    ctrlKey: init.ctrlKey ?? false,
    altKey: init.altKey ?? false,
    metaKey: init.metaKey ?? false,
    clientX: at.x,
    clientY: at.y,
    pressure: 0.5,
    pointerType: 'mouse',
    preventDefault() {}
  } as unknown as PointerEvent;
}

/** Drives one board's input the way the stage would: view point = board point at the default view. */
export class PointerDriver {
  constructor(
    readonly controller: WhiteboardController,
    readonly input: InputDispatch
  ) {}

  private place(at: { x: number; y: number }): void {
    this.controller.stage.setPointersPositions({ clientX: at.x, clientY: at.y } as unknown as Event);
  }

  targetOf(id: string | null): Konva.Node {
    if (id === null) return this.controller.stage as unknown as Konva.Node;
    const node = this.controller.nodes.get(id);
    if (!node) throw new Error(`no node for ${id}`);
    return node;
  }

  down(id: string | null, at: { x: number; y: number }, init: PointerInit = {}): void {
    this.place(at);
    this.input.onPointerDown({ evt: pointerEvent('pointerdown', at, init), target: this.targetOf(id) } as never);
  }

  move(id: string | null, at: { x: number; y: number }, init: PointerInit = {}): void {
    this.place(at);
    this.input.onPointerMove({ evt: pointerEvent('pointermove', at, init), target: this.targetOf(id) } as never);
  }

  up(id: string | null, at: { x: number; y: number }, init: PointerInit = {}): void {
    this.place(at);
    this.input.onPointerUp({ evt: pointerEvent('pointerup', at, init), target: this.targetOf(id) } as never);
  }

  click(id: string | null, at: { x: number; y: number }, init: PointerInit = {}): void {
    this.down(id, at, init);
    this.up(id, at, init);
    this.input.onClick({ evt: pointerEvent('click', at, init), target: this.targetOf(id) } as never);
  }

  dblclick(id: string | null, at: { x: number; y: number }, init: PointerInit = {}): void {
    this.click(id, at, init);
    this.input.onDblClick({ evt: pointerEvent('dblclick', at, init), target: this.targetOf(id) } as never);
  }
}

export function keyDown(key: string, init: KeyboardEventInit = {}, target: EventTarget = window): KeyboardEvent {
  const code = init.code ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key);
  const event = new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}
