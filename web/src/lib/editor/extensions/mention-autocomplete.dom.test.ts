import { Editor, type AnyExtension, type JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { slashCommands } from '../menus/page-suggestions';
import { loadTableEditing } from '../nodes/table';
import { richTextExtensions } from '../schema/rich-text';
import { loadMentionAutocomplete, MentionAutocomplete, mentionAutocompleteKey, type MentionAutocompleteSettings } from './mention-autocomplete';
import type { MentionCandidate } from './mention-ranking';

const candidates: MentionCandidate[] = [
  { kind: 'object', id: 'm', name: "Réunion d'équipe", objectTypeId: 'page', updatedAt: 1 },
  { kind: 'object', id: 'p', name: 'Plan de charge', objectTypeId: 'page', updatedAt: 2 },
  { kind: 'object', id: 'q', name: 'Planning', objectTypeId: 'page', updatedAt: 3 },
  { kind: 'type', id: 't', name: 'Jalon' }
];
let enabled = true;
let source: MentionCandidate[] = candidates;
let builds = 0;
let prepared = 0;
let indexReady = () => true;
const settings: MentionAutocompleteSettings = {
  enabled: () => enabled,
  delayMs: () => 200,
  candidates: () => {
    builds += 1;
    return source;
  },
  prepare: () => {
    prepared += 1;
  },
  ready: () => indexReady(),
  typeNameOf: () => 'Page',
  typeIconOf: () => null
};
const noop = () => {};
const slashHost = {
  insertImageFromFile: noop,
  insertVideoFromFile: noop,
  openFramePicker: noop,
  openObjectPicker: noop,
  openTypePicker: noop,
  openWorkstreamPicker: noop,
  openObjectViewPicker: noop
};

// The autocomplete's part has arrived, as with the preload (its first fetch, on a focus: below).
beforeAll(() => loadMentionAutocomplete());

const editors: Editor[] = [];
function open(content: JSONContent = { type: 'doc', content: [{ type: 'paragraph' }] }, extra: AnyExtension[] = []) {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: [...richTextExtensions(), ...extra, MentionAutocomplete.configure({ settings })], content });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.atEnd(editor.state.doc)));
  editors.push(editor);
  return editor;
}

/** Types as the browser does: the input event, then the change it makes. */
function type(editor: Editor, text: string) {
  for (const character of text) {
    editor.view.dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: character, bubbles: true, cancelable: true }));
    editor.view.dispatch(editor.state.tr.insertText(character));
  }
}
function press(editor: Editor, key: string, options: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options });
  editor.view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}
const menuRows = () => [...document.querySelectorAll('.mention-candidate-menu .label')].map((el) => el.textContent);
const ghost = (editor: Editor) => editor.view.dom.querySelector('.mention-ghost')?.textContent ?? null;
const wait = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const chips = (editor: Editor) => {
  const found: string[] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === 'reference') found.push(node.attrs.objectId);
    if (node.type.name === 'typeReference') found.push(`type:${node.attrs.objectTypeId}`);
  });
  return found;
};

beforeEach(() => {
  vi.useFakeTimers();
  enabled = true;
  source = candidates;
  builds = 0;
  indexReady = () => true;
});
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('mention autocomplete timing', () => {
  it('opens after the pause, each typed change starting it again', async () => {
    const editor = open();
    type(editor, 'reunion equip');
    await wait(150);
    type(editor, 'e');
    await wait(199);
    expect(menuRows()).toEqual([]);
    await wait(1);
    expect(menuRows()).toEqual(["Réunion d'équipe"]);
  });

  it('follows the typing at once while open, and closes when nothing matches', async () => {
    const editor = open();
    type(editor, 'pla');
    await wait(200);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    type(editor, 'nni');
    expect(menuRows()).toEqual(['Planning']);
    type(editor, 'qqq');
    expect(menuRows()).toEqual([]);
  });

  it('closes on a selection change, a change that is not typing, and the loss of focus', async () => {
    const editor = open();
    const reopen = async () => {
      type(editor, 'x');
      editor.view.dispatch(editor.state.tr.delete(editor.state.selection.from - 1, editor.state.selection.from));
      type(editor, 'n');
      await wait(200);
      expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    };
    type(editor, 'pla');
    await wait(200);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2)));
    expect(menuRows()).toEqual([]);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.atEnd(editor.state.doc)));
    await reopen();
    await wait(500);
    editor.view.dispatch(editor.state.tr.insertText('!', 1));
    expect(menuRows()).toEqual([]);
    editor.view.dispatch(editor.state.tr.delete(1, 2));
    await reopen();
    editor.view.dom.dispatchEvent(new FocusEvent('blur'));
    expect(menuRows()).toEqual([]);
  });
});

