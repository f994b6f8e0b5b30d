// An object shown through one of its type's view templates, with editable
// fields that write straight back to the object. Templates are synced from
// peers: their HTML comes only from the template pipeline, which ends in the
// allow-list sanitiser, and values are only ever set as text or form
// values. Typed changes are saved 800 ms after the last one; a re-render
// (new values, often the echo of that very save) sends what is pending
// first, and a field whose save was refused keeps what the user typed.
// A redraw replaces the fields: the one being typed into gets the focus and
// its caret back, so that the echo of its own save does not end the typing.
// A number is typed as text and read the French way, as in the value
// editors: a text that is no number is refused at the pause and saves
// nothing, where the number control read it as empty and cleared the value.
// The markdown reader (its parser and the sanitiser) is fetched the first
// time a template is drawn: the page's start does without it, and a
// template asked for before it has arrived is drawn once it has.

import { mount, unmount } from 'svelte';
import { asList, editableText, formatValue, isEmptyValue, numberInputRefusal, parseInputValue, valueFor, type PropertyDefinition, type PropertyValue } from '$lib/api/values';
import { anchorOf } from '$lib/ui/placement';
import { showToast } from '$lib/ui/toasts.svelte';
import DatePicker from '$lib/ui/values/DatePicker.svelte';
import { emptyValuePlaceholder, formatDateValue } from '$lib/ui/values/format';
import { taskLabel } from '../schema/task-label';

export const TEMPLATE_SAVE_DELAY_MS = 800;

export type TemplateChange = { propertyDefinitionId: string; value: unknown };
/** Saves the changes in order; answers, per change, whether it was saved. */
export type TemplateSave = (changes: TemplateChange[]) => Promise<boolean[]> | boolean[];

export type TemplateInput = {
  templateMd: string;
  definitions: readonly PropertyDefinition[];
  values: readonly PropertyValue[];
  /** The asset as a data address for image values, or null. */
  imageAddress?: (assetId: string) => Promise<string | null>;
};

/** The focused control of a template: its placeholder, its place among that placeholder's controls, and the caret. */
type FocusedField = { slot: number; property: string; control: number; start: number | null; end: number | null };

const CONTROLS = 'input, select, textarea, button';

/** The caret of a text control; null where the kind has none (numbers, dates, boxes). */
function caretOf(control: Element): [number | null, number | null] {
  try {
    const field = control as HTMLInputElement;
    return [field.selectionStart ?? null, field.selectionEnd ?? null];
  } catch {
    return [null, null];
  }
}

function definitionFor(name: string, definitions: readonly PropertyDefinition[]): PropertyDefinition | undefined {
  return definitions.find((definition) => definition.id === name) ?? definitions.find((definition) => definition.name === name);
}

type TemplateReader = (markdown: string) => string;
let reader: TemplateReader | null = null;
let readerLoad: Promise<TemplateReader> | null = null;

/** The template reader, fetched once; a failed fetch is asked again next time. */
export function loadTemplateReader(): Promise<TemplateReader> {
  readerLoad ??= import('../markdown/reader').then(
    (module) => (reader = module.templateMarkdownToHtml),
    (error: unknown) => {
      readerLoad = null;
      throw error;
    }
  );
  return readerLoad;
}

/**
 * Task items as the page's editor draws them: the box, then the text. The
 * box is the template's, not the object's: shown, never ticked from here.
 */
function drawTaskBoxes(root: HTMLElement): void {
  for (const item of root.querySelectorAll<HTMLElement>('li[data-type="taskItem"]')) {
    const box = root.ownerDocument.createElement('input');
    box.type = 'checkbox';
    box.checked = item.getAttribute('data-checked') === 'true';
    box.disabled = true;
    box.setAttribute('aria-label', taskLabel(item.textContent ?? ''));
    const label = root.ownerDocument.createElement('label');
    label.append(box);
    const text = root.ownerDocument.createElement('div');
    text.append(...item.childNodes);
    item.append(label, text);
  }
}

export class ViewTemplateRenderer {
  private pending = new Map<string, unknown>();
  /** Typed values whose save was refused: shown instead of the stored ones until saved. */
  private readonly refused = new Map<string, unknown>();
  /** Typed texts that read as no number, by definition: saved never, shown until typed again. */
  private readonly unreadable = new Map<string, string>();
  /** Those of them typed since the last pause: each is refused once, at the next. */
  private readonly unsaid = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private input: TemplateInput | null = null;
  private destroyed = false;
  private waitingForReader = false;
  /** The calendar open for a date field, one at a time. */
  private datePicker: { close(): void } | null = null;

  constructor(
    private readonly container: HTMLElement,
    private readonly save: TemplateSave
  ) {}

