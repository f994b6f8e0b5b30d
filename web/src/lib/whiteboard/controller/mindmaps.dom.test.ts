import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import type Konva from 'konva';
import { boardElements, elementSnapshot, insertElement, updateElement } from '../model/document';
import { NODE_NAMES } from '../render/element-base';
import { inputOf } from './input';
import { PointerDriver } from './testing/pointer';
import { END_OF_BOARD, EMPTY_BOARD, START_OF_BOARD } from './reading';
import { installBoardEnvironment, type TestBoard } from './testing/board';
import { MINDMAP_ADD_NAME, MINDMAP_TOGGLE_NAME } from './mindmaps';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();
type Fields = Record<string, unknown> & { id: string; type: string };
const records = (doc: Y.Doc) => [...boardElements(doc).entries()].map(([id, map]) => ({ ...elementSnapshot(map), id }) as Fields);
const get = (doc: Y.Doc, id: string) => ({ ...elementSnapshot(boardElements(doc).get(id)!), id }) as Fields;
const nodesOf = (doc: Y.Doc) => records(doc).filter((r) => r.type === 'shape');
const linksOf = (doc: Y.Doc) => records(doc).filter((r) => r.type === 'connector' && r.mindmap === true);

function newMap(made: TestBoard): { root: string; children: string[] } {
  const root = made.controller.mindmaps.createMindmapRoot({ x: 0, y: 0 });
  const children = nodesOf(made.doc)
    .filter((n) => n.mindmapParent === root)
    .sort((a, b) => (a.mindmapOrder as number) - (b.mindmapOrder as number))
    .map((n) => n.id);
  return { root, children };
}

