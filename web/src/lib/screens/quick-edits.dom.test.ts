import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import CollectionBody from '$lib/views/layouts/CollectionBody.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import ObjectPropertiesTab from './panel/ObjectPropertiesTab.svelte';
import { propertiesTable } from './sheet/lazy-sheet';
import { bookGrid, bookProperty, bookReads, bookRecord, enterBookWorld, leaveBookWorld, rawBook } from './testing/book-grid';

// Two quick edits of one book in the Type's grid: a value typed in field A,
// left at once (Tab, a click into field B, Escape, the screen closed or left
// for a view of the same Type), then a value in field B while A's save is
// still unanswered. A's answer lands while B is being typed; both values
// must end in the native side's rows and on the screen.

const definitions = [
  bookProperty('author', 'Auteur', 'text', 0),
  bookProperty('pages', 'Pages', 'number', 1),
  bookProperty('published', 'Parution', 'date', 2),
  bookProperty('genre', 'Genre', 'single_select', 3, ['Roman', 'Essai'])
];

/** The native side's rows of the book, by definition: what a save wrote. */
let rows: Map<string, string>;
/** The Type's description as the native side holds it. */
let typeDescription: string;
const livre = { id: 't-livre', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null };
/** The saves not answered yet, in order; each writes its row when let go. */
let held: (() => void)[];
/** The values saved, in the order their answers came. */
let fixtureCalls: { propertyDefinitionId: string; value: string }[] = [];
/** The refusals of the next saves, in order (none: saved). */
let refusals: (string | null)[] = [];
const stored = () => [...rows].map(([id, value]) => ({ object_id: 'o1', property_definition_id: id, value }));

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  rows = new Map([['author', '"Herbert"']]);
  typeDescription = '';
  held = [];
  fixtureCalls = [];
  refusals = [];
  await enterBookWorld({
    ...bookReads(definitions, stored),
    get_object: () => rawBook,
    list_property_definitions_for_object: () => definitions,
    update_object_type: (payload) =>
      new Promise((resolve) =>
        held.push(() => {
          typeDescription = (payload as { update: { description: string } }).update.description;
          resolve({ ...livre, description: typeDescription });
        })
      ),
    is_object_incomplete: () => false,
    set_property_value: (payload) =>
      new Promise<null>((resolve, reject) => {
        const refusal = refusals.shift();
        held.push(() => {
          const { propertyDefinitionId, value } = payload as { propertyDefinitionId: string; value: string };
          fixtureCalls.push({ propertyDefinitionId, value });
          if (refusal) return reject(refusal);
          rows.set(propertyDefinitionId, value);
          resolve(null);
        });
      })
  });
});
afterEach(() => {
  leaveBookWorld();
  vi.restoreAllMocks();
});

type Screen = { destroy(): void };
const typeScreen = bookGrid;

/** The field of a definition in the screen shown: a grid's or a table's cell. */
const field = (definitionId: string) =>
  query(
    `.list-row [data-property-id="${definitionId}"], tr[data-object-id="o1"] [data-property-id="${definitionId}"], .properties-table [data-property-id="${definitionId}"]`
  );

/** A click reaching a field, which wakes a plain cell (its button then opens the picker when the click alone did not), and the item chosen. */
const pickIn = (definitionId: string, items: string, chosen: (item: Element) => boolean) => async () => {
  field(definitionId).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  if (!document.querySelector(items)) await click(query('button', field(definitionId)));
  await click([...document.querySelectorAll(items)].find(chosen)!);
};

/** A click into a text-like field, then the keys: its editor is left open. */
const typeIn = (definitionId: string) => async (typed: string) => {
  field(definitionId).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  await type(query<HTMLInputElement>('input', field(definitionId)), typed);
};

/** Each kind: a value typed (or chosen) in its field, left open for the leaving, and the row it writes. */
const kinds = {
  text: {
    id: 'author',
    enter: typeIn('author'),
    typed: 'Asimov',
    row: '"Asimov"',
    shown: 'Asimov'
  },
  number: {
    id: 'pages',
    enter: typeIn('pages'),
    typed: '412,5',
    row: '412.5',
    shown: '412,5'
  },
  date: {
    id: 'published',
    enter: pickIn('published', '[data-day]', (day) => day.getAttribute('data-day') === '2027-01-14'),
    typed: '',
    row: '"2027-01-14"',
    shown: '14 janvier 2027'
  },
  select: {
    id: 'genre',
    enter: pickIn('genre', '[role="menuitemradio"], [role="option"], [role="menuitem"]', (item) => item.textContent?.includes('Essai') === true),
    typed: '',
    row: '"Essai"',
    shown: 'Essai'
  }
} as const;
type Kind = keyof typeof kinds;

