// @vitest-environment jsdom
// jsdom: these read templates through the sanitiser, whose library removes nothing under happy-dom.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PropertyDefinition, PropertyValue } from '$lib/api/values';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { loadTemplateReader, TEMPLATE_SAVE_DELAY_MS, ViewTemplateRenderer, type TemplateChange } from './view-template';

const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind'], selectOptions: string[] = []): PropertyDefinition => ({
  id,
  objectTypeId: 't',
  ownerObjectId: null,
  name,
  valueKind,
  containerKind: 'single',
  isRequired: false,
  isShownInHeader: false,
  defaultValue: null,
  selectOptions,
  allowedObjectTypeIds: [],
  position: 0
});
const definitions = [definition('d-title', 'Titre', 'text'), definition('d-count', 'Nombre', 'number'), definition('d-done', 'Fait', 'checkbox')];
const stored = (id: string, value: unknown): PropertyValue => ({ objectId: 'o', propertyDefinitionId: id, value: JSON.stringify(value) });

function renderer(answer: (changes: TemplateChange[]) => boolean[] = (changes) => changes.map(() => true)) {
  const container = document.createElement('div');
  document.body.append(container);
  const saves: TemplateChange[][] = [];
  const made = new ViewTemplateRenderer(container, (changes) => {
    saves.push(changes);
    return answer(changes);
  });
  return { container, saves, made };
}

const type = (field: HTMLInputElement, value: string) => {
  field.value = value;
  field.dispatchEvent(new Event('input'));
};

// The reader arrives on first use; these draw with it already there.
beforeAll(async () => void (await loadTemplateReader()));
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the reader fetched on first use', () => {
  it('draws a template asked for before the reader arrived once it has, with the latest values', async () => {
    vi.useRealTimers();
    vi.resetModules();
    const fresh = await import('./view-template');
    const container = document.createElement('div');
    document.body.append(container);
    const made = new fresh.ViewTemplateRenderer(container, (changes) => changes.map(() => true));
    made.render({ templateMd: 'Titre : {d-title editable=true}', definitions, values: [stored('d-title', 'avant')] });
    made.render({ templateMd: 'Titre : {d-title editable=true}', definitions, values: [stored('d-title', 'après')] });
    expect(container.innerHTML).toBe('');
    await fresh.loadTemplateReader();
    await vi.waitFor(() => expect(container.querySelector<HTMLInputElement>('input')?.value).toBe('après'));
    expect(container.textContent).toContain('Titre');
  });
});

describe('what a template may put in the page', () => {
  it('keeps nothing that runs from a hostile template, and shows values as text', () => {
    const { container, made } = renderer();
    made.render({
      templateMd: '<img src=x onerror="alert(1)"> <script>alert(2)</script> [lien](javascript:alert(3)) {prop:Titre}',
      definitions,
      values: [stored('d-title', '<b onclick="x()">gras</b>')]
    });
    expect(container.querySelector('script')).toBeNull();
    const risky = [...container.querySelectorAll('*')].flatMap((el) => [...el.attributes]).filter((a) => /^on/i.test(a.name) || /javascript:/i.test(a.value));
    expect(risky).toEqual([]);
    expect(container.querySelector('b')).toBeNull();
    expect(container.textContent).toContain('<b onclick="x()">gras</b>');
  });

  it('draws task items as the editor does: a box of the template, never ticked from here, beside the text and its fields', () => {
    const { container, saves, made } = renderer();
    made.render({ templateMd: '- [x] Relire\n- [ ] Titre : {d-title editable=true}', definitions, values: [stored('d-title', 'Dune')] });
    const items = [...container.querySelectorAll('li[data-type="taskItem"]')];
    expect(items.map((item) => [...item.children].map((child) => child.tagName))).toEqual([
      ['LABEL', 'DIV'],
      ['LABEL', 'DIV']
    ]);
    const boxes = items.map((item) => item.querySelector<HTMLInputElement>('label > input[type="checkbox"]')!);
    expect(boxes.map((box) => [box.checked, box.disabled, box.getAttribute('aria-label')])).toEqual([
      [true, true, 'Tâche : Relire'],
      [false, true, 'Tâche : Titre :']
    ]);
    const field = items[1].querySelector<HTMLInputElement>('div input.ovr-input')!;
    expect(field.value).toBe('Dune');
    type(field, 'Dune II');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-title', value: 'Dune II' }]]);
  });

  it('finds a placeholder by definition name when no definition has that id', () => {
    const { container, made } = renderer();
    made.render({ templateMd: '{Nombre editable=true}', definitions, values: [stored('d-count', 4)] });
    expect(container.querySelector<HTMLInputElement>('input.ovr-input--number')!.value).toBe('4');
  });
});