describe('mention autocomplete candidates', () => {
  it('builds them once while the menu follows the typing, and again at the next opening', async () => {
    const editor = open();
    type(editor, 'pla');
    await wait(200);
    expect(builds).toBe(1);
    type(editor, 'nni');
    expect(menuRows()).toEqual(['Planning']);
    editor.view.dispatch(editor.state.tr.delete(editor.state.selection.from - 3, editor.state.selection.from));
    type(editor, 'n');
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    expect(builds).toBe(1);

    source = [...candidates, { kind: 'object', id: 'r', name: 'Planche', objectTypeId: 'page', updatedAt: 4 }];
    press(editor, 'Escape');
    type(editor, ' pla');
    await wait(200);
    expect(builds).toBe(2);
    expect(menuRows()).toContain('Planche');
    type(editor, 'nche');
    expect(menuRows()).toEqual(['Planche']);
    expect(builds).toBe(2);
  });

  it('asks for none while the words are only being typed, and has them made ready meanwhile', async () => {
    prepared = 0;
    const editor = open();
    type(editor, 'voir la reunion');
    expect(prepared).toBe(0);
    await wait(150);
    type(editor, ' equipe');
    expect(builds).toBe(0);
    // Once per turn of the typing at most, never on the key itself.
    expect(prepared).toBe(1);
    await wait(200);
    expect([builds, prepared]).toEqual([1, 2]);
  });

  it('has them made ready once the editor has the focus, before any key', async () => {
    prepared = 0;
    const editor = open();
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    expect(prepared).toBe(0);
    await wait(0);
    expect([builds, prepared]).toEqual([0, 1]);
    // The typing that follows asks again (what is made already answers at once).
    type(editor, 'voir');
    await wait(0);
    expect(prepared).toBe(2);
  });
});

describe('mention autocomplete and the index of names', () => {
  it('at a pause, waits for the index still being made instead of making it at once, and not for ever', async () => {
    let made = false;
    indexReady = () => made;
    const editor = open();
    type(editor, 'pla');
    await wait(500);
    expect([menuRows(), builds]).toEqual([[], 0]);
    made = true;
    await wait(16);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    expect(builds).toBe(1);

    // Names whose index is never done (they keep changing): the lookup makes it itself in the end.
    press(editor, 'Escape');
    made = false;
    type(editor, ' reu');
    await wait(200 + 1400);
    expect(menuRows()).toEqual([]);
    await wait(120);
    expect(menuRows()).toEqual(["Réunion d'équipe"]);
  });
});

describe('mention autocomplete lookup conditions', () => {
  const codeBlock: JSONContent = { type: 'doc', content: [{ type: 'codeBlock' }] };
  it.each([
    ['inside a code block', () => open(codeBlock), 'reu'],
    ['with the code mark', () => {
      const editor = open();
      editor.commands.setMark('code');
      return editor;
    }, 'reu'],
    ['while the slash menu is open', () => open(undefined, [slashCommands(slashHost)]), '/reu'],
    ['with the feature off', () => {
      enabled = false;
      return open();
    }, 'reu'],
    ['inside a word', () => open({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x' }] }] }), 'reu']
  ])('offers nothing %s', async (label, make, text) => {
    const editor = make();
    if (label === 'inside a word') editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1)));
    type(editor, text);
    await wait(300);
    expect(menuRows()).toEqual([]);
    expect(ghost(editor)).toBeNull();
  });

  it('offers outside the code mark and after the slash menu is gone', async () => {
    const editor = open(undefined, [slashCommands(slashHost)]);
    type(editor, 'fin reu');
    await wait(200);
    expect(menuRows()).toEqual(["Réunion d'équipe"]);
  });
});