/** The ways of leaving field A at once; each answers the screen field B is then typed in. */
const leavings: Record<string, (screen: Screen) => Promise<Screen>> = {
  // The focus goes to the next field, as the browser moves it after the key.
  Tab: async (screen) => {
    const input = document.activeElement as HTMLElement;
    await press(input, 'Tab');
    input.blur();
    await settle();
    return screen;
  },
  'a click into field B': async (screen) => {
    (document.activeElement as HTMLElement).blur();
    await settle();
    return screen;
  },
  Escape: async (screen) => {
    await press(document.activeElement as HTMLElement, 'Escape');
    return screen;
  },
  // The tab's close button takes the focus, then the screen goes; it is opened again.
  'closing the screen': async (screen) => {
    (document.activeElement as HTMLElement).blur();
    screen.destroy();
    await settle();
    return typeScreen();
  },
  "switching to a view's table": async (screen) => {
    (document.activeElement as HTMLElement).blur();
    screen.destroy();
    await settle();
    const table = render(CollectionBody, { viewType: 'table', objects: [bookRecord] });
    await settle();
    return table;
  }
};

const pairs: [Kind, Kind][] = [
  ['text', 'number'],
  ['number', 'text'],
  ['date', 'text'],
  ['text', 'date'],
  ['select', 'number'],
  ['text', 'select']
];
const cases = Object.keys(leavings).flatMap((leaving) => pairs.map(([a, b]) => ({ leaving, a, b })));

describe('two quick edits, the first one unanswered when the second is typed', () => {
  it.each(cases)('A $a left by $leaving, then B $b: both are saved and shown', async ({ leaving, a, b }) => {
    const first = kinds[a];
    const second = kinds[b];
    const screen = await typeScreen();
    await first.enter(first.typed);
    // A typed text left by Escape is given up, as Escape means; a pick is made when it is chosen.
    const firstKept = !(leaving === 'Escape' && (a === 'text' || a === 'number'));
    const next = await leavings[leaving](screen);
    await second.enter(second.typed);
    // A's save lands while B is still being typed.
    held.shift()?.();
    await settle();
    await settle();
    if (b === 'text' || b === 'number') {
      expect(query<HTMLInputElement>('input', field(second.id)).value).toBe(second.typed);
      (document.activeElement as HTMLElement).blur();
      await settle();
    }
    while (held.length > 0) {
      held.shift()!();
      await settle();
    }
    await settle();
    expect(rows.get(second.id)).toBe(second.row);
    expect(rows.get(first.id)).toBe(firstKept ? first.row : a === 'text' ? '"Herbert"' : undefined);
    expect(field(second.id).textContent).toContain(second.shown);
    if (firstKept) expect(field(first.id).textContent).toContain(first.shown);
    next.destroy();
  });
});

describe('a deferred save of the Type beside a value', () => {
  it('keeps the description shown while its save is unanswered, and saves it and the value typed next', async () => {
    const screen = await typeScreen();
    const description = query<HTMLTextAreaElement>('textarea.type-description');
    description.focus();
    await type(description as unknown as HTMLInputElement, 'Romans de science-fiction');
    description.blur();
    await settle();
    expect(description.value).toBe('Romans de science-fiction');
    await kinds.text.enter(kinds.text.typed);
    (document.activeElement as HTMLElement).blur();
    await settle();
    expect(description.value).toBe('Romans de science-fiction');
    while (held.length > 0) {
      held.shift()!();
      await settle();
    }
    await settle();
    expect([typeDescription, rows.get('author')]).toEqual(['Romans de science-fiction', '"Asimov"']);
    expect(description.value).toBe('Romans de science-fiction');
    expect(field('author').textContent).toContain('Asimov');
    screen.destroy();
  });
});

