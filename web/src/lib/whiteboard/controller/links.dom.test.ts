import { CommandError } from '$lib/api/command';
import { describe, expect, it, vi } from 'vitest';
import type Konva from 'konva';
import type * as Y from 'yjs';
import { insertElement } from '../model/document';
import { NODE_NAMES } from '../render/element-base';
import { BoardLinks, commonQuality, REPEATED_OPEN_MS } from './links';
import { inputOf } from './input';
import { peerInRoom, type TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { PointerDriver, pointerEvent } from './testing/pointer';

const board = boardsPerTest();
type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (doc: Y.Doc, ...elements: Seed[]) => {
  for (const element of elements) insertElement(doc, element, 'seed');
};
const note = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'note', x, y, width: 100, height: 80, ...extra });
const menuOn = (made: TestBoard, id: string | null) => {
  vi.spyOn(made.controller.links, 'elementAtClient').mockReturnValue(id);
  return made.controller.prepareContextMenu(10, 10);
};

describe('a Ctrl+click on a text element', () => {
  const paragraph = (...runs: { text: string; marks?: Record<string, unknown> }[]) => [{ kind: 'paragraph', runs }];
  it.each([
    ['whose whole text is one address', { text: 'https://exemple.fr/rapport' }, 'https://exemple.fr/rapport'],
    ['whose rich text is one address without a link', { rich: paragraph({ text: ' www.exemple.fr ' }) }, 'https://www.exemple.fr/'],
    ['whose rich text is one address in bold', { rich: paragraph({ text: 'https://exemple.fr/a', marks: { bold: true } }) }, 'https://exemple.fr/a'],
    ['whose text is linked as a whole', { rich: paragraph({ text: 'le rapport', marks: { link: 'https://exemple.fr/b' } }) }, 'https://exemple.fr/b'],
    ['whose text holds an address among words', { rich: paragraph({ text: 'voir https://exemple.fr/c' }) }, null],
    ['whose text is an address that is not a web one', { rich: paragraph({ text: 'javascript:alert(1)' }) }, null],
    ['whose whole text is one mail address', { text: 'mailto:ana@exemple.fr' }, 'mailto:ana@exemple.fr'],
    ['whose rich text is one mail address in capitals', { rich: paragraph({ text: ' MAILTO:equipe@exemple.fr?subject=Revue ' }) }, 'mailto:equipe@exemple.fr?subject=Revue'],
    ['whose text is a mail address with a space after the scheme', { text: 'mailto: ana@exemple.fr' }, null],
    ['whose text holds a mail address among words', { rich: paragraph({ text: 'écrire à mailto:ana@exemple.fr' }) }, null]
  ])('%s opens %s', (_label, fields, opened) => {
    const onOpenUrl = vi.fn();
    const made = board({ onOpenUrl });
    seed(made.doc, { id: 't', type: 'text', x: 0, y: 0, width: 240, ...fields });
    new PointerDriver(made.controller, inputOf(made.controller)!).click('t', { x: 20, y: 10 }, { ctrlKey: true });
    if (opened === null) expect(onOpenUrl).not.toHaveBeenCalled();
    else expect(onOpenUrl).toHaveBeenCalledWith(opened);
  });
});

