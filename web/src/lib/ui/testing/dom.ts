// Mounting components in the unit tests' DOM, and the small steps the tests
// take with them: click, type, press a key, let the effects run.
import { vi } from 'vitest';
import { createRawSnippet, flushSync, mount, tick, unmount, type Component, type Snippet } from 'svelte';

export type Mounted = { target: HTMLElement; destroy(): void };

const mounted: Mounted[] = [];

/** Mounts `component` in a new element, put at the end of `parent` (the document's body by default). */
export function render<Props extends Record<string, unknown>>(component: Component<Props>, props: Props, parent: HTMLElement = document.body): Mounted {
  const target = document.createElement('div');
  parent.append(target);
  const instance = mount(component, { target, props });
  flushSync();
  const handle = {
    target,
    destroy() {
      unmount(instance);
      target.remove();
    }
  };
  mounted.push(handle);
  return handle;
}

export function cleanup(): void {
  for (const handle of mounted.splice(0)) handle.destroy();
  document.body.replaceChildren();
}

/** A snippet that draws fixed markup (tests only: never given outside text). */
export function markup(html: string): Snippet {
  return createRawSnippet(() => ({ render: () => html }));
}

export async function settle(): Promise<void> {
  flushSync();
  await tick();
  await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
}

export function query<E extends Element = HTMLElement>(selector: string, root: ParentNode = document): E {
  const found = root.querySelector<E>(selector);
  if (!found) throw new Error(`rien ne répond à ${selector}`);
  return found;
}

export function buttonByText(text: string, root: ParentNode = document): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((button) => button.textContent?.trim() === text);
  if (!found) throw new Error(`aucun bouton « ${text} »`);
  return found;
}

export async function click(element: Element): Promise<void> {
  (element as HTMLElement).click();
  await settle();
}

export async function type(input: HTMLInputElement, text: string): Promise<void> {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}

export async function press(element: Element, key: string): Promise<KeyboardEvent> {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  element.dispatchEvent(event);
  await settle();
  return event;
}

/**
 * The listeners added to `target` from now on and not yet taken off (type,
 * listener, capture), kept up to date; a test's `vi.restoreAllMocks()` ends
 * the watch.
 */
export function heldListeners(target: EventTarget, types?: readonly string[]): [string, unknown, boolean][] {
  const held: [string, unknown, boolean][] = [];
  const capture = (options?: boolean | EventListenerOptions) => (typeof options === 'boolean' ? options : options?.capture === true);
  const add = target.addEventListener.bind(target);
  const remove = target.removeEventListener.bind(target);
  vi.spyOn(target, 'addEventListener').mockImplementation((type, listener, options) => {
    if (!types || types.includes(type)) held.push([type, listener, capture(options)]);
    add(type, listener, options);
  });
  vi.spyOn(target, 'removeEventListener').mockImplementation((type, listener, options) => {
    const at = held.findIndex(([t, l, c]) => t === type && l === listener && c === capture(options));
    if (at >= 0) held.splice(at, 1);
    remove(type, listener, options);
  });
  return held;
}
