// The page's global keyboard shortcuts, one row each: a test on the event
// and its effect. The first row that matches handles the event, so
// Ctrl+Shift+K never also opens the palette. Ctrl+K reads the character
// typed (it follows the keyboard layout); the others read the physical key.
// Alt and Meta are not looked at.

export type ShortcutTargets = {
  projectModuleOn(): boolean;
  showPalette(): void;
  hidePalette(): void;
  showQuickTask(): void;
  showHome(): void;
  toggleSidebar(): void;
};

export type ShortcutRow = {
  keys: string;
  test(event: KeyboardEvent): boolean;
  effect(targets: ShortcutTargets): void;
};

export const pageShortcuts: readonly ShortcutRow[] = [
  {
    keys: 'Ctrl+Shift+K',
    test: (event) => event.ctrlKey && event.shiftKey && event.code === 'KeyK',
    effect: (targets) => {
      if (!targets.projectModuleOn()) return;
      targets.hidePalette();
      targets.showQuickTask();
    }
  },
  {
    keys: 'Ctrl+K',
    test: (event) => event.ctrlKey && !event.shiftKey && event.key.toLowerCase() === 'k',
    effect: (targets) => targets.showPalette()
  },
  {
    keys: 'Ctrl+J',
    test: (event) => event.ctrlKey && !event.shiftKey && event.code === 'KeyJ',
    effect: (targets) => targets.showHome()
  },
  {
    keys: 'Ctrl+\\ / Ctrl+Tab',
    test: (event) => event.ctrlKey && (event.code === 'Backslash' || event.code === 'Tab'),
    effect: (targets) => targets.toggleSidebar()
  }
];

/** Handles a key press the components left alone; true when a shortcut took it. */
export function handlePageShortcut(event: KeyboardEvent, targets: ShortcutTargets): boolean {
  if (event.defaultPrevented) return false;
  const row = pageShortcuts.find((candidate) => candidate.test(event));
  if (!row) return false;
  event.preventDefault();
  row.effect(targets);
  return true;
}