describe('opening addresses', () => {
  it.each([
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['smb://serveur/partage', null],
    ['https://', null],
    ['mailto:equipe', 'mailto:equipe'],
    ['  https://exemple.fr/a b ', 'https://exemple.fr/a%20b']
  ])('%s through the host gives %s', (url, handed) => {
    const onOpenUrl = vi.fn();
    const onNotify = vi.fn();
    const made = board({ onOpenUrl, onNotify });
    made.controller.openUrl(url);
    if (handed === null) {
      expect(onOpenUrl).not.toHaveBeenCalled();
      expect(onNotify).toHaveBeenCalledWith('Lien non pris en charge', 'error');
    } else expect(onOpenUrl).toHaveBeenCalledWith(handed);
  });

  it('without a host opener the shell opens it; a refused address never reaches the shell, a failure is told', async () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    const shell = vi.fn(async (url: string) => {
      if (url.includes('panne')) throw new Error('pas de navigateur');
      if (url.includes('refus')) throw new CommandError('plugin:opener|open_url', { url }, 'adresse non ouverte par le système');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const links = new BoardLinks(made.controller, shell);
    await links.openLink('data:text/html,<script>1</script>');
    await links.openLink('https://exemple.fr/');
    await links.openLink('https://panne.exemple.fr/');
    await links.openLink('https://refus.exemple.fr/');
    expect(shell.mock.calls.map((call) => call[0])).toEqual(['https://exemple.fr/', 'https://panne.exemple.fr/', 'https://refus.exemple.fr/']);
    expect(onNotify.mock.calls).toEqual([
      ['Lien non pris en charge', 'error'],
      ['Le lien n’a pas pu être ouvert', 'error'],
      ['Le lien n’a pas pu être ouvert : adresse non ouverte par le système', 'error']
    ]);
    expect(warn.mock.calls[0][0]).toBe('[whiteboard] lien non ouvert :');
  });

  it('the click and double click of one gesture open an object once; later it opens again', () => {
    const onOpenObject = vi.fn();
    const made = board({ onOpenObject });
    seed(made.doc, { id: 'card', type: 'card', objectId: 'obj-1', x: 0, y: 0, width: 240, height: 72 });
    let now = 1000;
    const links = new BoardLinks(made.controller, async () => {}, () => now);
    expect(links.openObjectLink('card')).toBe(true);
    now += 200;
    expect(links.openObjectLink('card')).toBe(true);
    expect(onOpenObject).toHaveBeenCalledTimes(1);
    now += REPEATED_OPEN_MS;
    links.openObjectLink('card');
    expect(onOpenObject).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a text that is one address', { type: 'text', text: 'https://exemple.fr/doc' }, 'https://exemple.fr/doc'],
    ['a text of two words', { type: 'text', text: 'voir https://exemple.fr' }, null],
    ['a note with a script link', { type: 'note', linkUrl: 'javascript:alert(1)' }, null],
    ['a frame with a link', { type: 'frame', linkUrl: 'https://exemple.fr/' }, null]
  ])('%s links to %s', (_name, fields, url) => {
    const made = board();
    seed(made.doc, { id: 'e', x: 0, y: 0, width: 200, height: 40, ...fields } as Seed);
    expect(made.controller.links.linkOf('e')).toBe(url);
  });

  it('an object link needs the host\'s opener', () => {
    const made = board();
    seed(made.doc, note('n', 0, 0, { linkObjectId: 'obj' }));
    expect(made.controller.openObjectLink('n')).toBe(false);
  });
});

describe('the badges a note shows', () => {
  it.each([
    ['a board that opens no object, without user', {}, { object: false, url: true, vote: false }],
    ['a board that opens objects', { onOpenObject: () => {} }, { object: true, url: true, vote: false }],
    ['a board with a user, who may vote', { userKey: 'u1' }, { object: false, url: true, vote: true }],
    ['a read-only board with a user', { userKey: 'u1', readonly: true }, { object: false, url: true, vote: false }]
  ])('on %s', (_label, options, shown) => {
    const made = board(options);
    seed(made.doc, note('o', 0, 0, { linkObjectId: 'obj-1' }), note('u', 200, 0, { linkUrl: 'https://exemple.fr/' }));
    const has = (id: string, name: string) => made.controller.nodes.get(id)!.findOne(`.${name}`) !== undefined;
    expect({ object: has('o', NODE_NAMES.linkBadge), url: has('u', NODE_NAMES.linkBadge), vote: has('o', NODE_NAMES.voteIcon) }).toEqual(shown);
  });
});

describe("a click on a note's link badge", () => {
  it.each([
    ['the main button opens the object', 0, 1],
    ['another button opens nothing', 2, 0]
  ])('%s', (_label, button, opened) => {
    const onOpenObject = vi.fn();
    const made = board({ onOpenObject });
    seed(made.doc, note('o', 0, 0, { linkObjectId: 'obj-1' }));
    const badge = made.controller.nodes.get('o')!.findOne(`.${NODE_NAMES.linkBadge}`)!;
    const input = inputOf(made.controller)!;
    const at = { x: 90, y: 10 };
    made.controller.stage.setPointersPositions({ clientX: at.x, clientY: at.y } as unknown as Event);
    input.onPointerDown({ evt: pointerEvent('pointerdown', at, { button, buttons: button === 0 ? 1 : 2 }), target: badge } as never);
    input.onPointerUp({ evt: pointerEvent('pointerup', at, { button }), target: badge } as never);
    input.onClick({ evt: pointerEvent('click', at, { button }), target: badge } as never);
    expect(onOpenObject).toHaveBeenCalledTimes(opened);
  });
});

describe('the votes of two members on one note', () => {
  // Each member's view counts both votes and marks its own in bold, whoever voted first.
  it('count on both views, each marking its own vote', () => {
    const mine = board({ userKey: 'u1' });
    seed(mine.doc, note('n', 0, 0, { width: 200, height: 150 }));
    const other = board({ userKey: 'u2', doc: peerInRoom(mine.doc) });
    const badge = (made: TestBoard) => {
      const count = made.controller.nodes.get('n')!.findOne<Konva.Group>(`.${NODE_NAMES.voteIcon}`)?.findOne<Konva.Text>('Text');
      return count ? `${count.text()} ${count.fontStyle()}` : null;
    };
    const read = () => [badge(mine), badge(other)];
    expect(other.controller.toggleVote('n')).toBe(true);
    expect(read()).toEqual(['1 600', '1 700']);
    expect(mine.controller.toggleVote('n')).toBe(true);
    expect(read()).toEqual(['2 700', '2 700']);
    other.controller.toggleVote('n');
    expect(read()).toEqual(['1 700', '1 600']);
  });
});

describe('the context menu information', () => {
  it('right-clicking an unselected note selects it on an editable board; a viewer keeps the selection but gets the frame under the menu', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0), note('b', 300, 0, { linkUrl: 'https://exemple.fr/' }), { id: 'f', type: 'frame', name: 'Plan', x: 0, y: 500, width: 300, height: 200 });
    made.controller.setSelection(['a']);
    const info = menuOn(made, 'b');
    expect(made.controller.getSelection()).toEqual(['b']);
    expect(info).toMatchObject({ hasSelection: true, count: 1, linkUrl: 'https://exemple.fr/', canFrameSelection: true, canArrange: false });

    const viewer = board({ doc: made.doc, readonly: true });
    viewer.controller.setSelection(['a']);
    const seen = menuOn(viewer, 'f');
    expect(viewer.controller.getSelection()).toEqual(['a']);
    expect(seen).toMatchObject({ frameId: 'f', canFrameSelection: false, canArrange: false });
    expect(menuOn(viewer, 'b').linkUrl).toBe('https://exemple.fr/');
  });

  it.each([
    ['a single note, editable, with a key', { userKey: 'u1' }, ['n'], { voted: true }],
    ['two notes', { userKey: 'u1' }, ['n', 'm'], undefined],
    ['no user key', {}, ['n'], undefined],
    ['a read-only board', { userKey: 'u1', readonly: true }, ['n'], undefined]
  ])('the vote field for %s', (_name, options, selected, vote) => {
    const made = board(options);
    seed(made.doc, note('n', 0, 0, { 'react:u1': 1 }), note('m', 300, 0));
    made.controller.setSelection(selected);
    expect(made.controller.contextInfo().vote).toEqual(vote);
  });

  it('locks, groups, frames, images and a mind-map node', () => {
    const made = board({ images: null });
    seed(
      made.doc,
      note('a', 0, 0, { locked: true }),
      note('b', 200, 0, { groupId: 'g' }),
      { id: 'f', type: 'frame', name: 'F', x: 0, y: 400, width: 300, height: 200 },
      { id: 'i1', type: 'image', asset: 'x', quality: 'eco', x: 0, y: 900, width: 10, height: 10 },
      { id: 'i2', type: 'image', asset: 'y', x: 100, y: 900, width: 10, height: 10 },
      { id: 'root', type: 'shape', shape: 'rect', mindmapRoot: 'root', x: 0, y: 1200, width: 100, height: 40 },
      { id: 'kid', type: 'shape', shape: 'rect', mindmapRoot: 'root', mindmapParent: 'root', x: 200, y: 1200, width: 100, height: 40 }
    );
    const info = (ids: string[]) => {
      made.controller.setSelection(ids);
      return made.controller.contextInfo();
    };
    expect(info(['a', 'b'])).toMatchObject({ count: 2, anyLocked: true, allLocked: false, canGroup: true, canUngroup: true, imageQuality: null });
    expect(info(['a'])).toMatchObject({ allLocked: true, canGroup: false });
    expect(info([])).toMatchObject({ hasSelection: false, allLocked: false, canFrameSelection: false, linkUrl: null });
    expect(info(['f']).frameId).toBe('f');
    expect(info(['i1', 'i2'])).toMatchObject({ imageQuality: 'mixed', canCropImage: false });
    expect(info(['i1']).canCropImage).toBe(false);
    expect(info(['root']).mindmap).toEqual({ nodeId: 'root', isRoot: true, hasChildren: true, collapsed: false });
    expect(info(['kid']).mindmap).toEqual({ nodeId: 'kid', isRoot: false, hasChildren: false, collapsed: false });
    expect(commonQuality([undefined, 'normal'])).toBe('normal');
  });
});

