import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { relativePageAddress } from '../blocks/links';
import { richTextExtensions } from '../schema/rich-text';
import FramePicker from './FramePicker.svelte';
import { insertAssetFromFile } from './insertions';
import { handleEditorLinkClick, markdownLinkPageName, type LinkClickDeps } from './link-clicks';
import OptionMenu from './OptionMenu.svelte';
import { notifyMention, slashCommands, type PageMenuDeps } from './page-suggestions';
import { FRAME_PICKER_OPEN_AT_ONCE, framePickerEmptyText, matchingFrames, withBoardFrames, wrapHighlight } from './pickers';
import { filterSlashCommands, pageSlashCommands, slashCommandItems, type SlashHost } from './slash-commands';
import { memberMentionItems, objectSuggestionItems } from './suggestion-items';
import { nextHighlight } from './suggestion';
import WorkstreamPicker from './WorkstreamPicker.svelte';

const editors: Editor[] = [];
const newEditor = () => {
  const editor = new Editor({ element: document.createElement('div'), extensions: richTextExtensions() });
  editors.push(editor);
  return editor;
};
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  cleanup();
});

const host: SlashHost = {
  insertImageFromFile: vi.fn(),
  insertVideoFromFile: vi.fn(),
  openFramePicker: vi.fn(),
  openObjectPicker: vi.fn(),
  openTypePicker: vi.fn(),
  openWorkstreamPicker: vi.fn(),
  openObjectViewPicker: vi.fn()
};

describe('slash commands', () => {
  it('the built-in list runs from "Titre H1" to "Sommaire", then come the host\'s own, ending with "Vue Liste"', () => {
    const titles = pageSlashCommands(host).map((c) => c.title);
    expect(slashCommandItems[0].title).toBe('Titre H1');
    expect(slashCommandItems.at(-1)!.title).toBe('Sommaire');
    expect(titles.slice(slashCommandItems.length, slashCommandItems.length + 1)).toEqual(['Image']);
    expect(titles.at(-1)).toBe('Vue Liste');
  });

  it.each([
    ['co', ['Case à cocher', 'Bloc de code', '2 Colonnes', '3 Colonnes', '4 Colonnes', '5 Colonnes', 'Contenu intégré']],
    ['vue', ['Vue Objet', 'Vue Table', 'Vue Kanban', 'Vue Galerie', 'Vue Carrousel', 'Vue Liste']],
    ['TITRE H', ['Titre H1', 'Titre H2', 'Titre H3', 'Titre H4', 'Titre H5', 'Titre H6']]
  ])('"/%s" lists %j', (query, titles) => expect(filterSlashCommands(pageSlashCommands(host), query).map((c) => c.title)).toEqual(titles));

  it.each([
    ['Liste à puces', '"type":"bulletItem","attrs":{"level":0}'],
    ['Liste numérotée', '"type":"numberedItem","attrs":{"level":0}'],
    ['Callout', '"color":"#9e9e9e"'],
    ['3 Colonnes', '"type":"column"'],
    ['Sommaire', '"type":"tableOfContents"'],
    ['Tableau', '"type":"tableHeader"'],
    ['Vue Liste', '"viewType":"list"']
  ])('"%s" writes %s', (title, written) => {
    const editor = newEditor();
    pageSlashCommands(host).find((c) => c.title === title)!.command(editor);
    expect(JSON.stringify(editor.getJSON())).toContain(written);
  });

  it.each([
    ['Image', 'insertImageFromFile'],
    ['Frame', 'openFramePicker'],
    ['Mentionner un type', 'openTypePicker'],
    ['Référence chantier', 'openWorkstreamPicker'],
    ['Vue Objet', 'openObjectViewPicker']
  ] as const)('"%s" asks the host to %s', (title, method) => {
    pageSlashCommands(host).find((c) => c.title === title)!.command(newEditor());
    expect(host[method]).toHaveBeenCalled();
  });

  it('keeps a row highlighted when the list narrows below it, so that Enter picks', async () => {
    document.body.innerHTML = '';
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), slashCommands(host)] });
    editors.push(editor);
    editor.commands.focus('end');
    const typeText = (text: string) => {
      for (const ch of text) editor.view.dispatch(editor.state.tr.insertText(ch));
    };
    const key = (name: string) => {
      const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
      return editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, event)) ?? false;
    };
    typeText('/');
    await settle();
    const rows = () => [...document.querySelectorAll('.suggestion-menu .item')];
    expect(key('ArrowUp')).toBe(true);
    typeText('Titre');
    await settle();
    expect(filterSlashCommands(pageSlashCommands(host), 'Titre')).toHaveLength(6);
    expect(rows()).toHaveLength(6);
    expect(rows().filter((row) => row.classList.contains('active'))).toHaveLength(1);
    expect(key('Enter')).toBe(true);
    await settle();
    expect(editor.getJSON().content?.[0]).toMatchObject({ type: 'heading', attrs: { level: 6 } });
  });

  it('"/code" and Enter with no pause on a freshly opened page make the code block: the Enter is not a new line', async () => {
    document.body.innerHTML = '';
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), slashCommands(host)] });
    editors.push(editor);
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    for (const ch of '/code') editor.view.dispatch(editor.state.tr.insertText(ch));
    // As between two keys: the tasks already queued run, nothing is awaited from the network.
    await new Promise((resolve) => setTimeout(resolve, 0));
    editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await settle();
    expect(editor.getJSON().content?.[0]).toMatchObject({ type: 'codeBlock' });
    expect(editor.getText()).not.toContain('/code');
  });

  it('arrows wrap over the rows, and over one row when there is none; other keys leave the highlight', () => {
    expect(nextHighlight(0, 'ArrowUp', 3)).toBe(2);
    expect(nextHighlight(2, 'ArrowDown', 3)).toBe(0);
    expect(nextHighlight(0, 'ArrowDown', 0)).toBe(0);
    for (const key of ['ArrowLeft', 'a', 'Home']) expect(nextHighlight(1, key, 3)).toBe(1);
  });
});

