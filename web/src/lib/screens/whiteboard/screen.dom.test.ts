import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLocalServerDown } from '$lib/content/local-server.svelte';
import { whiteboardFramesStore } from '$lib/stores/whiteboard-frames.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, settle } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import { emptyTableDocument } from '$lib/editor/schema/small';
import { insertElement } from '$lib/whiteboard/model/document';
import { cachedSessions, evictWorkspaceSessions } from '$lib/whiteboard/model/sessions';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import WhiteboardScreen from './WhiteboardScreen.svelte';

const world = boardScreenWorld();
const open = world.open;

describe('the whiteboard screen', () => {
  it.each<[string, string, (string | null)[], string | null]>([
    // What the field then shows is the name the program reads back.
    ['Enter renames the board', 'Enter', ['Plan du lot'], null],
    ['Escape brings its name back and renames nothing', 'Escape', [], 'Tableau'],
    ['a name the program refuses comes back in the field, focused', 'Enter', ['Plan du lot'], 'Plan du lot']
  ])('the title: %s', async (name, key, sent, shown) => {
    const refused = name.includes('refuses');
    const renames: (string | null)[] = [];
    await open(fakeSession(true), () => {}, {
      rename_object: (payload) => {
        renames.push((payload as { name: string }).name);
        if (refused) throw 'Ce nom est refusé.';
        return null;
      }
    });
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    field.focus();
    field.dispatchEvent(new FocusEvent('focus'));
    field.value = 'Plan du lot';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    for (let i = 0; i < 6; i++) await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(renames).toEqual(sent);
    if (shown !== null) expect(field.value).toBe(shown);
    expect(document.activeElement === field).toBe(refused);
    if (refused) expect(toastStore.toasts.map((toast) => toast.message)).toContain('Ce nom est refusé.');
  });

  // The first name is refused once the second is typed, or sent: it does
  // not come back over it, to be sent again in its place when the field is left.
  it.each([
    ['typed', false],
    ['sent', true]
  ])('the title: a name refused once the next one is %s leaves that one alone', async (_when, sentFirst) => {
    const renames: string[] = [];
    const answers: (() => void)[] = [];
    await open(fakeSession(true), () => {}, {
      rename_object: (payload) => {
        const refused = renames.push((payload as { name: string }).name) === 1;
        return new Promise((resolve, reject) => answers.push(() => (refused ? reject('Ce nom est refusé.') : resolve(null))));
      }
    });
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    const enter = async () => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      for (let i = 0; i < 3; i++) await settle();
    };
    const typeName = async (name: string) => {
      field.focus();
      field.dispatchEvent(new FocusEvent('focus'));
      field.value = name;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await settle();
    };
    await typeName('Plan du lot');
    await enter();
    await typeName('Plan final');
    if (sentFirst) await enter();
    answers.shift()!();
    for (let i = 0; i < 4; i++) await settle();
    if (!sentFirst) {
      expect(field.value).toBe('Plan final');
      await enter();
    }
    while (answers.length > 0) {
      answers.shift()!();
      for (let i = 0; i < 4; i++) await settle();
    }
    field.blur();
    for (let i = 0; i < 4; i++) await settle();
    expect(renames).toEqual(['Plan du lot', 'Plan final']);
  });

  it('the title: Enter on the name as it is renames nothing', async () => {
    const renames: string[] = [];
    await open(fakeSession(true), () => {}, { rename_object: (payload) => void renames.push((payload as { name: string }).name) });
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    field.focus();
    field.dispatchEvent(new FocusEvent('focus'));
    field.value = ' Tableau ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (let i = 0; i < 4; i++) await settle();
    expect([renames, field.value]).toEqual([[], 'Tableau']);
  });

  it('shows the offline notice until the content arrives, then the board and its bars', async () => {
    const session = fakeSession(false);
    await open(session);
    const notice = document.querySelector('.wb-unavailable');
    expect(notice?.getAttribute('role')).toBe('status');
    expect(notice?.textContent?.trim()).toBe(
      "Hors ligne — ce whiteboard n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion."
    );
    expect(document.querySelector('.wb-dock')).toBeNull();
    session.arrive();
    for (let i = 0; i < 4; i++) await settle();
    expect(document.querySelector('.wb-unavailable')).toBeNull();
    expect(document.querySelector('.wb-dock')).not.toBeNull();
    expect(document.querySelector('.wb-canvas')?.getAttribute('aria-label')).toBe('Tableau blanc « Tableau »');
    // The user's presence is named (the profile has no name here).
    expect(session.provider.awareness.getLocalState()).toMatchObject({ user: { name: 'Utilisateur' }, color: '#4a90d9' });
  });

  // The session then tells the screen, waiting for its content, that nothing will come before the connection.
  it('tells its session when the workspace is found unreachable', async () => {
    const session = fakeSession(false);
    const told = vi.spyOn(session, 'foundUnreachable');
    await open(session);
    expect(told).not.toHaveBeenCalled();
    remoteWorkspaceSync.setRemoteStatus('ws-1', 'offline');
    await settle();
    try {
      expect(told).toHaveBeenCalled();
    } finally {
      remoteWorkspaceSync.forget('ws-1');
    }
  });

  it('gives the session back when it is left while waiting for content, and builds nothing', async () => {
    const session = fakeSession(false);
    const warn = vi.spyOn(console, 'warn');
    const mounted = await open(session);
    expect(document.querySelector('.wb-unavailable')).not.toBeNull();
    expect(cachedSessions()).toEqual([{ key: 'ws-1:w:rw', inUse: true }]);
    mounted.destroy();
    expect(cachedSessions()).toEqual([{ key: 'ws-1:w:rw', inUse: false }]);
    session.arrive();
    for (let i = 0; i < 4; i++) await settle();
    // The screen stopped there: no board was built and nothing was attached to the frames panel.
    expect(whiteboardFramesStore.actions).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it('hidden with its tab, lets go of the frames panel and of the input, and takes both back once shown', async () => {
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'f', type: 'frame', name: 'Sprint', x: 0, y: 0, width: 400, height: 300 }, 'seed'));
    const setActive = vi.spyOn(WhiteboardController.prototype, 'setActive');
    const kept = await world.openKept(session);
    try {
      expect(whiteboardFramesStore.frames).toEqual([{ id: 'f', name: 'Sprint' }]);
      const actions = whiteboardFramesStore.actions;
      expect(actions).not.toBeNull();
      kept.setActive(false);
      await settle();
      expect(setActive.mock.calls.at(-1)).toEqual([false]);
      expect(whiteboardFramesStore.actions).toBeNull();
      expect(whiteboardFramesStore.frames).toEqual([]);
      // Another screen took the panel meanwhile: this one leaves it alone.
      const other = { focusFrame: vi.fn(), renameFrame: vi.fn(), present: vi.fn() };
      whiteboardFramesStore.attach(other);
      kept.setActive(true);
      await settle();
      expect(setActive.mock.calls.at(-1)).toEqual([true]);
      expect(whiteboardFramesStore.actions).toBe(actions);
      expect(whiteboardFramesStore.frames).toEqual([{ id: 'f', name: 'Sprint' }]);
      whiteboardFramesStore.attach(other);
      kept.destroy();
      expect(whiteboardFramesStore.actions).toBe(other);
    } finally {
      kept.destroy();
      whiteboardFramesStore.detach();
    }
  });

  it('takes a pending frame focus meant for it once, and says when the frame is not there', async () => {
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'f', type: 'frame', name: 'Sprint', x: 2000, y: 2000, width: 400, height: 300 }, 'seed');
    });
    await open(session, () => workspaceStore.openWhiteboard('w', { focusFrameId: 'gone' }));
    expect(workspaceStore.pendingWhiteboardFocus).toBeNull();
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('Frame introuvable');
    cleanup();

    const again = fakeSession(true, (doc) => insertElement(doc, { id: 'f', type: 'frame', name: 'Sprint', x: 2000, y: 2000, width: 400, height: 300 }, 'seed'));
    evictWorkspaceSessions('ws-1');
    await open(again, () => workspaceStore.openWhiteboard('w', { focusFrameId: 'f' }));
    expect(workspaceStore.pendingWhiteboardFocus).toBeNull();
    expect(toastStore.toasts.filter((toast) => toast.message === 'Frame introuvable')).toHaveLength(1);
  });

  it('opened with a search query, shows it in its search bar and frames the first hit once', async () => {
    const focusElement = vi.spyOn(WhiteboardController.prototype, 'focusElement');
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'late', type: 'note', x: 3000, y: 900, width: 100, height: 80, text: 'Budget du plan' }, 'seed');
      insertElement(doc, { id: 'first', type: 'note', x: 3000, y: 100, width: 100, height: 80, text: 'Plan et budget' }, 'seed');
      insertElement(doc, { id: 'other', type: 'note', x: 0, y: 0, width: 100, height: 80, text: 'plan seul' }, 'seed');
    });
    await open(session, () => workspaceStore.openWhiteboard('w', { searchQuery: 'plan budget' }));
    await settle();
    expect(workspaceStore.pendingWhiteboardFocus).toBeNull();
    expect(document.querySelector<HTMLInputElement>('.sb-input')?.value).toBe('plan budget');
    expect(document.querySelector('.sb-count')?.textContent).toBe('1 / 2');
    expect(focusElement.mock.calls.map((call) => call[0])).toEqual(['first']);
  });

  it('opens on the remembered view, and writes the view back when it goes', async () => {
    localStorage.setItem('ombrel.wb.view.ws-1.w', JSON.stringify({ x: 40, y: -20, scale: 20 }));
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed'));
    const mounted = await open(session);
    expect(document.querySelector('.wb-zoom-percent')?.textContent?.trim()).toBe('800 %');
    mounted.destroy();
    expect(JSON.parse(localStorage.getItem('ombrel.wb.view.ws-1.w')!)).toEqual({ x: 40, y: -20, scale: 8 });
    expect(cachedSessions()).toEqual([{ key: 'ws-1:w:rw', inUse: false }]);
  });
  it('hands the pill its element actions: strike, table style, crop, quality and video playback reach the controller', async () => {
    const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const strike = vi.spyOn(WhiteboardController.prototype, 'toggleStrikeOnSelection');
    const tableStyle = vi.spyOn(WhiteboardController.prototype, 'applyTableStyle');
    const blockType = vi.spyOn(WhiteboardController.prototype, 'setTableBlockType');
    const crop = vi.spyOn(WhiteboardController.prototype, 'startImageCrop').mockReturnValue(true);
    const quality = vi.spyOn(WhiteboardController.prototype, 'setSelectedImagesQuality').mockImplementation(() => {});
    const togglePlayback = vi.fn();
    const video = { id: 'v', state: () => ({ status: 'ready', playing: false, currentTime: 0, duration: 4, volume: 1, muted: false }), togglePlayback, toggleMuted: vi.fn() };
    const controls = vi.spyOn(WhiteboardController.prototype, 'videoControlsFor').mockReturnValue(video as never);
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80, text: 'Relire' }, 'seed');
      insertElement(doc, { id: 't', type: 'table', x: 200, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }, 'seed');
      insertElement(doc, { id: 'i', type: 'image', x: 0, y: 300, width: 100, height: 80, asset: 'a' }, 'seed');
      insertElement(doc, { id: 'v', type: 'video', x: 200, y: 300, width: 100, height: 80, asset: 'b' }, 'seed');
    });
    await open(session);
    const controller = made.mock.contexts[0] as WhiteboardController;
    const press = async (id: string, label: string) => {
      controller.selectIds([id]);
      for (let i = 0; i < 3; i++) await settle();
      const button = document.querySelector<HTMLElement>(`.wb-pill [aria-label="${label}"]`);
      expect(button, label).not.toBeNull();
      button!.click();
      await settle();
    };
    await press('n', 'Barré (Ctrl+Maj+S)');
    expect(strike).toHaveBeenCalledOnce();
    await press('t', 'Gras');
    expect(tableStyle).toHaveBeenCalledWith({ bold: true });
    // The bar shows the cells' new style, so a second press takes bold off again.
    for (let i = 0; i < 3; i++) await settle();
    expect(document.querySelector('.wb-pill [aria-label="Gras"]')?.getAttribute('aria-pressed')).toBe('true');
    await press('t', 'Cases à cocher');
    expect(blockType).toHaveBeenCalledWith('task');
    await press('i', 'Recadrer');
    expect(crop).toHaveBeenCalledOnce();
    await press('i', 'Qualité de l’image : Normale (1600 px)');
    [...document.querySelectorAll<HTMLElement>('.wb-panel-pop button')].find((el) => el.textContent?.includes('Économe'))!.click();
    expect(quality).toHaveBeenCalledWith('eco');
    await press('v', 'Lecture');
    expect(controls).toHaveBeenCalledWith('v');
    expect(togglePlayback).toHaveBeenCalledOnce();
  });
  it.each([
    ['Gras (Ctrl+B)', 'bold', { fontWeight: 'bold' }],
    ['Italique (Ctrl+I)', 'italic', { fontStyle: 'italic' }]
  ])('"%s" goes to the open text editor of the selected note, else styles the whole note', async (label, mark, patch) => {
    const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const rich = vi.spyOn(WhiteboardController.prototype, 'toggleRichEditorMark').mockReturnValue(true);
    const styled = vi.spyOn(WhiteboardController.prototype, 'updateSelected');
    const editing = vi.spyOn(WhiteboardController.prototype, 'richEditorState');
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80, text: 'Relire' }, 'seed'));
    await open(session);
    const controller = made.mock.contexts[0] as WhiteboardController;
    controller.selectIds(['n']);
    for (let i = 0; i < 3; i++) await settle();
    const button = () => document.querySelector<HTMLElement>(`.wb-pill [aria-label="${label}"]`)!;
    editing.mockReturnValue({ id: 'n' } as never);
    button().click();
    await settle();
    expect(rich).toHaveBeenCalledWith(mark);
    expect(styled).not.toHaveBeenCalled();
    editing.mockReturnValue(null as never);
    button().click();
    await settle();
    expect(rich).toHaveBeenCalledOnce();
    expect(styled).toHaveBeenCalledWith(patch);
  });
  it('shows the + buttons of one selected table, adds a row and a column, and shows the table companions instead while its cells are edited', async () => {
    const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const add = vi.spyOn(WhiteboardController.prototype, 'addTableLine').mockReturnValue(true);
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80, text: 'Relire' }, 'seed');
      insertElement(doc, { id: 't', type: 'table', x: 200, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }, 'seed');
    });
    await open(session);
    const controller = made.mock.contexts[0] as WhiteboardController;
    const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.wb-table-add')].map((button) => button.getAttribute('aria-label'));
    const choose = async (ids: string[]) => {
      controller.selectIds(ids);
      for (let i = 0; i < 3; i++) await settle();
    };
    await choose(['n']);
    expect(buttons()).toEqual([]);
    await choose(['t']);
    expect(buttons()).toEqual(['Ajouter une ligne', 'Ajouter une colonne']);
    document.querySelector<HTMLButtonElement>('.wb-table-add-row')!.click();
    document.querySelector<HTMLButtonElement>('.wb-table-add-column')!.click();
    expect(add.mock.calls).toEqual([['row'], ['column']]);
    await choose(['n', 't']);
    expect(buttons()).toEqual([]);
    await choose(['t']);
    // With its cells edited, the table has its companions instead: row and column handles and the text bar; the pill shows nothing.
    expect(document.querySelector('.wb-pill')).not.toBeNull();
    expect(controller.openTableEditor('t')).toBe(true);
    for (let i = 0; i < 3; i++) await settle();
    expect(buttons()).toEqual([]);
    expect(document.querySelector('.wb-table-companions')?.hasAttribute('data-rich-editor-companion')).toBe(true);
    expect(document.querySelector('.wb-pill')).toBeNull();
  });

  it.each([
    ['a selected cell: one Escape closes the editor', false, 1],
    ['text in a cell: the first Escape selects the cell, the second closes the editor', true, 2]
  ])('leaves the table editor from %s, and the next tool key reaches the board', async (_label, inText, escapes) => {
    const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const session = fakeSession(true, (doc) =>
      insertElement(doc, { id: 't', type: 'table', x: 200, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }, 'seed')
    );
    await open(session);
    const controller = made.mock.contexts[0] as WhiteboardController;
    expect(controller.openTableEditor('t', null, { editFirstCell: inText })).toBe(true);
    for (let i = 0; i < 3; i++) await settle();
    const cells = () => document.querySelector<HTMLElement>('.wb-table-edit .ProseMirror');
    // The editor has the keys (the test's document gives an editable no focus).
    const escape = async () => {
      cells()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
      for (let i = 0; i < 3; i++) await settle();
    };
    expect(cells()).not.toBeNull();
    for (let i = 1; i < escapes; i++) {
      await escape();
      expect(cells()?.querySelector('.selectedCell')).not.toBeNull();
    }
    await escape();
    expect(cells()).toBeNull();
    expect(controller.editingTableId).toBeNull();
    const key = new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', bubbles: true, cancelable: true });
    controller.setTool('rect');
    (document.activeElement ?? document.body).dispatchEvent(key);
    expect(controller.tool).toBe('select');
  });
});

