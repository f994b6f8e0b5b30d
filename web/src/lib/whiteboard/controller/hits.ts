// What the pointer is over: scene parts are recognised by their names, from
// the hit shape up to the nearest ancestor of the wanted kind.

import type Konva from 'konva';
import { NODE_NAMES } from '../render/element-base';

/** Names of the selection's own handles, each started by its own handler. */
export const HANDLE_NAMES = {
  connect: 'wb-connect-handle',
  endpoint: 'wb-endpoint-handle',
  bend: 'wb-bend-handle',
  rotate: 'wb-rotate-zone',
  mindmapToggle: 'wb-mindmap-toggle',
  mindmapAdd: 'wb-mindmap-add',
  imageCrop: 'wb-image-crop'
} as const;

type Named = { hasName(name: string): boolean; getParent(): Named | null; getStage?(): unknown; nodeType?: string };

/** The node itself or its nearest ancestor bearing `name`, or null. */
export function ancestorNamed<T extends Named>(node: T | null | undefined, name: string): T | null {
  for (let at: Named | null | undefined = node; at; at = at.getParent()) {
    if (at.nodeType === 'Stage') return null;
    if (at.hasName(name)) return at as T;
  }
  return null;
}

export const hasAncestorNamed = (node: Named | null | undefined, ...names: string[]): boolean =>
  names.some((name) => ancestorNamed(node, name) !== null);

/** The element group enclosing the node; the stage itself gives null. */
export const elementGroup = (node: Konva.Node | null | undefined): Konva.Group | null =>
  ancestorNamed(node as unknown as Named, NODE_NAMES.element) as unknown as Konva.Group | null;

/** The id of the element whose live node holds `node`: a stale group (rebuilt since) counts as nothing. */
export function liveElementId(node: Konva.Node | null | undefined, nodes: ReadonlyMap<string, Konva.Group>): string | null {
  const group = elementGroup(node);
  if (!group) return null;
  const id = group.id();
  return nodes.get(id) === group ? id : null;
}

/** The element whose control (badge, play button, vote icon) `node` is inside. */
export function controlOwner(node: Konva.Node | null | undefined, name: string, nodes: ReadonlyMap<string, Konva.Group>): string | null {
  if (!ancestorNamed(node as unknown as Named, name)) return null;
  return liveElementId(node, nodes);
}

export const onSelectionHandle = (node: Konva.Node | null | undefined): boolean =>
  hasAncestorNamed(
    node as unknown as Named,
    HANDLE_NAMES.connect,
    HANDLE_NAMES.endpoint,
    HANDLE_NAMES.bend,
    HANDLE_NAMES.rotate,
    HANDLE_NAMES.mindmapToggle,
    HANDLE_NAMES.mindmapAdd
  );

export const onMindmapControl = (node: Konva.Node | null | undefined): boolean =>
  hasAncestorNamed(node as unknown as Named, HANDLE_NAMES.mindmapToggle, HANDLE_NAMES.mindmapAdd);

/** The text child of an element group, which carries the laid-out text for task and link hits. */
export const textNodeOf = (group: Konva.Group | null | undefined): Konva.Node | null =>
  group ? (group.findOne(`.${NODE_NAMES.elementText}`) ?? null) : null;
