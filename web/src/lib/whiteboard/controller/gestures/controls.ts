// The small controls a press or a click may land on before the element
// itself: link badges and play buttons (select tool or read-only), vote icons
// (select tool), task boxes and link segments of drawn text.

import type Konva from 'konva';
import { NODE_NAMES } from '../../render/element-base';
import { linkAtPointer, taskBlockAtPointer } from '../../render/text-hits';
import { controlOwner, liveElementId, textNodeOf } from '../hits';
import type { InputHost } from './gesture';

export type ControlHit = { id: string; kind: 'badge' | 'play' | 'vote' | 'task'; block?: number };

type ControlsHost = Pick<InputHost, 'editingTextId' | 'nodes' | 'readonly' | 'stage' | 'tool'>;

const selectTool = (core: ControlsHost): boolean => core.tool === 'select';
/** Reading the board: links and videos answer. */
export const viewing = (core: ControlsHost): boolean => core.readonly || selectTool(core);

/** The drawn text of the element under the pointer, unless its editor is open. */
function textUnderPointer(core: ControlsHost, target: Konva.Node) {
  const id = liveElementId(target, core.nodes);
  const pointer = core.stage.getPointerPosition();
  const text = id ? textNodeOf(core.nodes.get(id)) : null;
  return !id || !text || !pointer || id === core.editingTextId ? null : { id, text, pointer };
}

/** Only the select tool ticks boxes: under a drawing tool the press draws. */
export function taskAt(core: ControlsHost, target: Konva.Node): { id: string; block: number } | null {
  if (core.readonly || !selectTool(core)) return null;
  const under = textUnderPointer(core, target);
  const block = under ? taskBlockAtPointer(under.text, under.pointer) : null;
  return under && block !== null ? { id: under.id, block } : null;
}

export function linkAt(core: ControlsHost, target: Konva.Node): { id: string; url: string } | null {
  if (!viewing(core)) return null;
  const under = textUnderPointer(core, target);
  const url = under ? linkAtPointer(under.text, under.pointer) : null;
  return under && url !== null ? { id: under.id, url } : null;
}

/** The control under the press, in priority order: badge and play button, vote icon, task box. */
export function controlAt(core: ControlsHost, target: Konva.Node): ControlHit | null {
  const nodes = core.nodes;
  if (viewing(core)) {
    const badge = controlOwner(target, NODE_NAMES.linkBadge, nodes);
    if (badge) return { id: badge, kind: 'badge' };
    const play = controlOwner(target, NODE_NAMES.videoPlay, nodes);
    if (play) return { id: play, kind: 'play' };
  }
  if (selectTool(core) && !core.readonly) {
    const vote = controlOwner(target, NODE_NAMES.voteIcon, nodes);
    if (vote) return { id: vote, kind: 'vote' };
  }
  const task = taskAt(core, target);
  return task ? { id: task.id, kind: 'task', block: task.block } : null;
}

/** The press is on the selection's resize frame (its anchors start a resize of their own). */
export function onTransformer(core: Pick<InputHost, 'transformer'>, target: Konva.Node): boolean {
  for (let at: Konva.Node | null = target; at; at = at.getParent()) if (at === core.transformer) return true;
  return false;
}