describe('object and member rows', () => {
  const candidates = Array.from({ length: 10 }, (_, i) => ({ id: `o${i}`, name: `Page ${i}`, objectTypeId: 'page' }));

  it.each([
    ['', 8, false],
    ['page 3', 1, false],
    ['PAGE', 8, true],
    ['  nouvelle  ', 0, true]
  ])('"[[%s" gives %i object rows, creation row %s', (query, objects, creation) => {
    const rows = objectSuggestionItems(candidates, query);
    expect(rows.filter((r) => r.kind === 'object')).toHaveLength(objects);
    expect(rows.some((r) => r.kind === 'create')).toBe(creation);
  });

  it('offers to create the trimmed text', () => {
    expect(objectSuggestionItems(candidates, '  Nouvelle  ').at(-1)).toEqual({ kind: 'create', name: 'Nouvelle' });
  });

  it('"@" matches the display name or the user name, case ignored', () => {
    const members = [
      { username: 'jdupont', display_name: 'Jeanne Dupont', email: '', role: 'editor', profile_id: null },
      { username: 'marc', display_name: 'Marc', email: '', role: 'editor', profile_id: null }
    ];
    expect(memberMentionItems(members, 'DUP').map((m) => m.username)).toEqual(['jdupont']);
    expect(memberMentionItems(members, 'mar').map((m) => m.username)).toEqual(['marc']);
  });
});

describe('mention notifications', () => {
  const member = { username: 'bob', display_name: 'Bob', email: '', role: 'editor', profile_id: null };
  const deps = (over: Partial<PageMenuDeps> = {}): PageMenuDeps => ({
    members: () => [],
    localUsername: () => 'ana',
    pmEnabled: () => true,
    createNotification: vi.fn(async () => ({})),
    schedulePush: vi.fn(),
    nameOfAny: () => 'Compte rendu',
    typeNameOf: () => '',
    candidates: async () => [],
    createPage: async () => null,
    ...over
  });
  const context = { nodeId: () => 'n1', workspaceId: () => 'w1', mentionContext: () => undefined };

  it('tells the member, naming the document, then schedules a push', async () => {
    const d = deps();
    await notifyMention(member, context, d);
    expect(d.createNotification).toHaveBeenCalledWith({ kind: 'mention', target: 'bob', actor: 'ana', taskId: null, nodeId: 'n1', context: 'Compte rendu' });
    expect(d.schedulePush).toHaveBeenCalledWith('w1');
  });

  it.each([
    ['oneself', deps({ localUsername: () => 'bob' })],
    ['project management off', deps({ pmEnabled: () => false })]
  ])('creates nothing for %s', async (_name, d) => {
    await notifyMention(member, context, d);
    expect(d.createNotification).not.toHaveBeenCalled();
  });
});

describe('insertions', () => {
  it.each([
    ['image', { asset_id: 'a1', file_name: 'x.png' }, { type: 'image', attrs: { assetId: 'a1', alt: '' } }],
    ['video', { asset_id: 'v1', file_name: 'x.mp4' }, { type: 'video', attrs: { assetId: 'v1' } }]
  ] as const)('a picked %s is inserted', async (kind, picked, node) => {
    const editor = newEditor();
    expect(await insertAssetFromFile(editor, 'w1', kind, async () => picked)).toBe(true);
    const found: unknown[] = [];
    editor.state.doc.descendants((n) => void (n.type.name === node.type && found.push(n.attrs)));
    expect(found).toEqual([expect.objectContaining(node.attrs)]);
  });

  it.each([
    ['cancelled', async () => null],
    ['failed', async () => Promise.reject('échec')]
  ])('a %s pick inserts nothing', async (_name, pick) => {
    const editor = newEditor();
    const before = JSON.stringify(editor.getJSON());
    expect(await insertAssetFromFile(editor, 'w1', 'image', pick)).toBe(false);
    expect(JSON.stringify(editor.getJSON())).toBe(before);
  });

  it('asks nothing without a workspace', async () => {
    const pick = vi.fn();
    expect(await insertAssetFromFile(newEditor(), '', 'image', pick)).toBe(false);
    expect(pick).not.toHaveBeenCalled();
  });
});

