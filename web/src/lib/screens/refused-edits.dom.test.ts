import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ToastList from '$lib/ui/ToastList.svelte';
import IconUploadPanel from '$lib/ui/icon-picker/IconUploadPanel.svelte';
import { click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import CollectionBody from '$lib/views/layouts/CollectionBody.svelte';
import TagBar from './sheet/TagBar.svelte';
import { bookGrid, bookProperty, bookReads, bookRecord, enterBookWorld, leaveBookWorld, rawLivre } from './testing/book-grid';

// An edit the native side refuses where the user made it: another member
// removed the object meanwhile, or the copy turned out to be a reader's. The
// refusal's own sentence is shown, and the field holds what was typed, ready
// to be sent again.

const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';

const rawDefinition = bookProperty('author', 'Auteur', 'text', 0);
const rawGenre = bookProperty('genre', 'Genre', 'single_select', 1, ['Roman']);
const storedValue = [{ object_id: 'o1', property_definition_id: 'author', value: '"Herbert"' }];

// No refusal: the command answers as the native side does when it saves.
// `held`: the answers wait for it.
let refusal = '';
// The refusals of the next answers, in turn ('': saved), before `refusal`.
let inTurn: string[] = [];
let held: Promise<void> | null = null;
// The definitions sent, in order.
let upserts: { definition: { select_options: string[] } }[] = [];
const refusedOr = (answer: unknown = null) => {
  const now = () => {
    const refused = inTurn.length > 0 ? inTurn.shift() : refusal;
    if (refused) throw refused;
    return answer;
  };
  return () => (held ? held.then(now) : now());
};
const rawView = { id: 'v-new', object_type_id: 't-livre', name: 'Frank Herbert', view_kind: 'table', config: '{}', position: 0 };

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await enterBookWorld({
    ...bookReads([rawDefinition, rawGenre], () => storedValue),
    set_property_value: refusedOr(),
    rename_object: refusedOr(),
    create_object_type_view: refusedOr(rawView),
    create_tag: refusedOr({ id: 'tag-new', name: 'Frank Herbert', color: null }),
    attach_tag: () => null,
    upsert_property_definition: (payload) => (upserts.push(payload as { definition: { select_options: string[] } }), refusedOr()()),
    // Its answer is the Type as saved.
    update_object_type: (payload) => refusedOr(rawLivre({ description: (payload as { update: { description: string } }).update.description }))(),
    count_property_definition_usage: () => 1,
    insert_asset_from_bytes: refusedOr()
  });
  render(ToastList, {});
});
afterEach(() => {
  held = null;
  upserts = [];
  inTurn = [];
  leaveBookWorld();
  vi.restoreAllMocks();
});

const shown = () => [...document.querySelectorAll('.toast-container .toast-message')].map((message) => message.textContent);

const typeScreen = bookGrid;

/** Types `typed` in the author cell and leaves it with Enter; answers the field then shown. */
async function editCell(cell: HTMLElement, typed: string): Promise<HTMLInputElement | null> {
  cell.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  const input = query<HTMLInputElement>('input', cell);
  await type(input, typed);
  await press(input, 'Enter');
  await settle();
  await settle();
  return cell.querySelector<HTMLInputElement>('input');
}

/** Opens the rename of the grid's row from its menu; answers its field. */
async function renameInGrid(): Promise<HTMLInputElement> {
  query('.list-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
  await settle();
  await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
  return query<HTMLInputElement>('input.object-name-input');
}

/** Types `typed` in the options of the property Genre, opened in the Type screen unless they are, and sends it. */
async function typeOption(typed: string): Promise<void> {
  if (!document.querySelector('input.new-option')) {
    await typeScreen();
    await click(query('button[aria-label="Modifier la propriété Genre"]'));
    await click(query('button[data-constraints]'));
  }
  await type(query<HTMLInputElement>('input.new-option'), typed);
  await press(query('input.new-option'), 'Enter');
  await settle();
}

// `saved`: the field once the edit is saved, closed (null), emptied for the
// next entry, or showing what was saved where the field is the value itself.
const screens: { screen: string; gone: string | null; saved?: string; edit: (typed: string) => Promise<HTMLInputElement | null> }[] = [
  {
    screen: "a value in the Type screen's grid",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      await typeScreen();
      return editCell(query('.list-row .object-value'), typed);
    }
  },
  {
    screen: "a value in a view's table",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      const { target } = render(CollectionBody, { viewType: 'table', objects: [bookRecord] });
      await settle();
      return editCell(target.querySelectorAll<HTMLElement>('tr[data-object-id="o1"] td')[1].firstElementChild as HTMLElement, typed);
    }
  },
  {
    screen: "a rename in the Type screen's grid",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      await typeScreen();
      const input = await renameInGrid();
      input.value = typed;
      await press(input, 'Enter');
      input.blur();
      await settle();
      await settle();
      return document.querySelector<HTMLInputElement>('input.object-name-input');
    }
  },
  {
    screen: "a new view's name in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    edit: async (typed) => {
      await typeScreen();
      await click([...document.querySelectorAll('.header-actions button')].find((button) => button.textContent?.trim() === '+ Nouvelle vue')!);
      await type(query<HTMLInputElement>('input.new-view-name'), typed);
      await press(query('input.new-view-name'), 'Enter');
      await settle();
      return document.querySelector<HTMLInputElement>('input.new-view-name');
    }
  },
  {
    screen: "a property's name in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    edit: async (typed) => {
      await typeScreen();
      const cell = query('tr[data-definition-id="author"] td.name');
      await click(query('button', cell));
      await type(query<HTMLInputElement>('input', cell), typed);
      await press(query('input', cell), 'Enter');
      await settle();
      await settle();
      return cell.querySelector<HTMLInputElement>('input');
    }
  },
  {
    screen: "an option typed for a property in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    saved: '',
    edit: async (typed) => {
      await typeOption(typed);
      await settle();
      return document.querySelector<HTMLInputElement>('input.new-option');
    }
  },
  {
    screen: "a Type's description",
    gone: 'Type introuvable : « t-livre ».',
    saved: 'Frank Herbert',
    edit: async (typed) => {
      await typeScreen();
      const field = query<HTMLTextAreaElement>('textarea.type-description');
      field.focus();
      await type(field as unknown as HTMLInputElement, typed);
      field.blur();
      await settle();
      await settle();
      return field as unknown as HTMLInputElement;
    }
  },
  {
    screen: "a new tag's name on an object",
    // A tag's creation names no object: only the copy's role refuses it.
    gone: null,
    edit: async (typed) => {
      render(TagBar, { objectId: 'o1' });
      await settle();
      await click(query('.tag-add'));
      await type(query<HTMLInputElement>('.tag-search'), typed);
      await press(query('.tag-search'), 'Enter');
      await settle();
      await settle();
      return document.querySelector<HTMLInputElement>('.tag-search');
    }
  }
];

