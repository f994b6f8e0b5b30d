// What a screen reader hears of the board: the canvas shows nothing to it, so
// the selection is announced as a short French sentence, the element by its
// kind with its text quoted and cut, then its place in the reading order, its
// lock and its votes.

import type { Box } from '../render/appearance';
import { isShapeKind, shapeLabel } from '../geometry/shapes';
import { elementPlainText, hasVoted, voteCount, type WhiteboardElement } from './document';
import { readingOrderExcept } from './reading-order';

export type DescribeOptions = { cardTitle?: (objectId: string) => string | null | undefined };
export type SelectionOptions = DescribeOptions & {
  /** Elements of collapsed mind-map branches: out of the reading order. */
  hidden?: ReadonlySet<string>;
  rectOf?: (element: WhiteboardElement) => Box | null | undefined;
  userKey?: string | null;
};

const MAX_QUOTED = 60;
const CUSTOM_COLOUR = 'couleur personnalisée';

/** White space collapsed, at most 60 code points (59 and "…" beyond), between typographic quotes. */
export function quoteText(text: string): string {
  const collapsed = (typeof text === 'string' ? text : '').replace(/\s+/g, ' ').trim();
  if (collapsed === '') return '';
  const codePoints = [...collapsed];
  const shown = codePoints.length > MAX_QUOTED ? codePoints.slice(0, MAX_QUOTED - 1).join('').trimEnd() + '…' : collapsed;
  return `“${shown}”`;
}

export function withQuote(label: string, text: string): string {
  const quoted = quoteText(text);
  return quoted === '' ? label : `${label} : ${quoted}`;
}

const noteColourNames: Readonly<Record<string, string>> = {
  '#fff3b0': 'jaune',
  '#ffd6a5': 'orange',
  '#fdb4b4': 'rouge',
  '#caffbf': 'vert',
  '#9bf6ff': 'cyan',
  '#a0c4ff': 'bleu',
  '#bdb2ff': 'violet',
  '#ffc6ff': 'rose',
  '#ffffff': 'blanc',
  '#e2e8f0': 'gris',
  '#fecaca': 'rouge clair',
  '#fed7aa': 'orange clair'
};
const feminine: Readonly<Record<string, string>> = { vert: 'verte', bleu: 'bleue', violet: 'violette', blanc: 'blanche', gris: 'grise' };