describe('clicks that open objects', () => {
  it.each([
    ['Projet.md', 'Projet'],
    ['../docs/notes/Projet.md', 'Projet'],
    ['Mon%20Projet.md', 'Mon Projet'],
    ['https://exemple.org/Projet.md', null],
    ['#Projet.md', null],
    ['Projet.txt', null]
  ])('link %s names page %j', (href, name) => expect(markdownLinkPageName(href)).toBe(name));

  const deps = () => ({
    userTypeNames: () => ['Notes'],
    ensureAllLoaded: async () => {},
    objects: () => [{ id: 'n-1', name: 'Réunion', objectTypeId: 'notes' }],
    pages: () => [{ id: 'p-1', name: 'projet.md' }],
    open: vi.fn<LinkClickDeps['open']>()
  });
  it('a relative link to Projet.md in any folder opens the page named projet', () => {
    const d = deps();
    const root = document.createElement('div');
    root.innerHTML = '<a href="dossier/Projet.md">lien</a>';
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'target', { value: root.firstElementChild });
    expect(handleEditorLinkClick(event, d)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(d.open).toHaveBeenCalledWith({ id: 'p-1', name: 'projet.md', objectTypeId: 'page' });
  });

  it('a relative link to a markdown file stays a link in the page, pasted or stored, and its click opens the page', () => {
    const editor = newEditor();
    editor.commands.setContent('<p><a href="docs/Projet.md">le projet</a> et <a href="javascript:alert(1)">rien</a> et <a href="//hote/x.md">non plus</a></p>');
    const links = [...editor.view.dom.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]);
    expect(links).toEqual([['le projet', 'docs/Projet.md']]);
    editor.view.pasteHTML('<p><a href="../Projet.md">collé</a></p>');
    const pasted = [...editor.view.dom.querySelectorAll('a')].find((a) => a.textContent === 'collé')!;
    expect(pasted.getAttribute('href')).toBe('../Projet.md');
    const d = deps();
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'target', { value: pasted });
    expect(handleEditorLinkClick(event, d)).toBe(true);
    expect(d.open).toHaveBeenCalledWith({ id: 'p-1', name: 'projet.md', objectTypeId: 'page' });
  });

  it.each([
    ['docs/Projet.md', 'docs/Projet.md'],
    ['  Mon Projet.md ', 'Mon Projet.md'],
    ['https://exemple.org/Projet.md', null],
    ['file:///etc/x.md', null],
    ['//hote/x.md', null],
    ['\\\\partage\\x.md', null],
    ['#ancre.md', null],
    ['Projet.txt', null],
    ['a"b.md', null]
  ])('relative page address %j is %j', (href, kept) => expect(relativePageAddress(href)).toBe(kept));

  it('a web link ending in .md is left to the browser', () => {
    const d = deps();
    const event = new MouseEvent('click', { cancelable: true });
    const root = document.createElement('div');
    root.innerHTML = '<a href="https://exemple.org/Projet.md">lien</a>';
    Object.defineProperty(event, 'target', { value: root.firstElementChild });
    expect(handleEditorLinkClick(event, d)).toBe(false);
    expect(event.defaultPrevented).toBe(false);
  });

  it.each([
    ['Notes', true],
    ['Inconnu', false]
  ])('a legacy reference of type %s opens its object: %s', async (type, opens) => {
    const d = deps();
    const event = new MouseEvent('click', { cancelable: true });
    const root = document.createElement('div');
    root.innerHTML = `<span data-objectref="${type}" data-objectslug="n-1"><b>Réunion</b></span>`;
    Object.defineProperty(event, 'target', { value: root.querySelector('b') });
    expect(handleEditorLinkClick(event, d)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(d.open).toHaveBeenCalledTimes(opens ? 1 : 0);
  });
});