  /** Renders again; what is pending is sent first, never dropped. */
  render(input: TemplateInput): void {
    if (this.destroyed) return;
    this.flush();
    this.input = input;
    if (!reader) {
      // Drawn with the latest input once the reader has arrived.
      if (this.waitingForReader) return;
      this.waitingForReader = true;
      loadTemplateReader().then(
        () => {
          this.waitingForReader = false;
          if (!this.destroyed && this.input) this.render(this.input);
        },
        (error: unknown) => {
          this.waitingForReader = false;
          console.error('[vue] lecteur de modèle non chargé', error);
        }
      );
      return;
    }
    const focused = this.focusedField();
    this.container.innerHTML = reader(input.templateMd);
    drawTaskBoxes(this.container);
    for (const slot of this.container.querySelectorAll<HTMLElement>('[data-property]')) this.fill(slot, input);
    if (focused) this.refocus(focused);
  }

  private focusedField(): FocusedField | null {
    const active = this.container.ownerDocument.activeElement;
    if (!active || !this.container.contains(active)) return null;
    const slots = [...this.container.querySelectorAll('[data-property]')];
    const slot = slots.findIndex((candidate) => candidate.contains(active));
    if (slot < 0) return null;
    const control = [...slots[slot].querySelectorAll(CONTROLS)].indexOf(active);
    if (control < 0) return null;
    const [start, end] = caretOf(active);
    return { slot, property: slots[slot].getAttribute('data-property') ?? '', control, start, end };
  }

  /** The same control of the same placeholder takes the focus back, when the new drawing still has it. */
  private refocus(focused: FocusedField): void {
    const slot = this.container.querySelectorAll('[data-property]')[focused.slot];
    if (!slot || slot.getAttribute('data-property') !== focused.property) return;
    const control = slot.querySelectorAll<HTMLElement>(CONTROLS)[focused.control];
    if (!control) return;
    control.focus({ preventScroll: true });
    if (focused.start === null || focused.end === null) return;
    try {
      (control as HTMLInputElement).setSelectionRange(focused.start, focused.end);
    } catch {
      // A kind without a caret.
    }
  }

  private fill(slot: HTMLElement, input: TemplateInput): void {
    const name = slot.getAttribute('data-property') ?? '';
    const editable = slot.getAttribute('data-editable') === 'true';
    slot.textContent = '';
    if (name === 'body') {
      // What a card's body shows and where its edits go is not settled: it is shown, never typed into.
      const body = document.createElement('div');
      body.className = 'ovr-body ovr-body--readonly';
      slot.append(body);
      return;
    }
    const definition = definitionFor(name, input.definitions);
    if (!definition) return;
    const id = definition.id;
    const value = this.unreadable.has(id) ? this.unreadable.get(id) : this.refused.has(id) ? this.refused.get(id) : valueFor(input.values, id);
    slot.append(...this.field(definition, value, editable, input));
  }

  private field(definition: PropertyDefinition, value: unknown, editable: boolean, input: TemplateInput): Node[] {
    const id = definition.id;
    const plain = () => [document.createTextNode(formatValue(value, definition.valueKind))];
    const chip = (text: string) => {
      const span = document.createElement('span');
      span.className = 'ovr-chip';
      span.textContent = text;
      return span;
    };
    switch (definition.valueKind) {
      case 'date':
        return editable ? [this.dateButton(definition, value)] : plain();
      case 'text':
      case 'url':
      case 'number':
      case 'time': {
        if (!editable) return plain();
        const field = document.createElement('input');
        const kind = definition.valueKind;
        field.type = kind === 'time' ? kind : 'text';
        if (kind === 'number') field.inputMode = 'decimal';
        field.className = kind === 'number' ? 'ovr-input ovr-input--number' : kind === 'time' ? 'ovr-input ovr-input--date' : 'ovr-input';
        field.value = kind === 'number' ? editableText(value, kind) : value === null || value === undefined ? '' : String(value);
        if (kind === 'number') field.addEventListener('input', () => this.recordNumber(id, field.value));
        else field.addEventListener(kind === 'time' ? 'change' : 'input', () => this.record(id, field.value));
        return [field];
      }
      case 'checkbox': {
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.className = 'ovr-checkbox';
        box.checked = value === true || value === 'true';
        box.disabled = !editable;
        box.addEventListener('change', () => this.record(id, box.checked));
        return [box];
      }
      case 'single_select': {
        if (!editable || definition.selectOptions.length === 0) return value === null || value === '' ? [] : [chip(String(value))];
        const select = document.createElement('select');
        select.className = 'ovr-select';
        for (const option of ['', ...definition.selectOptions]) {
          const item = document.createElement('option');
          item.value = option;
          item.textContent = option === '' ? '—' : option;
          item.selected = option === (value ?? '');
          select.append(item);
        }
        select.addEventListener('change', () => this.record(id, select.value));
        return [select];
      }
      case 'multi_select': {
        const current = asList(value).map(String);
        if (!editable || definition.selectOptions.length === 0) return current.map(chip);
        return definition.selectOptions.map((option) => {
          const label = document.createElement('label');
          label.className = 'ovr-ms-label';
          const box = document.createElement('input');
          box.type = 'checkbox';
          box.checked = current.includes(option);
          box.addEventListener('change', () => {
            const from = this.pending.has(id) ? asList(this.pending.get(id)).map(String) : asList(valueFor(input.values, id)).map(String);
            const next = box.checked ? [...new Set([...from, option])] : from.filter((item) => item !== option);
            this.record(id, next);
          });
          label.append(box, document.createTextNode(option));
          return label;
        });
      }
      case 'image': {
        if (typeof value !== 'string' || value === '' || !input.imageAddress) return [];
        const image = document.createElement('img');
        image.className = 'ovr-image';
        image.alt = definition.name;
        input.imageAddress(value).then(
          (address) => {
            if (address && /^data:image\/(png|jpeg|gif|webp|avif|bmp);/i.test(address)) image.src = address;
          },
          () => {}
        );
        return [image];
      }
      default:
        return plain();
    }
  }

