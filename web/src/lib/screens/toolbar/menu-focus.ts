// Keyboard moves inside an open menu, and putting the focus back on what
// opened it once it closes.

const ITEMS = '[role="menuitem"]:not([disabled])';

/** Arrow keys, Home and End walk the menu's items; true when the key was one of them. */
export function moveMenuFocus(event: KeyboardEvent, container: HTMLElement): boolean {
  const items = [...container.querySelectorAll<HTMLElement>(ITEMS)];
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
  else if (event.key === 'ArrowUp') next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = items.length - 1;
  else return false;
  event.preventDefault();
  items[next].focus();
  return true;
}

export function focusFirstItem(container: HTMLElement | null): void {
  container?.querySelector<HTMLElement>(ITEMS)?.focus();
}

/** The element holding the focus now, to give it back later (when it is still in the page). */
export function focusKeeper(): { restore(): void } {
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  return {
    restore() {
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
    }
  };
}