describe('mind maps on the board', () => {
  it('a new map: a root centred on the point and three linked leaves stacked 56 to its right, 12 apart; the root selected', () => {
    const made = board();
    const { root, children } = newMap(made);
    const r = get(made.doc, root);
    expect(r).toMatchObject({ text: 'Une question ou un sujet', fontSize: 24, mindmapRoot: root, shape: 'rect', fill: 'transparent', strokeStyle: 'none' });
    expect((r.x as number) + (r.width as number) / 2).toBeCloseTo(0);
    const kids = children.map((id) => get(made.doc, id));
    expect(kids.map((k) => k.text)).toEqual(['Un concept', 'Une idée', 'Une pensée']);
    for (const k of kids) expect(k.x).toBeCloseTo((r.x as number) + (r.width as number) + 56);
    expect((kids[1].y as number) - ((kids[0].y as number) + (kids[0].height as number))).toBeCloseTo(12);
    expect(linksOf(made.doc)).toHaveLength(3);
    expect(linksOf(made.doc)[0]).toMatchObject({ route: 'curve', fromAnchor: 'right', toAnchor: 'left', endCap: 'none' });
    expect(made.controller.getSelection()).toEqual([root]);
    made.controller.undo();
    expect(records(made.doc)).toHaveLength(0);
  });

  it("a sibling's link takes the style of the link to the node it was added beside", () => {
    const made = board();
    const { children } = newMap(made);
    const link = linksOf(made.doc).find((l) => l.to === children[1])!;
    updateElement(made.doc, link.id as string, { stroke: '#ff0000', strokeWidth: 5, strokeStyle: 'dashed' }, 'seed');
    made.controller.setSelection([children[1]]);
    made.controller.addMindmapSibling();
    const added = made.controller.getSelection()[0];
    expect(linksOf(made.doc).find((l) => l.to === added)).toMatchObject({ stroke: '#ff0000', strokeWidth: 5, strokeStyle: 'dashed' });
  });

  it("a sibling's link beside a link that lacks some of its style takes what that link is drawn with", () => {
    const made = board();
    const { children } = newMap(made);
    const link = linksOf(made.doc).find((l) => l.to === children[1])!;
    const map = boardElements(made.doc).get(link.id as string)!;
    made.doc.transact(() => {
      for (const key of ['route', 'endCap']) map.delete(key);
    }, 'seed');
    made.controller.setSelection([children[1]]);
    made.controller.addMindmapSibling();
    const added = made.controller.getSelection()[0];
    expect(linksOf(made.doc).find((l) => l.to === added)).toMatchObject({ route: 'elbow', endCap: 'arrow' });
  });

  it('Tab adds a child, Ctrl+Enter a sibling halfway in order; both join the layout in one undo step each', () => {
    const made = board();
    const { children } = newMap(made);
    made.controller.setSelection([children[0]]);
    expect(made.controller.addMindmapSibling()).toBe(true);
    const sibling = made.controller.getSelection()[0];
    expect(get(made.doc, sibling)).toMatchObject({ mindmapOrder: 0.5, mindmapSide: 'right', fontSize: 18 });
    made.controller.setSelection([children[2]]);
    expect(made.controller.addMindmapChild()).toBe(true);
    const child = made.controller.getSelection()[0];
    expect(get(made.doc, child)).toMatchObject({ mindmapParent: children[2], mindmapOrder: 0 });
    // An empty node is sized as if it read the placeholder.
    expect(get(made.doc, child).width).toBe(get(made.doc, sibling).width);
    expect(linksOf(made.doc)).toHaveLength(5);
    made.controller.undo();
    expect(records(made.doc).some((r) => r.id === child)).toBe(false);
  });

  it("a selected node's fold toggle, a round pill that takes the press, reads a large − while open, and in small type the count of what it hides once folded", () => {
    const made = board();
    const { children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    made.controller.addMindmapSibling();
    made.controller.setSelection([children[0]]);
    const label = () =>
      made.controller.overlayLayer
        .find(`.${MINDMAP_TOGGLE_NAME}`)
        .filter((toggle) => toggle.getAttr('wbNode') === children[0])
        .map((toggle) => {
          const text = (toggle as Konva.Group).findOne<Konva.Text>('Text')!;
          // The pill behind the label, which takes the press: round, filled, as large as the label's box.
          const pill = (toggle as Konva.Group).getChildren()[1] as Konva.Rect;
          const box = (node: Konva.Shape) => [node.x(), node.y(), node.width(), node.height()];
          const round = pill.cornerRadius() === pill.height() / 2 && pill.height() > 0;
          return [text.text(), text.fontSize(), round && pill.hasFill() && pill.isListening() && box(pill).join() === box(text).join()];
        });
    expect(label()).toEqual([['−', 14, true]]);
    made.controller.toggleMindmapCollapse(children[0]);
    expect(label()).toEqual([['2', 10, true]]);
  });

  it('folding hides the descendants and their links; adding a child unfolds; a folded node left childless loses the flag', () => {
    const made = board();
    const { root, children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    const grandchild = made.controller.getSelection()[0];
    // A leaf has nothing to fold.
    expect(made.controller.toggleMindmapCollapse(children[1])).toBe(false);
    expect(get(made.doc, children[1])).not.toHaveProperty('mindmapCollapsed');
    expect(made.controller.toggleMindmapCollapse(children[0])).toBe(true);
    const hidden = made.controller.mindmapHiddenIds();
    expect(hidden.has(grandchild)).toBe(true);
    expect(made.controller.nodes.get(grandchild)!.visible()).toBe(false);
    expect([...hidden].filter((id) => get(made.doc, id).type === 'connector')).toHaveLength(1);
    // An arrow a peer draws to a folded-away node hides with it.
    insertElement(made.doc, { id: 'arrow', type: 'connector', from: grandchild, to: null, x: 0, y: 0, x2: 900, y2: 900 }, 'peer');
    expect(made.controller.mindmapHiddenIds().has('arrow')).toBe(true);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    expect(get(made.doc, children[0])).not.toHaveProperty('mindmapCollapsed');
    made.controller.toggleMindmapCollapse(root);
    // A peer deletes every child of the folded root; the next layout request repairs the tree.
    made.doc.transact(() => {
      for (const n of nodesOf(made.doc)) if (n.id !== root) boardElements(made.doc).delete(n.id);
    }, 'peer');
    made.controller.mindmaps.relayoutMindmapsOf([root]);
    expect(get(made.doc, root)).not.toHaveProperty('mindmapCollapsed');
  });

  it('a folded-away node stays hidden while the view goes far from it and comes back, and built again hidden, taking no pointer, when a peer restyles it', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const { children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    const grandchild = made.controller.getSelection()[0];
    made.controller.toggleMindmapCollapse(children[0]);
    made.controller.setSelection([]);
    frames.flushAll();
    const view = made.controller.getViewport();
    // Far enough that the culling hides every node of the map, then back over it.
    made.controller.applyViewport({ ...view, x: view.x - 50_000 });
    frames.flushAll();
    made.controller.applyViewport(view);
    frames.flushAll();
    expect(made.controller.nodes.get(grandchild)!.visible()).toBe(false);
    expect(made.controller.nodes.get(children[1])!.visible()).toBe(true);
    const before = made.controller.nodes.get(grandchild);
    updateElement(made.doc, grandchild, { fill: '#ff0000' }, 'peer');
    const node = made.controller.nodes.get(grandchild)!;
    expect(node).not.toBe(before);
    expect([node.visible(), node.listening(), node.getParent() === made.controller.elementsLayer]).toEqual([false, false, true]);
  });

  it('dragging a first-level node across the root flips its branch; a deeper node turns manual', () => {
    const made = board();
    const { root, children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    const deep = made.controller.getSelection()[0];
    updateElement(made.doc, children[0], { x: -600 }, 'seed');
    made.controller.mindmaps.settleMovedMindmapNodes([children[0]]);
    expect(get(made.doc, children[0])).toMatchObject({ mindmapSide: 'left' });
    expect(get(made.doc, deep)).toMatchObject({ mindmapSide: 'left' });
    // The flipped branch's links leave their parents on the left.
    const flipped = linksOf(made.doc).filter((link) => link.to === children[0] || link.to === deep);
    expect(flipped.map((link) => [link.fromAnchor, link.toAnchor])).toEqual([
      ['left', 'right'],
      ['left', 'right']
    ]);
    const r = get(made.doc, root);
    expect((get(made.doc, children[0]).x as number) + (get(made.doc, children[0]).width as number)).toBeCloseTo((r.x as number) - 56);
    updateElement(made.doc, deep, { y: 900 }, 'seed');
    made.controller.mindmaps.settleMovedMindmapNodes([deep]);
    expect(get(made.doc, deep)).toMatchObject({ mindmapManual: true, y: 900 });
  });

  it('a first-level node dropped across the root by a drag stands where the flip lays it out, its canvas node as its record', () => {
    const made = board();
    const { root, children } = newMap(made);
    const node = made.controller.nodes.get(children[0])!;
    const dispatch = inputOf(made.controller)!;
    const evt = { buttons: 1, shiftKey: false, ctrlKey: true, metaKey: false, altKey: false };
    dispatch.keys.ctrl = true;
    dispatch.onNodeDragStart({ target: node, evt } as never);
    node.position({ x: -600, y: node.y() });
    dispatch.onNodeDragMove({ target: node, evt } as never);
    dispatch.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    const placed = get(made.doc, children[0]);
    expect(placed).toMatchObject({ mindmapSide: 'left' });
    expect((placed.x as number) + (placed.width as number)).toBeCloseTo((get(made.doc, root).x as number) - 56);
    expect([node.x(), node.y()]).toEqual([placed.x, placed.y]);
  });

  it('reorganizing a map lays out again the nodes turned manual in it, not in another map, in one undo step', () => {
    const made = board();
    const { children } = newMap(made);
    const laidOut = get(made.doc, children[1]).x;
    const other = made.controller.mindmaps.createMindmapRoot({ x: 0, y: 3000 });
    const otherChild = nodesOf(made.doc).find((n) => n.mindmapParent === other)!.id;
    for (const id of [children[1], otherChild]) updateElement(made.doc, id, { x: 900, mindmapManual: true }, 'seed');
    expect(made.controller.reorganizeMindmap(children[0])).toBe(true);
    expect(get(made.doc, children[1])).not.toHaveProperty('mindmapManual');
    expect(get(made.doc, children[1]).x).toBeCloseTo(laidOut as number);
    expect(get(made.doc, otherChild)).toMatchObject({ mindmapManual: true, x: 900 });
    made.controller.undo();
    expect(get(made.doc, children[1])).toMatchObject({ mindmapManual: true, x: 900 });
  });

  it('a moved root keeps its new place and its map follows', () => {
    const made = board();
    const { root, children } = newMap(made);
    const before = get(made.doc, children[1]).x as number;
    updateElement(made.doc, root, { x: (get(made.doc, root).x as number) + 100 }, 'seed');
    made.controller.mindmaps.settleMovedMindmapNodes([root]);
    expect(get(made.doc, children[1]).x).toBeCloseTo(before + 100);
    expect(get(made.doc, root)).not.toHaveProperty('mindmapManual');
  });

  it.each([
    ['empty board', 'detached', 'nowhere'],
    ['one of its descendants', 'unchanged', 'descendant'],
    ['its own parent', 'unchanged', 'parent']
  ])('a link end dropped on %s leaves the child %s', (_name, outcome, where) => {
    const made = board();
    const { root, children } = newMap(made);
    made.controller.setSelection([children[1]]);
    made.controller.addMindmapChild();
    const descendant = made.controller.getSelection()[0];
    const link = linksOf(made.doc).find((l) => l.to === children[1])!;
    const centre = (id: string) => {
      const r = made.controller.rectOf(id)!;
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    };
    const point = where === 'nowhere' ? { x: 5000, y: 5000 } : where === 'descendant' ? centre(descendant) : centre(root);
    made.controller.mindmaps.commitMindmapReendpoint(link, 'from', point);
    const child = get(made.doc, children[1]);
    if (outcome === 'unchanged') {
      expect(child.mindmapParent).toBe(root);
      expect(get(made.doc, descendant).mindmapParent).toBe(children[1]);
      expect(linksOf(made.doc)).toHaveLength(4);
    } else {
      expect(child).toMatchObject({ mindmapRoot: children[1] });
      expect(child).not.toHaveProperty('mindmapParent');
      expect(get(made.doc, descendant).mindmapRoot).toBe(children[1]);
      expect(linksOf(made.doc)).toHaveLength(3);
      expect(made.controller.getSelection()).toEqual([children[1]]);
    }
  });

  it('deleting a node keeps a locked descendant and everything below it', () => {
    const made = board();
    const { children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    const locked = made.controller.getSelection()[0];
    made.controller.addMindmapChild();
    const below = made.controller.getSelection()[0];
    updateElement(made.doc, locked, { locked: true }, 'seed');
    made.controller.setSelection([children[0]]);
    made.controller.deleteSelection();
    const left = new Set(records(made.doc).map((r) => r.id));
    expect(left.has(children[0])).toBe(false);
    expect([left.has(locked), left.has(below)]).toEqual([true, true]);
    expect(linksOf(made.doc).some((l) => l.from === locked && l.to === below)).toBe(true);
  });

  it('deleting a node takes its branch; deleting a link makes its child a map of its own', () => {
    const made = board();
    const { children } = newMap(made);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    const under = made.controller.getSelection()[0];
    made.controller.setSelection([children[0]]);
    made.controller.deleteSelection();
    expect(records(made.doc).some((r) => r.id === under)).toBe(false);
    const link = linksOf(made.doc).find((l) => l.to === children[1])!;
    made.controller.setSelection([link.id]);
    made.controller.deleteSelection();
    expect(get(made.doc, children[1])).toMatchObject({ mindmapRoot: children[1] });
    expect(get(made.doc, children[1])).not.toHaveProperty('mindmapParent');
  });

  it("a selected node's add buttons: a child beside it, a sibling centred under it; the root has no sibling", () => {
    const made = board();
    const { root, children } = newMap(made);
    const buttons = () =>
      made.controller.overlayLayer.find(`.${MINDMAP_ADD_NAME}`).map((b) => ({ kind: b.getAttr('wbKind'), x: b.x(), y: b.y() }));
    made.controller.setSelection([root]);
    expect(buttons().map((b) => b.kind)).toEqual(['child']);
    made.controller.setSelection([children[1]]);
    const kid = get(made.doc, children[1]) as Fields & { x: number; y: number; width: number; height: number };
    const [child, sibling] = buttons();
    expect([child.kind, child.x > kid.x + kid.width, child.y]).toEqual(['child', true, kid.y + kid.height / 2]);
    expect([sibling.kind, sibling.x, sibling.y > kid.y + kid.height]).toEqual(['sibling', kid.x + kid.width / 2, true]);
    // A child's button draws a stroke out of the side, a sibling's an elbow down.
    const strokes = made.controller.overlayLayer.find(`.${MINDMAP_ADD_NAME}`).map((b) => (b as Konva.Group).findOne<Konva.Line>('Line')!.points().length);
    expect(strokes).toEqual([4, 6]);
    // The dot ends the stroke: beyond the child's, at the foot of the sibling's elbow.
    const dots = made.controller.overlayLayer.find(`.${MINDMAP_ADD_NAME}`).map((b) => (b as Konva.Group).getChildren()[2]).map((dot) => [dot.x(), dot.y()]);
    expect(dots).toEqual([
      [5, 0],
      [5, 2]
    ]);
  });

  it.each([
    ['light', null, '#1a66d2'],
    ['dark', 'dark', '#8ab4f8']
  ])("a selected node's add button in the %s theme is drawn in that theme's blue", (_label, theme, blue) => {
    if (theme) document.documentElement.setAttribute('data-theme', theme);
    try {
      const made = board();
      const { root } = newMap(made);
      made.controller.setSelection([root]);
      const button = made.controller.overlayLayer.findOne(`.${MINDMAP_ADD_NAME}`) as Konva.Group;
      expect((button.getChildren()[0] as Konva.Circle).stroke()).toBe(blue);
    } finally {
      document.documentElement.removeAttribute('data-theme');
    }
  });

  it('a root with branches on both sides folds each side; a node on the left adds its child on the left', () => {
    const made = board();
    const { root, children } = newMap(made);
    const sides = (id: string, name: string) => {
      const box = get(made.doc, id) as Fields & { x: number; width: number };
      const controls = made.controller.overlayLayer.find(`.${name}`).filter((g) => name === MINDMAP_TOGGLE_NAME || g.getAttr('wbKind') === 'child');
      return controls.map((g) => (g.getClientRect().x < box.x ? 'left' : 'right'));
    };
    // Every branch on the right: one toggle, on that side.
    made.controller.setSelection([root]);
    expect(sides(root, MINDMAP_TOGGLE_NAME)).toEqual(['right']);
    made.controller.setSelection([]);
    updateElement(made.doc, children[0], { x: -600 }, 'seed');
    made.controller.mindmaps.settleMovedMindmapNodes([children[0]]);
    made.controller.setSelection([root]);
    expect(sides(root, MINDMAP_TOGGLE_NAME).sort()).toEqual(['left', 'right']);
    made.controller.setSelection([children[0]]);
    expect(sides(children[0], MINDMAP_ADD_NAME)).toEqual(['left']);
    // Its sign points left too: the dot ends the stroke on that side.
    const child = made.controller.overlayLayer.find(`.${MINDMAP_ADD_NAME}`).find((g) => g.getAttr('wbKind') === 'child') as Konva.Group;
    expect([child.getChildren()[2].x(), child.getChildren()[2].y()]).toEqual([-5, 0]);
  });

  it.each([
    ['right', 'left', 0],
    ['left', 'right', -600]
  ])('a first child on the %s aligns its text to the %s', (_side, align, x) => {
    const made = board();
    const { children } = newMap(made);
    updateElement(made.doc, children[0], { x }, 'seed');
    made.controller.mindmaps.settleMovedMindmapNodes([children[0]]);
    made.controller.setSelection([children[0]]);
    made.controller.addMindmapChild();
    expect(get(made.doc, made.controller.getSelection()[0]).textAlign).toBe(align);
  });

  it("the selected root's controls follow the map this view drags, at each step and after the drop", () => {
    const made = board();
    const { root } = newMap(made);
    made.controller.setSelection([root]);
    const place = () => {
      const box = made.controller.overlayLayer.findOne('.wb-mindmap-overlay')!.getClientRect();
      return [Math.round(box.x), Math.round(box.y)];
    };
    const node = made.controller.nodes.get(root)!;
    const [x, y] = place();
    const [nx, ny] = [node.x(), node.y()];
    // Where the drag step put the root, snapped: the controls keep their place beside it.
    const expected = () => [Math.round(x + node.x() - nx), Math.round(y + node.y() - ny)];
    const input = inputOf(made.controller)!;
    input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, altKey: false } } as never);
    node.position({ x: nx + 200, y: ny + 100 });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    expect(node.x() - nx).toBeGreaterThan(150);
    expect(place()).toEqual(expected());
    input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    expect(place()).toEqual(expected());
  });
});

describe('votes and reading', () => {
  it('the vote icon under the pointer stays after a vote and its undoing, and goes when the pointer leaves', () => {
    const made = board({ userKey: 'u1' });
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    const icon = () => made.controller.nodes.get('n')!.findOne(`.${NODE_NAMES.voteIcon}`);
    const pointer = new PointerDriver(made.controller, inputOf(made.controller)!);
    pointer.move('n', { x: 50, y: 40 }, { buttons: 0 });
    expect(icon()!.visible()).toBe(true);
    made.controller.toggleVote('n');
    expect(icon()!.visible()).toBe(true);
    made.controller.toggleVote('n');
    expect(get(made.doc, 'n')).not.toHaveProperty('react:u1');
    expect(icon()!.visible()).toBe(true);
    pointer.move(null, { x: 500, y: 500 }, { buttons: 0 });
    expect(icon()!.visible()).toBe(false);
  });

  it("a peer's change builds the notes again with the vote icon shown only on the one under the pointer", () => {
    const made = board({ userKey: 'u1' });
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'm', type: 'note', x: 300, y: 0, width: 100, height: 80 }, 'seed');
    new PointerDriver(made.controller, inputOf(made.controller)!).move('n', { x: 50, y: 40 }, { buttons: 0 });
    const before = made.controller.nodes.get('m');
    for (const id of ['n', 'm']) updateElement(made.doc, id, { color: '#ffd6e0' }, 'peer');
    expect(made.controller.nodes.get('m')).not.toBe(before);
    expect(['n', 'm'].map((id) => made.controller.nodes.get(id)!.findOne(`.${NODE_NAMES.voteIcon}`)!.visible())).toEqual([true, false]);
  });

  it('two votes toggle back to none and announce the count; shapes and a board without user refuse', () => {
    vi.useFakeTimers();
    try {
      const onAnnounce = vi.fn();
      const made = board({ userKey: 'u1', onAnnounce });
      insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
      insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 300, y: 0, width: 100, height: 80 }, 'seed');
      expect(made.controller.toggleVote('n')).toBe(true);
      expect(get(made.doc, 'n')['react:u1']).toEqual(expect.any(Number));
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith('Vote ajouté, 1 vote');
      expect(made.controller.toggleVote('n')).toBe(true);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith('Vote retiré, 0 vote');
      expect(get(made.doc, 'n')).not.toHaveProperty('react:u1');
      expect(made.controller.toggleVote('s')).toBe(false);
      const anonymous = board();
      insertElement(anonymous.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
      expect(anonymous.controller.toggleVote('n')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('three quick selections give one announcement of the last', () => {
    vi.useFakeTimers();
    try {
      const onAnnounce = vi.fn();
      const made = board({ onAnnounce });
      for (const [id, x] of [['a', 0], ['b', 200], ['c', 400]] as const) insertElement(made.doc, { id, type: 'note', x, y: 0, width: 100, height: 80 }, 'seed');
      made.controller.setSelection(['a']);
      made.controller.setSelection(['a', 'b']);
      made.controller.setSelection(['a', 'b', 'c']);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenCalledTimes(1);
      expect(onAnnounce).toHaveBeenCalledWith('3 éléments sélectionnés');
    } finally {
      vi.useRealTimers();
    }
  });

  it('walks the reading order: the end and start texts, the empty board, folded nodes skipped; read-only describes without selecting', () => {
    vi.useFakeTimers();
    try {
      const onAnnounce = vi.fn();
      const empty = board({ onAnnounce });
      expect(empty.controller.moveReadingCursor(1)).toBe(false);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith(EMPTY_BOARD);

      const made = board({ onAnnounce });
      insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
      insertElement(made.doc, { id: 'b', type: 'note', x: 200, y: 20, width: 100, height: 80 }, 'seed');
      insertElement(made.doc, { id: 'h', type: 'shape', shape: 'rect', mindmapRoot: 'x', x: 400, y: 0, width: 100, height: 80 }, 'seed');
      (made.controller.mindmapHidden as Set<string>).add('h');
      expect(made.controller.moveReadingCursor(-1)).toBe(true);
      expect(made.controller.getSelection()).toEqual(['b']);
      expect(made.controller.moveReadingCursor(1)).toBe(false);
      expect(made.controller.getSelection()).toEqual([]);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith(END_OF_BOARD);
      made.controller.moveReadingCursor(1);
      made.controller.moveReadingCursor(-1);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith(START_OF_BOARD);

      const viewer = board({ onAnnounce, readonly: true, doc: made.doc });
      expect(viewer.controller.moveReadingCursor(1)).toBe(true);
      expect(viewer.controller.getSelection()).toEqual([]);
      vi.advanceTimersByTime(200);
      expect(onAnnounce).toHaveBeenLastCalledWith('Note, 1 sur 3');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the reading cursor', () => {
  it('after a selection of several, starts again from the first element', () => {
    const made = board();
    for (const [id, x] of [['a', 0], ['b', 200], ['c', 400]] as const) insertElement(made.doc, { id, type: 'note', x, y: 0, width: 100, height: 80 }, 'seed');
    made.controller.setSelection(['c']);
    made.controller.setSelection(['a', 'b']);
    expect(made.controller.moveReadingCursor(1)).toBe(true);
    expect(made.controller.getSelection()).toEqual(['a']);
  });
});

describe('a mind-map node change and its re-layout', () => {
  const placements = (doc: Y.Doc) => Object.fromEntries(records(doc).map((r) => [r.id, [r.x, r.y, r.width, r.height]]));

  it.each([
    [
      'a resize',
      (made: TestBoard, children: string[]) => {
        const node = made.controller.nodes.get(children[0])!;
        made.controller.transformer.nodes([node]);
        node.scaleY(3);
        inputOf(made.controller)!.commitResize();
      }
    ],
    [
      'a flip',
      (made: TestBoard, children: string[]) => {
        made.controller.setSelection([children[0], children[2]]);
        made.controller.flipSelection('vertical');
      }
    ]
  ])('%s is undone, map and all, by one undo', (_label, change) => {
    const made = board();
    const { children } = newMap(made);
    const before = placements(made.doc);
    change(made, children);
    made.controller.undo();
    expect(placements(made.doc)).toEqual(before);
    // The next undo is the map's creation.
    made.controller.undo();
    expect(records(made.doc)).toEqual([]);
  });
});