describe('pickers', () => {
  const key = async (target: EventTarget, k: string) => {
    const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    await settle();
    return event;
  };

  it('WorkstreamPicker filters on "proj" in any case, walks without wrapping, and Enter with no row does nothing', async () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const items = [
      { id: 'a', name: 'Projet Alpha' },
      { id: 'b', name: 'Support' },
      { id: 'c', name: 'PROJETS internes' }
    ];
    const { target } = render(WorkstreamPicker, { items, onSelect, onClose });
    const field = target.querySelector('input')!;
    expect(field.placeholder).toBe('Rechercher un chantier...');
    expect(document.activeElement).toBe(field);
    field.value = 'proj';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    const labels = () => [...target.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent?.trim());
    expect(labels()).toEqual(['Projet Alpha', 'PROJETS internes']);
    await key(field, 'ArrowDown');
    await key(field, 'ArrowDown');
    await key(field, 'Enter');
    expect(onSelect).toHaveBeenCalledWith(items[2]);
    field.value = 'zzz';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(target.textContent).toContain('Aucun chantier');
    await key(field, 'Enter');
    expect(onSelect).toHaveBeenCalledTimes(1);
    await key(field, 'Escape');
    expect(onClose).toHaveBeenCalled();
  });

  it('OptionMenu: ArrowUp on the first item highlights the last; another key leaves it open, Escape closes it', async () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const { target } = render(OptionMenu, {
      items: [
        { value: 'card', label: 'Carte' },
        { value: 'banner', label: 'Bandeau' },
        { value: 'row', label: 'Ligne' }
      ],
      onSelect,
      onClose
    });
    await key(document, 'ArrowUp');
    expect(target.querySelector('.view-picker-item.selected')?.textContent).toBe('Ligne');
    await key(document, 'Enter');
    expect(onSelect).toHaveBeenCalledWith('row');
    await key(document, 'a');
    expect(onClose).not.toHaveBeenCalled();
    await key(document, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('frames of two boards are sorted by name across boards; a board name finds all its frames', () => {
    let rows = withBoardFrames([], { id: 'b1', name: 'Atelier' }, [
      { id: 'f1', name: 'Zone' },
      { id: 'f2', name: 'Accueil' }
    ]);
    rows = withBoardFrames(rows, { id: 'b2', name: 'Roadmap' }, [{ id: 'f3', name: 'Mars' }]);
    expect(rows.map((r) => r.frameName)).toEqual(['Accueil', 'Mars', 'Zone']);
    expect(matchingFrames(rows, ' atelier ').map((r) => r.frameId)).toEqual(['f2', 'f1']);
    expect(wrapHighlight(0, 'ArrowUp', 3)).toBe(2);
  });

  it.each([
    [{ boards: 0, loading: false, found: 0, search: '' }, ['Aucun whiteboard dans ce workspace.']],
    [{ boards: 2, loading: true, found: 0, search: '' }, ['Chargement des frames…']],
    [{ boards: 2, loading: false, found: 3, search: ' xyz ' }, ['Aucun résultat pour « xyz ».']],
    [{ boards: 2, loading: false, found: 0, search: '' }, ['Aucun frame nommé dans ce workspace.', 'Crée un frame (outil F) et nomme-le, puis réessaie.']]
  ])('the empty frame list of %j says %j', (state, lines) => expect(framePickerEmptyText(state)).toEqual(lines));

  it('FramePicker opens boards a few at a time and closes every one, those still loading with the picker', async () => {
    const boards = Array.from({ length: 10 }, (_, i) => ({ id: `b${i}`, name: `Board ${i}` }));
    let openNow = 0;
    let most = 0;
    const closed: string[] = [];
    const pending: (() => void)[] = [];
    const openBoard = (_ws: string, id: string) => {
      openNow += 1;
      most = Math.max(most, openNow);
      let done = false;
      return {
        frames: new Promise<{ id: string; name: string }[]>((resolve) => pending.push(() => resolve([{ id: `f-${id}`, name: `Frame ${id}` }]))),
        close: () => {
          if (done) return;
          done = true;
          openNow -= 1;
          closed.push(id);
        }
      };
    };
    const onSelect = vi.fn();
    const picker = render(FramePicker, { workspaceId: 'w1', boards, openBoard, onSelect, onClose: vi.fn() });
    await settle();
    expect(most).toBe(FRAME_PICKER_OPEN_AT_ONCE);
    expect(picker.target.textContent).toContain('Chargement des frames…');
    pending.shift()!();
    await settle();
    expect(closed).toEqual(['b0']);
    expect(picker.target.querySelector('.wbp-frame-name')?.textContent).toBe('Frame b0');
    expect(picker.target.querySelector('.wbp-from')?.textContent).toBe('dans Board 0');
    expect(picker.target.textContent).toContain('Chargement…');
    await key(window, 'Enter');
    expect(onSelect).toHaveBeenCalledWith({ whiteboardId: 'b0', frameId: 'f-b0', frameName: 'Frame b0' });
    picker.destroy();
    flushSync();
    expect(openNow).toBe(0);
    expect(most).toBe(FRAME_PICKER_OPEN_AT_ONCE);
  });
});