describe('Enter', () => {
  it.each([
    ['a note', note('e', 0, 0), 'openTextEditor'],
    ['a table', { id: 'e', type: 'table', x: 0, y: 0, tableJson: { columnWidths: [100], rows: [[{ text: '' }]] } }, 'openTableEditor'],
    ['a connector', { id: 'e', type: 'connector', x1: 0, y1: 0, x2: 10, y2: 10 }, 'openLabelEditor'],
    ['an image', { id: 'e', type: 'image', asset: 'a', x: 0, y: 0, width: 10, height: 10 }, 'startImageCrop']
  ] as const)('on %s opens its editor', (_name, element, operation) => {
    const made = board();
    seed(made.doc, element as Seed);
    const spy = vi.spyOn(inputOf(made.controller)!.ops, operation).mockImplementation(() => undefined as never);
    made.controller.setSelection(['e']);
    expect(made.controller.editSelection()).toBe(true);
    expect(spy).toHaveBeenCalledWith('e', ...(operation === 'openTextEditor' || operation === 'openTableEditor' ? [null] : []));
  });

  it('does nothing with two elements, or on a viewer\'s note', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0), note('b', 200, 0));
    made.controller.setSelection(['a', 'b']);
    expect(made.controller.editSelection()).toBe(false);
    const viewer = board({ doc: made.doc, readonly: true });
    viewer.controller.setSelection(['a']);
    expect(viewer.controller.editSelection()).toBe(false);
  });
});
