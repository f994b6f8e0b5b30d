// Mounting components in the unit tests' DOM, and the small steps the tests
// take with them: click, type, press a key, let the effects run.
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