describe('mention autocomplete keys', () => {
  it.each([['Tab'], ['ArrowDown', 'Enter']])('%s accepts the chosen name as a chip in place of the typed words', async (...keys) => {
    const editor = open();
    type(editor, 'voir reunion equipe');
    await wait(200);
    for (const key of keys) expect(press(editor, key)).toBe(true);
    expect(chips(editor)).toEqual(['m']);
    expect(editor.state.doc.textContent).toBe('voir ');
    expect(editor.state.selection.from).toBe(1 + 'voir '.length + 1);
    expect(menuRows()).toEqual([]);
  });

  it("notes each name with its object's type, or as a type", async () => {
    const editor = open();
    type(editor, 'jal');
    await wait(200);
    const notes = () => [...document.querySelectorAll('.mention-candidate-menu .sublabel')].map((el) => el.textContent);
    expect(notes()).toEqual(['(Type)']);
    press(editor, 'Escape');
    type(editor, ' planning');
    await wait(200);
    expect(notes()).toEqual(['(Page)']);
  });

  it('accepts a type as a type chip, and moves the choice with the arrows, wrapping', async () => {
    const editor = open();
    type(editor, 'jal');
    await wait(200);
    press(editor, 'Tab');
    expect(chips(editor)).toEqual(['type:t']);
    type(editor, ' pla');
    await wait(200);
    expect(ghost(editor)).toBe('nning');
    press(editor, 'ArrowDown');
    await wait(0);
    expect(ghost(editor)).toBe('n de charge');
    press(editor, 'ArrowDown');
    await wait(0);
    expect(ghost(editor)).toBe('nning');
    press(editor, 'ArrowUp');
    press(editor, 'Tab');
    expect(chips(editor)).toEqual(['type:t', 'p']);
  });

  it('leaves keys with a modifier, and other keys, to the editor', async () => {
    const editor = open();
    type(editor, 'pla');
    await wait(200);
    expect(press(editor, 'a')).toBe(false);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    press(editor, 'Enter', { shiftKey: true });
    press(editor, 'Tab', { ctrlKey: true });
    expect(chips(editor)).toEqual([]);
  });

  it('takes an accepted chip back with one Backspace, and keeps the menu closed for those words', async () => {
    const editor = open();
    type(editor, 'voir reunion equipe');
    const typed = editor.state.doc.toJSON();
    await wait(200);
    press(editor, 'Tab');
    expect(press(editor, 'Backspace')).toBe(true);
    expect(editor.state.doc.toJSON()).toEqual(typed);
    expect(chips(editor)).toEqual([]);
    await wait(500);
    expect(menuRows()).toEqual([]);
    type(editor, 's');
    await wait(500);
    expect(menuRows()).toEqual([]);
  });

  it('takes nothing back once another change came between', async () => {
    const editor = open();
    type(editor, 'reunion');
    await wait(200);
    press(editor, 'Tab');
    type(editor, 'x');
    editor.view.dispatch(editor.state.tr.delete(editor.state.selection.from - 1, editor.state.selection.from));
    expect(mentionAutocompleteKey.getState(editor.state)?.accepted).toBeNull();
    expect(press(editor, 'Backspace')).toBe(false);
  });

  it('leaves Tab to the table inside a cell, where Enter accepts the chosen name', async () => {
    await loadTableEditing();
    const cell = (text: string) => ({ type: 'tableCell', content: [{ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] }] });
    const table = { type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: [cell('Col'), cell('')] }, { type: 'tableRow', content: [cell(''), cell('')] }] }] };
    const editor = open(table);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 3 + 'Col'.length + 1)));
    type(editor, ' pla');
    await wait(200);
    expect(ghost(editor)).toBe('nning');
    press(editor, 'Tab');
    expect(chips(editor)).toEqual([]);
    expect(menuRows()).toEqual([]);
    expect(ghost(editor)).toBeNull();
    expect(editor.state.doc.firstChild!.firstChild!.firstChild!.textContent).toBe('Col pla');
    // The table moved the caret to the next cell.
    expect(editor.state.selection.$from.parent.textContent).toBe('');
    expect(editor.state.selection.from).toBeGreaterThan(3 + 'Col pla'.length + 1);
    type(editor, 'pla');
    await wait(200);
    press(editor, 'ArrowDown');
    press(editor, 'ArrowUp');
    expect(press(editor, 'Enter')).toBe(true);
    expect(chips(editor)).toEqual(['q']);
  });

  it('Escape closes and dismisses the word until a new word starts', async () => {
    const editor = open();
    type(editor, 'reu');
    await wait(200);
    expect(ghost(editor)).toBe("nion d'équipe");
    expect(press(editor, 'Escape')).toBe(true);
    expect(menuRows()).toEqual([]);
    expect(ghost(editor)).toBeNull();
    type(editor, 'n');
    await wait(500);
    expect(menuRows()).toEqual([]);
    type(editor, ' pla');
    await wait(200);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
  });
});