describe('a board screen hidden or closed early', () => {
  it('hidden with its tab while presenting, ends the presentation', async () => {
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'f', type: 'frame', name: 'Sprint', x: 0, y: 0, width: 400, height: 300 }, 'seed'));
    const kept = await world.openKept(session);
    try {
      whiteboardFramesStore.present(null);
      for (let i = 0; i < 3; i++) await settle();
      expect(document.querySelector('.wb-present')).not.toBeNull();
      kept.setActive(false);
      await settle();
      expect(document.querySelector('.wb-present')).toBeNull();
    } finally {
      kept.destroy();
    }
  });

  // Closing the board keeps what a small field holds, as a press elsewhere on it does.
  it.each([
    ['the frame-name field', 'f', 'openFrameNameEditor', 'name', 'Sprint', 'Rétro'],
    ['the connector-label field', 'c', 'openLabelEditor', 'label', 'avant', 'après']
  ] as const)('closed while %s is open, keeps what was typed in it', async (_field, id, opener, key, before, typed) => {
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'f', type: 'frame', name: 'Sprint', x: 0, y: 0, width: 400, height: 300 }, 'seed');
      insertElement(doc, { id: 'c', type: 'connector', x1: 500, y1: 0, x2: 700, y2: 0, label: 'avant' }, 'seed');
    });
    const setActive = vi.spyOn(WhiteboardController.prototype, 'setActive');
    const mounted = await open(session);
    const controller = setActive.mock.contexts[0] as WhiteboardController;
    controller[opener](id);
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Nom de la frame"], input[placeholder="Étiquette"]')!;
    expect(field.value).toBe(before);
    field.value = typed;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    mounted.destroy();
    for (let i = 0; i < 2; i++) await settle();
    expect(document.querySelector('input[aria-label="Nom de la frame"], input[placeholder="Étiquette"]')).toBeNull();
    expect(session.elements.get(id)?.get(key)).toBe(typed);
  });

  it.each(['its profile', 'its room'])('closed while %s is on its way, builds no board and tells of no failure', async (waiting) => {
    const setWheelZoom = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const told = [vi.spyOn(console, 'warn'), vi.spyOn(console, 'error')];
    let answer = () => {};
    const held = new Promise<void>((resolve) => (answer = resolve));
    const session = fakeSession(true);
    if (waiting === 'its room') Object.assign(session, { whenReady: held });
    const mounted = await open(session, () => {}, waiting === 'its profile' ? { get_profile: () => held.then(() => ({ id: 'p-1' })) } : {});
    mounted.destroy();
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([setWheelZoom.mock.calls.length, whiteboardFramesStore.actions, told.map((spy) => spy.mock.calls)]).toEqual([0, null, [[], []]]);
  });
});

describe("the user's presence on a board", () => {
  afterEach(() => setLocalServerDown(false));
  it.each([
    { profile: 'named', answer: () => ({ id: 'p-1', name: 'Claire', color: '#112233' }), readonly: false, presence: { user: { name: 'Claire' }, color: '#112233' } },
    { profile: 'unreadable', answer: () => Promise.reject(new Error('profil illisible')), readonly: false, presence: { user: { name: 'Utilisateur' }, color: '#4a90d9' } },
    // A local board is only read while the program's server is down: nobody is told of its reader.
    { profile: 'named, on a board only read', answer: () => ({ id: 'p-1', name: 'Claire', color: '#112233' }), readonly: true, presence: {} }
  ])('a profile $profile names it $presence, and the board opens', async ({ answer, readonly, presence }) => {
    const session = fakeSession(true);
    await open(session, () => setLocalServerDown(readonly), { get_profile: answer });
    expect([session.provider.awareness.getLocalState(), document.querySelector('.wb-canvas') !== null]).toEqual([presence, true]);
  });
});