describe('an edit refused where it was made', () => {
  const cases = screens.flatMap(({ screen, gone, edit }) => [READ_ONLY, gone ?? []].flat().map((sentence) => ({ screen, edit, sentence })));
  it.each(cases)('$screen, refused « $sentence », keeps what was typed', async ({ edit, sentence }) => {
    refusal = sentence;
    const field = await edit('Frank Herbert');
    expect(shown()).toEqual([sentence]);
    expect(field?.value).toBe('Frank Herbert');
  });
});

describe('an edit refused once its field was opened again', () => {
  it("a rename in the Type screen's grid keeps what is typed there now", async () => {
    refusal = READ_ONLY;
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await typeScreen();
    const input = await renameInGrid();
    input.value = 'Frank Herbert';
    await press(input, 'Enter');
    input.blur();
    await settle();
    const again = await renameInGrid();
    again.value = 'Paul Atréides';
    answer();
    await settle();
    await settle();
    expect([shown(), document.querySelector<HTMLInputElement>('input.object-name-input')?.value]).toEqual([[READ_ONLY], 'Paul Atréides']);
  });
});

// The refused text came back over what was typed in its field since.
describe('a creation refused once its field holds another text', () => {
  it.each([
    {
      screen: "a new view's name in the Type screen",
      again: async () => {
        await click([...document.querySelectorAll('.header-actions button')].find((button) => button.textContent?.trim() === '+ Nouvelle vue')!);
        await type(query<HTMLInputElement>('input.new-view-name'), 'Paul Atréides');
      },
      make: async () => {
        await typeScreen();
        await click([...document.querySelectorAll('.header-actions button')].find((button) => button.textContent?.trim() === '+ Nouvelle vue')!);
        await type(query<HTMLInputElement>('input.new-view-name'), 'Frank Herbert');
        await press(query('input.new-view-name'), 'Enter');
      },
      field: () => document.querySelector<HTMLInputElement>('input.new-view-name')
    },
    {
      screen: 'an option typed for a property in the Type screen',
      again: () => type(query<HTMLInputElement>('input.new-option'), 'Paul Atréides'),
      make: () => typeOption('Frank Herbert'),
      field: () => document.querySelector<HTMLInputElement>('input.new-option')
    }
  ])('$screen keeps what is typed there now', async ({ make, again, field }) => {
    refusal = READ_ONLY;
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await make();
    await settle();
    await again();
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([shown(), field()?.value]).toEqual([[READ_ONLY], 'Paul Atréides']);
  });
});

// An option is sent without the spaces around it, and only when it is one the property lacks.
it.each([
  { typed: '  Essai  ', sent: [['Roman', 'Essai']] },
  { typed: '   ', sent: [] },
  { typed: 'Roman', sent: [] }
])('an option typed « $typed » sends $sent', async ({ typed, sent }) => {
  refusal = '';
  await typeOption(typed);
  await settle();
  expect(upserts.map((each) => each.definition.select_options)).toEqual(sent);
});