describe('mention autocomplete dismissal and what counts as typing', () => {
  /** Erases as the browser does: the input event, then the change it makes. */
  function erase(editor: Editor, count: number) {
    for (let i = 0; i < count; i += 1) {
      editor.view.dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true }));
      const { from } = editor.state.selection;
      editor.view.dispatch(editor.state.tr.delete(from - 1, from));
    }
  }

  it('offers again for a new word typed where the dismissed one was erased', async () => {
    const editor = open();
    type(editor, 'voir reu');
    await wait(200);
    press(editor, 'Escape');
    erase(editor, 3);
    await wait(0);
    type(editor, 'pla');
    await wait(200);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
  });

  // The dismissed word is where its start went: a change before it moves it,
  // text put at its very start leaves the start where it was.
  it.each([
    ['text put before the word', 'reu', 1, 'un '],
    ['text put at its start', 'lan', 6, 'p']
  ])('keeps the word dismissed after %s', async (_label, word, at, text) => {
    const editor = open();
    type(editor, `voir ${word}`);
    await wait(200);
    expect(menuRows()).not.toEqual([]);
    press(editor, 'Escape');
    editor.view.dispatch(editor.state.tr.insertText(text, at));
    type(editor, 'n');
    await wait(500);
    expect(menuRows()).toEqual([]);
  });

  it('offers for the words a composition ends', async () => {
    const editor = open();
    // The composed text reaches the document once the composition has ended.
    editor.view.dom.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    editor.view.dom.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: 'pla' }));
    await wait(0);
    editor.view.dispatch(editor.state.tr.insertText('pla'));
    await wait(200);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
  });

  it('offers nothing for a paste, which is not typing', async () => {
    const editor = open();
    editor.view.dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertFromPaste', bubbles: true, cancelable: true }));
    editor.view.dispatch(editor.state.tr.insertText('pla'));
    await wait(500);
    expect(menuRows()).toEqual([]);
  });

  it("leaves the focus and its loss to the editor's own handlers, and takes its menu away with the editor", async () => {
    const editor = open();
    const heard: string[] = [];
    editor.on('focus', () => heard.push('focus'));
    editor.on('blur', () => heard.push('blur'));
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    editor.view.dom.dispatchEvent(new FocusEvent('blur'));
    expect(heard).toEqual(['focus', 'blur']);
    type(editor, 'pla');
    await wait(200);
    expect(menuRows()).toEqual(['Planning', 'Plan de charge']);
    editor.destroy();
    expect(menuRows()).toEqual([]);
  });
});

describe('mention autocomplete among the first pages', () => {
  // The pages a first workspace is given (start/sample-pages.ts).
  const samplePages = (): MentionCandidate[] =>
    ['Bienvenue', 'Notes de réunion', 'Idées en vrac', 'Cahier des charges'].map((name, i) => ({ kind: 'object', id: `s${i}`, name, objectTypeId: 'page', updatedAt: i }));
  const lines = (editor: Editor) => {
    const found: string[] = [];
    editor.state.doc.forEach((block) => found.push(block.textContent));
    return found;
  };

  // A word of one or two letters begins or holds too many names: it makes no link, and Enter stays a new line.
  it.each(['ça', 'en', 'de', 'no'])('"On garde %s", a pause, Enter, "Fin": the words stay, on two lines', async (word) => {
    source = samplePages();
    const editor = open();
    type(editor, `On garde ${word}`);
    await wait(500);
    expect(menuRows()).toEqual([]);
    press(editor, 'Enter');
    type(editor, 'Fin');
    expect(chips(editor)).toEqual([]);
    expect(lines(editor)).toEqual([`On garde ${word}`, 'Fin']);
  });

  it('Enter at the end of a line is a new line while the choice was not moved, and accepts once it was', async () => {
    source = samplePages();
    const editor = open();
    type(editor, 'Voir le cahier');
    await wait(200);
    expect(menuRows()).toEqual(['Cahier des charges']);
    expect(press(editor, 'Enter')).toBe(true);
    expect(menuRows()).toEqual([]);
    expect(chips(editor)).toEqual([]);
    type(editor, 'Puis les notes');
    await wait(200);
    expect(menuRows()).toEqual(['Notes de réunion']);
    press(editor, 'ArrowDown');
    press(editor, 'Enter');
    expect(chips(editor)).toEqual([source.find((candidate) => candidate.name === 'Notes de réunion')!.id]);
    expect(lines(editor)).toEqual(['Voir le cahier', 'Puis les ']);
  });

  it('Enter inside a line still accepts the name the pause offered', async () => {
    source = samplePages();
    const editor = open({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Voir  ici' }] }] });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1 + 'Voir '.length)));
    type(editor, 'cahier');
    await wait(200);
    expect(press(editor, 'Enter')).toBe(true);
    expect(chips(editor)).toEqual([source.find((candidate) => candidate.name === 'Cahier des charges')!.id]);
    expect(lines(editor)).toEqual(['Voir  ici']);
  });
});