// One value edited twice, the first save unanswered: the second must be
// what ends saved and shown, sent once, the first's late answer undoing
// nothing. In the Type's grid, a view's table and the object's fields panel.
const seconds = {
  text: { enter: typeIn('author'), typed: 'Bradbury', row: '"Bradbury"', shown: 'Bradbury' },
  number: { enter: typeIn('pages'), typed: '99', row: '99', shown: '99' },
  date: {
    enter: pickIn('published', '[data-day]', (day) => day.getAttribute('data-day') === '2027-01-20'),
    typed: '',
    row: '"2027-01-20"',
    shown: '20 janvier 2027'
  },
  select: {
    enter: pickIn('genre', '[role="menuitemradio"], [role="option"], [role="menuitem"]', (item) => item.textContent?.includes('Roman') === true),
    typed: '',
    row: '"Roman"',
    shown: 'Roman'
  }
} as const;

const valueScreens: Record<string, () => Promise<Screen>> = {
  "the Type's grid": typeScreen,
  "a view's table": async () => {
    const table = render(CollectionBody, { viewType: 'table', objects: [bookRecord] });
    await settle();
    return table;
  },
  "the object's fields panel": async () => {
    await workspaceStore.loadDefinitionsOf('o1');
    await propertiesTable.load();
    const panel = render(ObjectPropertiesTab, { surfaceId: 'o1' });
    await settle();
    return panel;
  }
};

/** A field's text editor is left as a click elsewhere leaves it; a pick has closed itself. */
async function leaveField(kind: Kind) {
  if (kind !== 'text' && kind !== 'number') return;
  (document.activeElement as HTMLElement).blur();
  await settle();
}

/** Lets the oldest unanswered save have its answer. */
async function answerOldest() {
  held.shift()?.();
  for (let i = 0; i < 4; i++) await settle();
}
async function answerAll() {
  while (held.length > 0) await answerOldest();
}
const savedValues = (definitionId: string) => fixtureCalls.filter((call) => call.propertyDefinitionId === definitionId).map((call) => call.value);

describe('one value edited twice, the first save unanswered', () => {
  const valueCases = Object.keys(valueScreens).flatMap((screen) => (Object.keys(kinds) as Kind[]).map((kind) => ({ screen, kind })));
  it.each(valueCases)('in $screen, a $kind: the second edit is saved once and stays', async ({ screen: where, kind }) => {
    const first = kinds[kind];
    const second = seconds[kind];
    const screen = await valueScreens[where]();
    await first.enter(first.typed);
    await leaveField(kind);
    await second.enter(second.typed);
    await leaveField(kind);
    // The first save is answered late, the second still waiting.
    await answerOldest();
    expect(field(first.id).textContent).toContain(second.shown);
    await answerAll();
    expect(savedValues(first.id)).toEqual([first.row, second.row]);
    expect(rows.get(first.id)).toBe(second.row);
    expect(field(first.id).textContent).toContain(second.shown);
    screen.destroy();
  });

  // A refused save brings its typing back to be mended; landing late, it
  // brought it over the second edit (being typed, or sent already), which
  // the next leaving then replaced with the refused text.
  const refusedCases = Object.keys(valueScreens).flatMap((screen) =>
    (['text', 'number'] as const).flatMap((kind) => [
      { screen, kind, when: 'while the second is typed', leftFirst: false },
      { screen, kind, when: 'once the second is sent', leftFirst: true }
    ])
  );
  it.each(refusedCases)('in $screen, a $kind whose first save is refused $when: the second stands', async ({ screen: where, kind, leftFirst }) => {
    const first = kinds[kind];
    const second = seconds[kind];
    refusals = ['Valeur refusée.'];
    const screen = await valueScreens[where]();
    await first.enter(first.typed);
    await leaveField(kind);
    await second.enter(second.typed);
    if (leftFirst) await leaveField(kind);
    await answerOldest();
    if (!leftFirst) {
      expect(query<HTMLInputElement>('input', field(first.id)).value).toBe(second.typed);
      await leaveField(kind);
    }
    // Whatever the refusal opened is left as a click elsewhere leaves it.
    if (document.activeElement instanceof HTMLInputElement) await leaveField(kind);
    await answerAll();
    expect(savedValues(first.id)).toEqual([first.row, second.row]);
    expect(rows.get(first.id)).toBe(second.row);
    expect(field(first.id).textContent).toContain(second.shown);
    screen.destroy();
  });
});