  /**
   * A date is chosen as every other date value is, in the page's French
   * calendar: the platform's date control spoke its own language and ignored
   * typed digits. The day picked is recorded like any change.
   */
  private dateButton(definition: PropertyDefinition, value: unknown): HTMLButtonElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'ovr-input ovr-input--date';
    button.setAttribute('aria-label', `Modifier ${definition.name}`);
    const show = (day: unknown) => {
      button.textContent = isEmptyValue(day) ? emptyValuePlaceholder('date') : formatDateValue(day);
    };
    let current = value;
    show(current);
    button.addEventListener('click', () => {
      this.closeDatePicker();
      const host = document.createElement('div');
      document.body.append(host);
      const instance = mount(DatePicker, {
        target: host,
        props: {
          anchor: anchorOf(button),
          selected: typeof current === 'string' ? current : null,
          onPick: (day: string) => {
            current = day;
            show(day);
            this.record(definition.id, day);
          },
          onClose: () => this.closeDatePicker()
        }
      });
      this.datePicker = {
        close: () => {
          void unmount(instance);
          host.remove();
        }
      };
    });
    return button;
  }

  private closeDatePicker(): void {
    const open = this.datePicker;
    this.datePicker = null;
    open?.close();
  }

  private recordNumber(definitionId: string, typed: string): void {
    if (numberInputRefusal(typed, 'number') === null) {
      this.record(definitionId, parseInputValue(typed, 'number'));
      return;
    }
    this.pending.delete(definitionId);
    this.unreadable.set(definitionId, typed);
    this.unsaid.add(definitionId);
    this.schedule();
  }

  private record(definitionId: string, value: unknown): void {
    this.unreadable.delete(definitionId);
    this.unsaid.delete(definitionId);
    this.pending.set(definitionId, value);
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.pause(), TEMPLATE_SAVE_DELAY_MS);
  }

  /** The typing paused: what is pending goes, and each text that is no number is refused in its own sentence. */
  private pause(): void {
    this.timer = null;
    for (const id of this.unsaid) showToast(numberInputRefusal(this.unreadable.get(id), 'number') ?? '', 'error');
    this.unsaid.clear();
    this.flush();
  }

  /** Sends what is pending now. */
  flush(): void {
    // A refusal still to be said waits for the pause, whatever is sent now.
    if (this.timer !== null && this.unsaid.size === 0) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.pending.size === 0) return;
    const changes = [...this.pending].map(([propertyDefinitionId, value]) => ({ propertyDefinitionId, value }));
    this.pending = new Map();
    for (const change of changes) this.refused.set(change.propertyDefinitionId, change.value);
    Promise.resolve(this.save(changes)).then(
      (saved) => changes.forEach((change, i) => this.settle(change, saved[i] === true)),
      () => {}
    );
  }

  private settle(change: TemplateChange, saved: boolean): void {
    // A later typing of the same field owns it now.
    if (this.refused.get(change.propertyDefinitionId) !== change.value) return;
    if (saved) this.refused.delete(change.propertyDefinitionId);
  }

  destroy(): void {
    this.closeDatePicker();
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.pause();
    }
    this.flush();
    this.destroyed = true;
  }
}
