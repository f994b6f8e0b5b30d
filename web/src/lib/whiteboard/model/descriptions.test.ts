import { describe, expect, it } from 'vitest';
import type { WhiteboardElement } from './document';
import {
  describeElement,
  describeSelection,
  mindmapChildCount,
  mindmapDepth,
  noteColorName,
  noteLabel,
  quoteText,
  withQuote
} from './descriptions';

const el = (id: string, type: string, fields: Record<string, unknown> = {}): WhiteboardElement => ({
  id, type, x: 0, y: 0, width: 100, height: 50, ...fields
});

describe('quoting', () => {
  const hundred = 'abcdefghij'.repeat(10);
  it.each([
    ['  Réunion \n\t lundi ', '“Réunion lundi”'],
    [' \n ', ''],
    [hundred, `“${hundred.slice(0, 59)}…”`],
    ['x'.repeat(60), `“${'x'.repeat(60)}”`],
    ['x'.repeat(58) + ' yz', `“${'x'.repeat(58)}…”`],
    ['😀'.repeat(61), `“${'😀'.repeat(59)}…”`]
  ])('%j', (text, quoted) => {
    expect(quoteText(text)).toBe(quoted);
  });

  it('leaves the label alone without text', () => {
    expect(withQuote('Texte', '  ')).toBe('Texte');
    expect(withQuote('Texte', 'A')).toBe('Texte : “A”');
  });
});

describe('note colours', () => {
  it.each([
    ['#FFF3B0', 'jaune', 'Note jaune'],
    ['#FFF', 'blanc', 'Note blanche'],
    ['#caffbf', 'vert', 'Note verte'],
    ['#a0c4ff', 'bleu', 'Note bleue'],
    ['#bdb2ff', 'violet', 'Note violette'],
    ['#e2e8f0', 'gris', 'Note grise'],
    ['#fecaca', 'rouge clair', 'Note rouge clair'],
    ['#123456', 'couleur personnalisée', 'Note de couleur personnalisée'],
    ['transparent', null, 'Note'],
    ['', null, 'Note'],
    [undefined, null, 'Note']
  ])('%j is %j', (colour, name, label) => {
    expect(noteColorName(colour)).toBe(name);
    expect(noteLabel(noteColorName(colour))).toBe(label);
  });
});