export function noteColorName(colour: unknown): string | null {
  if (typeof colour !== 'string') return null;
  let key = colour.trim().toLowerCase();
  if (key === '' || key === 'transparent' || key === 'none') return null;
  if (/^#[0-9a-f]{3}$/.test(key)) key = '#' + [...key.slice(1)].map((digit) => digit + digit).join('');
  return Object.hasOwn(noteColourNames, key) ? noteColourNames[key] : CUSTOM_COLOUR;
}

export function noteLabel(name: string | null): string {
  if (name === null) return 'Note';
  if (name === CUSTOM_COLOUR) return `Note de ${CUSTOM_COLOUR}`;
  return `Note ${Object.hasOwn(feminine, name) ? feminine[name] : name}`;
}

const isMindmapNode = (element: WhiteboardElement): boolean =>
  element.type === 'shape' && typeof element.mindmapRoot === 'string' && element.mindmapRoot !== '';

/** How many ancestors the node has; a missing parent or a loop ends the count. */
export function mindmapDepth(node: WhiteboardElement, byId: ReadonlyMap<string, WhiteboardElement>): number {
  const visited = new Set([node.id]);
  let depth = 0;
  let parentId = node.mindmapParent;
  while (typeof parentId === 'string' && !visited.has(parentId)) {
    const parent = byId.get(parentId);
    if (!parent) break;
    visited.add(parentId);
    depth++;
    parentId = parent.mindmapParent;
  }
  return depth;
}

export function mindmapChildCount(nodeId: string, elements: readonly WhiteboardElement[]): number {
  let count = 0;
  for (const element of elements) if (element.id !== nodeId && element.mindmapParent === nodeId) count++;
  return count;
}

const ownText = (element: WhiteboardElement): string => (typeof element.text === 'string' ? element.text : '');

function describeMindmapNode(node: WhiteboardElement, elements: readonly WhiteboardElement[]): string {
  const byId = new Map(elements.map((element) => [element.id, element]));
  const depth = mindmapDepth(node, byId);
  let sentence = withQuote(depth === 0 ? 'Racine de carte mentale' : `Nœud de carte mentale, niveau ${depth}`, ownText(node));
  const children = mindmapChildCount(node.id, elements);
  if (children > 0) sentence += `, ${children} ${children > 1 ? 'enfants' : 'enfant'}`;
  if (node.mindmapCollapsed === true) sentence += ', replié';
  return sentence;
}

function describeConnector(connector: WhiteboardElement, elements: readonly WhiteboardElement[]): string {
  const base = connector.mindmap === true ? 'Lien de carte mentale' : 'Flèche';
  const endText = (id: unknown): string => {
    if (typeof id !== 'string' || id === '') return '';
    const attached = elements.find((element) => element.id === id);
    return attached ? quoteText(elementPlainText(attached)) : '';
  };
  const from = endText(connector.from);
  const to = endText(connector.to);
  let sentence = base;
  if (from !== '') sentence += ` de ${from}`;
  if (to !== '') sentence += ` vers ${to}`;
  return withQuote(sentence, typeof connector.label === 'string' ? connector.label : '');
}

export function describeElement(element: WhiteboardElement, elements: readonly WhiteboardElement[], options: DescribeOptions = {}): string {
  switch (element.type) {
    case 'note':
      return withQuote(noteLabel(noteColorName(element.color)), elementPlainText(element));
    case 'shape':
      if (isMindmapNode(element)) return describeMindmapNode(element, elements);
      return withQuote(isShapeKind(element.shape) ? `Forme ${shapeLabel(element.shape).toLocaleLowerCase('fr')}` : 'Forme', ownText(element));
    case 'text':
      return withQuote('Texte', ownText(element));
    case 'image':
      return 'Image';
    case 'video':
      return 'Vidéo';
    case 'draw':
      return 'Tracé';
    case 'table':
      return withQuote('Tableau', elementPlainText(element));
    case 'card': {
      const objectId = element.objectId;
      const title = typeof objectId === 'string' && objectId !== '' ? options.cardTitle?.(objectId) : undefined;
      return withQuote('Carte', typeof title === 'string' ? title : '');
    }
    case 'frame': {
      const name = quoteText(elementPlainText(element));
      return name === '' ? 'Frame' : `Frame ${name}`;
    }
    case 'connector':
      return describeConnector(element, elements);
    default:
      return 'Élément';
  }
}

function votesPart(count: number, mine: boolean): string | null {
  if (count <= 0) return null;
  if (count === 1) return mine ? '1 vote (le vôtre)' : '1 vote';
  return mine ? `${count} votes dont le vôtre` : `${count} votes`;
}

export function describeSelection(selected: readonly WhiteboardElement[], elements: readonly WhiteboardElement[], options: SelectionOptions = {}): string {
  if (selected.length === 0) return 'Aucune sélection';
  if (selected.length > 1) return `${selected.length} éléments sélectionnés`;
  const element = selected[0];
  const parts = [describeElement(element, elements, options)];
  const order = readingOrderExcept(elements, options.hidden ?? new Set(), options.rectOf);
  const position = order.indexOf(element.id);
  if (position >= 0) parts.push(`${position + 1} sur ${order.length}`);
  if (element.locked === true) parts.push('verrouillé');
  const votes = votesPart(voteCount(element), hasVoted(element, options.userKey));
  if (votes) parts.push(votes);
  return parts.join(', ');
}
