// The keys a fast typist sends right after asking for a new page, while it
// is being made and its sheet mounted: without a hold they land on the
// button, or in the title of the page still focused, and rename it. The
// hold takes them from the first key on and hands them to the new title.

/** A hold that nothing takes ends by itself: the page never came, the keys go back to the page. */
const HOLD_LIMIT_MS = 3000;

type Hold = { text: string; end: () => void };
let hold: Hold | null = null;

// AltGr comes as Ctrl and Alt together and types characters ("@", "€").
const typesText = (event: KeyboardEvent) => !event.metaKey && event.ctrlKey === event.altKey;

/** Holds the keys typed from now on; a hold already running goes on. */
export function holdTypedKeys(): void {
  if (hold || typeof window === 'undefined') return;
  const held: Hold = { text: '', end: () => {} };
  const onKey = (event: KeyboardEvent) => {
    if (event.isComposing || !typesText(event)) return;
    if ([...event.key].length === 1) held.text += event.key;
    else if (event.key === 'Backspace') held.text = [...held.text].slice(0, -1).join('');
    // Enter would confirm what is focused meanwhile: it goes nowhere.
    else if (event.key !== 'Enter') return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const timer = setTimeout(() => releaseTypedKeys(), HOLD_LIMIT_MS);
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('pointerdown', releaseTypedKeys, true);
  held.end = () => {
    clearTimeout(timer);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('pointerdown', releaseTypedKeys, true);
  };
  hold = held;
}

/** What was typed since the hold began; the hold ends. */
export function takeTypedKeys(): string {
  const text = hold?.text ?? '';
  releaseTypedKeys();
  return text;
}

/**
 * Gives `field` the focus holding what was typed since the hold began (as
 * `shape` makes it), and returns that text; the hold ends. Taken only once
 * the field can take the focus: the keys typed while it was being drawn
 * stay held until then, where taken earlier they fell on nothing (a slow
 * machine lost a letter of a new board's name).
 */
export function focusWithTypedKeys(
  field: HTMLInputElement | HTMLTextAreaElement | null | undefined,
  shape: (text: string) => string = (text) => text
): string {
  const text = shape(takeTypedKeys());
  if (!field) return text;
  field.value = text;
  field.focus();
  field.setSelectionRange(text.length, text.length);
  return text;
}

/** Ends the hold; what it held is dropped. */
export function releaseTypedKeys(): void {
  hold?.end();
  hold = null;
}