describe('saving typed values', () => {
  it('saves one change, the final number, 800 ms after the last keystroke', () => {
    const { container, saves, made } = renderer();
    made.render({ templateMd: '{d-count editable=true}', definitions, values: [] });
    const field = container.querySelector<HTMLInputElement>('input')!;
    type(field, '1');
    type(field, '12');
    vi.advanceTimersByTime(500);
    type(field, '123');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS - 1);
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-count', value: 123 }]]);
  });

  it.each([
    ['a French decimal', '2,5', [[{ propertyDefinitionId: 'd-count', value: 2.5 }]], '2,5', null],
    ['grouped thousands', '12 345,5', [[{ propertyDefinitionId: 'd-count', value: 12345.5 }]], '12\u202f345,5', null],
    ['a point decimal', '2.5', [[{ propertyDefinitionId: 'd-count', value: 2.5 }]], '2,5', null],
    ['an emptied field, which clears it', '', [[{ propertyDefinitionId: 'd-count', value: null }]], '', null],
    ['a text that is no number, which keeps the stored one', '12 kg', [], '12 kg', "« 12 kg » n'est pas un nombre : la valeur reste inchangée."]
  ])('reads a typed number as the value editors do: %s', (_name, typed, expected, shown, refusal) => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    const { container, saves, made } = renderer();
    const templateMd = '{d-count editable=true}';
    made.render({ templateMd, definitions, values: [stored('d-count', 12)] });
    const field = container.querySelector<HTMLInputElement>('input.ovr-input--number')!;
    expect(field.value).toBe('12');
    type(field, typed);
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual(expected);
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual(refusal ? [refusal] : []);
    // Typed as text: the page language never reads its comma.
    expect([field.type, field.inputMode]).toEqual(['text', 'decimal']);
    // What was typed stays in the field through a redraw of the stored values.
    made.render({ templateMd, definitions, values: [stored('d-count', 12), stored('d-done', true)] });
    expect(container.querySelector<HTMLInputElement>('input.ovr-input--number')!.value).toBe(shown);
  });

  it('draws an editable time framed like the other fields, with the stored time, and saves it once picked, not at each input', () => {
    const { container, saves, made } = renderer();
    made.render({ templateMd: '{d-title editable=true} {d-time editable=true}', definitions: [...definitions, definition('d-time', 'Heure', 'time')], values: [stored('d-time', '14:30')] });
    const [title, time] = [...container.querySelectorAll<HTMLInputElement>('input')];
    expect([title.className, time.className]).toEqual(['ovr-input', 'ovr-input ovr-input--date']);
    expect([time.type, time.value]).toEqual(['time', '14:30']);
    type(time, '15:4');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([]);
    time.value = '15:45';
    time.dispatchEvent(new Event('change'));
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-time', value: '15:45' }]]);
  });

  it('refuses a text that is no number once, and saves the other field typed before the pause', () => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    const { container, saves, made } = renderer();
    const templateMd = '{d-title editable=true} {d-count editable=true}';
    made.render({ templateMd, definitions, values: [stored('d-title', 'Ancien'), stored('d-count', 12)] });
    type(container.querySelector<HTMLInputElement>('input.ovr-input--number')!, '1,2,3');
    type(container.querySelector<HTMLInputElement>('input.ovr-input:not(.ovr-input--number)')!, 'Nouveau');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    type(container.querySelector<HTMLInputElement>('input.ovr-input:not(.ovr-input--number)')!, 'Nouveau titre');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-title', value: 'Nouveau' }], [{ propertyDefinitionId: 'd-title', value: 'Nouveau titre' }]]);
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual(["« 1,2,3 » n'est pas un nombre : la valeur reste inchangée."]);
  });

  it.each([
    // A redraw sends what is pending; the refusal waits for the pause.
    ['new values drawn before the pause', (made: ViewTemplateRenderer, templateMd: string) => made.render({ templateMd, definitions, values: [stored('d-count', 12), stored('d-done', true)] }), 0],
    // The view going away is the end of the typing: the refusal is said then.
    ['the view going before the pause', (made: ViewTemplateRenderer) => made.destroy(), 1]
  ])('still refuses a text that is no number with %s', (_name, meanwhile, saidAtOnce) => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    const { container, saves, made } = renderer();
    const templateMd = '{d-count editable=true}';
    const refusal = "« 12 kg » n'est pas un nombre : la valeur reste inchangée.";
    made.render({ templateMd, definitions, values: [stored('d-count', 12)] });
    type(container.querySelector<HTMLInputElement>('input.ovr-input--number')!, '12 kg');
    vi.advanceTimersByTime(300);
    meanwhile(made, templateMd);
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual(Array(saidAtOnce).fill(refusal));
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([]);
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual([refusal]);
  });

  it('draws a stored number the French way', () => {
    const { container, made } = renderer();
    made.render({ templateMd: '{d-count editable=true}', definitions, values: [stored('d-count', 12345.25)] });
    expect(container.querySelector<HTMLInputElement>('input.ovr-input--number')!.value).toBe('12\u202f345,25');
  });

  it('sends a pending change at once when the view goes away', () => {
    const { container, saves, made } = renderer();
    made.render({ templateMd: '{d-title editable=true}', definitions, values: [] });
    type(container.querySelector<HTMLInputElement>('input')!, 'Brouillon');
    vi.advanceTimersByTime(300);
    made.destroy();
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-title', value: 'Brouillon' }]]);
  });

  it('sends what is pending before new values render, instead of dropping it', () => {
    const { container, saves, made } = renderer();
    made.render({ templateMd: '{d-title editable=true}', definitions, values: [stored('d-title', 'Ancien')] });
    type(container.querySelector<HTMLInputElement>('input')!, 'Nouveau');
    // Another field's save came back: the object's values are new.
    made.render({ templateMd: '{d-title editable=true}', definitions, values: [stored('d-title', 'Ancien'), stored('d-done', true)] });
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-title', value: 'Nouveau' }]]);
    expect(container.querySelector<HTMLInputElement>('input')!.value).toBe('Nouveau');
  });

  it('keeps the typed text of a refused save on the next render', async () => {
    const { container, made } = renderer((changes) => changes.map(() => false));
    made.render({ templateMd: '{d-title editable=true}', definitions, values: [stored('d-title', 'Ancien')] });
    type(container.querySelector<HTMLInputElement>('input')!, 'Refusé');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    await Promise.resolve();
    made.render({ templateMd: '{d-title editable=true}', definitions, values: [stored('d-title', 'Ancien')] });
    expect(container.querySelector<HTMLInputElement>('input')!.value).toBe('Refusé');
  });

  it('gives the field being typed into its focus and caret back after a redraw, and the focus to no other', () => {
    const { container, made } = renderer();
    const outside = document.createElement('button');
    document.body.append(outside);
    const templateMd = '{d-title editable=true} {d-count editable=true}';
    made.render({ templateMd, definitions, values: [stored('d-title', 'Ancien'), stored('d-count', 2)] });
    const title = container.querySelector<HTMLInputElement>('input.ovr-input')!;
    title.focus();
    type(title, 'Ancien titre');
    title.setSelectionRange(3, 6);
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    // The echo of that save: the same template with the saved value.
    made.render({ templateMd, definitions, values: [stored('d-title', 'Ancien titre'), stored('d-count', 2)] });
    const again = container.querySelector<HTMLInputElement>('input.ovr-input')!;
    expect(again).not.toBe(title);
    expect(document.activeElement).toBe(again);
    expect([again.selectionStart, again.selectionEnd]).toEqual([3, 6]);
    // Focus elsewhere: a redraw takes it from nobody.
    outside.focus();
    made.render({ templateMd, definitions, values: [stored('d-title', 'Ancien titre'), stored('d-count', 3)] });
    expect(document.activeElement).toBe(outside);
  });

  it('has a date picked in the French calendar the other date fields use, saved as its day, and kept through a redraw', () => {
    const dates = [...definitions, definition('d-due', 'Échéance', 'date')];
    const { container, saves, made } = renderer();
    const templateMd = 'Échéance : {d-due editable=true}';
    made.render({ templateMd, definitions: dates, values: [stored('d-due', '2026-03-05')] });
    expect(container.querySelector('input')).toBeNull();
    const button = container.querySelector<HTMLButtonElement>('button[aria-label="Modifier Échéance"]')!;
    expect(button.textContent).toBe('5 mars 2026');
    button.click();
    expect(document.querySelector('[data-month-label]')?.textContent).toBe('mars 2026');
    document.querySelector<HTMLButtonElement>('[data-day="2026-03-12"]')!.click();
    expect(document.querySelector('[data-month-label]')).toBeNull();
    expect(button.textContent).toBe('12 mars 2026');
    vi.advanceTimersByTime(TEMPLATE_SAVE_DELAY_MS);
    expect(saves).toEqual([[{ propertyDefinitionId: 'd-due', value: '2026-03-12' }]]);
    // The redraw of the saved day, and an empty date's placeholder.
    button.focus();
    made.render({ templateMd: `${templateMd} {d-none editable=true}`, definitions: [...dates, definition('d-none', 'Début', 'date')], values: [stored('d-due', '2026-03-12')] });
    expect(document.activeElement?.textContent).toBe('12 mars 2026');
    expect(container.querySelector('button[aria-label="Modifier Début"]')!.textContent).toBe('--/--/--');
  });

  it('draws the body placeholder read-only: nothing typed there is lost', () => {
    const { container, made } = renderer();
    made.render({ templateMd: '{body editable=true}', definitions, values: [] });
    expect(container.querySelector('textarea')).toBeNull();
    expect(container.querySelector('.ovr-body--readonly')).not.toBeNull();
  });
});