describe('an edit refused once another was sent from its field', () => {
  // The refused name came back over the one sent since, to be sent again in its place.
  it("a rename in the Type screen's grid leaves the name sent since as it is", async () => {
    inTurn = [READ_ONLY, ''];
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await typeScreen();
    for (const name of ['Frank Herbert', 'Paul Atréides']) {
      const input = await renameInGrid();
      input.value = name;
      await press(input, 'Enter');
      input.blur();
      await settle();
    }
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([shown(), document.querySelector<HTMLInputElement>('input.object-name-input')?.value ?? null]).toEqual([[READ_ONLY], null]);
  });
});

// The row showed its stored name again as soon as its field was left, until the answer.
describe('a rename on its way', () => {
  it.each([
    {
      screen: "the Type screen's grid",
      rename: async (typed: string) => {
        await typeScreen();
        const input = await renameInGrid();
        input.value = typed;
        await press(input, 'Enter');
        input.blur();
      },
      name: () => query('.list-row .object-name').textContent
    },
    {
      screen: "a view's table",
      rename: async (typed: string) => {
        render(CollectionBody, { viewType: 'table', objects: [bookRecord] });
        await settle();
        query('tr[data-object-id="o1"] button.name').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
        await settle();
        const input = query<HTMLInputElement>('tr[data-object-id="o1"] input');
        await type(input, typed);
        await press(input, 'Enter');
      },
      name: () => query('tr[data-object-id="o1"] button.name').textContent?.trim()
    }
  ])('in $screen shows the name sent until its answer', async ({ rename, name }) => {
    refusal = '';
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await rename('Frank Herbert');
    await settle();
    const meanwhile = name();
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([meanwhile, shown()]).toEqual(['Frank Herbert', []]);
  });
});

// The second creation is sent from the field opened again once the first
// was sent: the first's late refusal is told, and gives its text back to no
// field, where it came back over the second to be sent again from there.
describe('a creation refused once another was sent from its field', () => {
  // `left`: the field once both are answered, closed (null) or emptied for the next entry.
  // `sent`: what the creations carried, `lists` as they should.
  const creations: {
    screen: string;
    make: (typed: string) => Promise<void>;
    field: () => HTMLInputElement | null;
    left?: string;
    sent?: () => unknown;
    lists?: unknown;
  }[] = [
    {
      screen: "an option typed for a property in the Type screen",
      make: typeOption,
      field: () => document.querySelector<HTMLInputElement>('input.new-option'),
      left: '',
      // The second was built on the list that held the first: refused, the
      // first was sent again with it, and saved if the second was.
      sent: () => upserts.map((sent) => sent.definition.select_options),
      lists: [
        ['Roman', 'Frank Herbert'],
        ['Roman', 'Paul Atréides']
      ]
    },
    {
      screen: "a new view's name in the Type screen",
      make: async (typed) => {
        if (!document.querySelector('.object-type-screen, .list-row')) await typeScreen();
        await click([...document.querySelectorAll('.header-actions button')].find((button) => button.textContent?.trim() === '+ Nouvelle vue')!);
        await type(query<HTMLInputElement>('input.new-view-name'), typed);
        await press(query('input.new-view-name'), 'Enter');
        await settle();
      },
      field: () => document.querySelector<HTMLInputElement>('input.new-view-name')
    },
    {
      screen: "a new tag's name on an object",
      make: async (typed) => {
        if (!document.querySelector('.tag-add')) render(TagBar, { objectId: 'o1' });
        await settle();
        await click(query('.tag-add'));
        await type(query<HTMLInputElement>('.tag-search'), typed);
        await press(query('.tag-search'), 'Enter');
        await settle();
      },
      field: () => document.querySelector<HTMLInputElement>('.tag-search')
    }
  ];
  it.each(creations)('$screen', async ({ make, field, left = null, sent = () => null, lists = null }) => {
    inTurn = [READ_ONLY, ''];
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await make('Frank Herbert');
    await make('Paul Atréides');
    answer();
    for (let i = 0; i < 6; i++) await settle();
    expect([shown(), field()?.value ?? null, sent()]).toEqual([[READ_ONLY], left, lists]);
  });
});

describe('an edit saved where it was made', () => {
  it.each(screens)('$screen, saved, leaves nothing typed in its field', async ({ edit, saved = null }) => {
    refusal = '';
    const field = await edit('Frank Herbert');
    expect([shown(), field?.value ?? null]).toEqual([[], saved]);
  });
});

describe('a refusal told where the user acted', () => {
  it.each([READ_ONLY, 'Type MIME non supporté : « image/svg+xml » (image ou vidéo attendue).'])(
    "an icon's upload refused « %s » says so in its panel and picks nothing",
    async (sentence) => {
      refusal = sentence;
      const picked: string[] = [];
      const { target } = render(IconUploadPanel, { workspaceId: 'ws-1', onPick: (reference: string) => picked.push(reference) });
      const chooser = query<HTMLInputElement>('input[type="file"]', target);
      Object.defineProperty(chooser, 'files', { value: [new File(['<svg/>'], 'icone.svg', { type: 'image/svg+xml' })], configurable: true });
      chooser.dispatchEvent(new Event('change', { bubbles: true }));
      for (let i = 0; i < 5; i += 1) await settle();
      expect([query('[role="alert"]', target).textContent, picked]).toEqual([sentence, []]);
    }
  );
});