describe('one element', () => {
  const board = [
    el('a', 'note', { text: 'A' }),
    el('blank', 'image'),
    el('root', 'shape', { shape: 'rect', text: 'Idées', mindmapRoot: 'root', mindmapCollapsed: true }),
    el('k1', 'shape', { text: 'Un', mindmapRoot: 'root', mindmapParent: 'root' }),
    el('k2', 'shape', { text: 'Deux', mindmapRoot: 'root', mindmapParent: 'root' }),
    el('k3', 'shape', { text: '', mindmapRoot: 'root', mindmapParent: 'root' }),
    el('g1', 'shape', { text: 'Petit', mindmapRoot: 'root', mindmapParent: 'k1' })
  ];
  const titles = (id: string) => (id === 'o1' ? 'Feuille de route' : null);

  it.each([
    ['a yellow note', el('n', 'note', { color: '#fff3b0', text: 'Réunion lundi' }), 'Note jaune : “Réunion lundi”'],
    ['a note of #FFF', el('n', 'note', { color: '#FFF' }), 'Note blanche'],
    ['a note of #123456', el('n', 'note', { color: '#123456', text: '' }), 'Note de couleur personnalisée'],
    ['a shape', el('s', 'shape', { shape: 'arrowBoth', text: 'Aller-retour' }), 'Forme double flèche : “Aller-retour”'],
    ['a star', el('s', 'shape', { shape: 'star' }), 'Forme étoile'],
    ['a shape of an unknown kind', el('s', 'shape', { shape: 'blob' }), 'Forme'],
    ['a text', el('t', 'text', { text: 'Titre' }), 'Texte : “Titre”'],
    ['an image', el('i', 'image'), 'Image'],
    ['a video', el('v', 'video'), 'Vidéo'],
    ['a stroke', el('d', 'draw'), 'Tracé'],
    ['a table', el('tb', 'table', { table: { columnWidths: [160], rows: [] } }), 'Tableau'],
    ['a card with a title', el('c', 'card', { objectId: 'o1', title: 'Ancien' }), 'Carte : “Feuille de route”'],
    ['a card without a known title', el('c', 'card', { objectId: 'o2', title: 'Ancien' }), 'Carte'],
    ['a named frame', el('f', 'frame', { name: 'Plan  T1' }), 'Frame “Plan T1”'],
    ['an unnamed frame', el('f', 'frame', { name: ' ' }), 'Frame'],
    ['a connector from a note to an element without text', el('c', 'connector', { from: 'a', to: 'blank' }), 'Flèche de “A”'],
    ['a connector to a note', el('c', 'connector', { from: null, to: 'a', label: 'oui' }), 'Flèche vers “A” : “oui”'],
    ['a connector between two notes', el('c', 'connector', { from: 'a', to: 'a' }), 'Flèche de “A” vers “A”'],
    ['a connector to a missing element', el('c', 'connector', { from: 'gone', to: null }), 'Flèche'],
    ['a mind-map link', el('l', 'connector', { from: 'root', to: 'k1', mindmap: true }), 'Lien de carte mentale de “Idées” vers “Un”'],
    ['the collapsed root', board[2], 'Racine de carte mentale : “Idées”, 3 enfants, replié'],
    ['a node with one child', board[3], 'Nœud de carte mentale, niveau 1 : “Un”, 1 enfant'],
    ['a node without text', board[5], 'Nœud de carte mentale, niveau 1'],
    ['a grandchild', board[6], 'Nœud de carte mentale, niveau 2 : “Petit”'],
    ['an unknown kind', el('x', 'hologram'), 'Élément']
  ])('%s', (_, element, sentence) => {
    expect(describeElement(element, board, { cardTitle: titles })).toBe(sentence);
  });

  it('counts depth through existing parents and stops on a loop', () => {
    const loop = [
      el('p', 'shape', { mindmapRoot: 'p', mindmapParent: 'q' }),
      el('q', 'shape', { mindmapRoot: 'p', mindmapParent: 'p' }),
      el('orphan', 'shape', { mindmapRoot: 'p', mindmapParent: 'missing' }),
      el('self', 'shape', { mindmapRoot: 'self', mindmapParent: 'self' })
    ];
    const byId = new Map(loop.map((e) => [e.id, e]));
    expect(loop.map((e) => mindmapDepth(e, byId))).toEqual([1, 1, 0, 0]);
    expect(mindmapChildCount('self', loop)).toBe(0);
    expect(mindmapChildCount('p', loop)).toBe(1);
  });
});

describe('the selection', () => {
  const row = (ids: string[], y: number) => ids.map((id, i) => el(id, 'note', { x: i * 200, y, color: '#ffd6a5' }));
  const board = [
    ...row(['n1', 'n2'], 0),
    el('target', 'note', { x: 400, y: 10, color: '#fff3b0', text: 'Réunion lundi', locked: true, 'react:me': 1, 'react:other': 2 }),
    ...row(['n4', 'n5', 'n6', 'n7', 'n8'], 200)
  ];

  it('reads the full sentence of a note', () => {
    expect(describeSelection([board[2]], board, { userKey: 'me' })).toBe('Note jaune : “Réunion lundi”, 3 sur 8, verrouillé, 2 votes dont le vôtre');
  });

  it.each([
    ['nothing', [], {}, 'Aucune sélection'],
    ['several', [board[0], board[1]], {}, '2 éléments sélectionnés'],
    ['votes of others', [board[2]], { userKey: 'nobody' }, 'Note jaune : “Réunion lundi”, 3 sur 8, verrouillé, 2 votes'],
    ['one vote, mine', [{ ...board[0], 'react:me': 1 }], { userKey: 'me' }, 'Note orange, 1 sur 8, 1 vote (le vôtre)'],
    ['one vote, not mine', [{ ...board[0], 'react:x': 1 }], { userKey: 'me' }, 'Note orange, 1 sur 8, 1 vote'],
    ['a hidden element, out of the order', [board[0]], { hidden: new Set(['n1']) }, 'Note orange'],
    ['another element hidden', [board[1]], { hidden: new Set(['n1']) }, 'Note orange, 1 sur 7'],
    ['an element not on the board', [el('z', 'image')], {}, 'Image'],
    ['the caller\u2019s rectangles', [board[2]], { rectOf: (e: WhiteboardElement) => (e.id === 'target' ? { x: -100, y: -100, width: 1, height: 1 } : null) }, 'Note jaune : “Réunion lundi”, 1 sur 8, verrouillé, 2 votes']
  ])('%s', (_, selected, options, sentence) => {
    expect(describeSelection(selected, board, options)).toBe(sentence);
  });
});
