// What the click and the double click that the canvas library reports after
// a release open, tick or select, from what the press noted.

import type Konva from 'konva';
import type { Point } from '../../geometry/shapes';
import { NODE_NAMES } from '../../render/element-base';
import { controlOwner, liveElementId } from '../hits';
import { groupIdOf } from '../marquee';
import { linkAt, taskAt, viewing } from './controls';
import type { GestureContext } from './gesture';

type ClickContext = Pick<GestureContext, 'core' | 'ops' | 'press' | 'selection'>;
type ClickEvent = Konva.KonvaEventObject<MouseEvent>;

const clientPoint = (evt: MouseEvent): Point => ({ x: evt.clientX, y: evt.clientY });

export function onClick(ctx: ClickContext, e: ClickEvent): void {
  const { core, ops, press, selection } = ctx;
  // A creation tool's press ends in the select tool (the tool returned): its click ticks and opens nothing.
  if (core.destroyed || press.tool !== core.tool) return;
  const evt = e.evt;
  const primary = (evt.button ?? 0) === 0;
  const allowed = viewing(core);
  const nodes = core.nodes;
  if (primary && allowed) {
    const badge = controlOwner(e.target, NODE_NAMES.linkBadge, nodes);
    if (badge) {
      ops.openObjectLink(badge);
      return;
    }
    const play = controlOwner(e.target, NODE_NAMES.videoPlay, nodes);
    if (play) {
      ops.toggleVideo(play);
      return;
    }
  }
  const pressed = press.link;
  press.link = null;
  if (pressed) {
    const link = primary ? linkAt(core, e.target) : null;
    if (link && link.url === pressed.url) {
      ops.openUrl(link.url);
      return;
    }
  }
  if (primary) {
    const task = taskAt(core, e.target);
    if (task) {
      ops.toggleTask(task.id, task.block);
      return;
    }
    if (core.tool === 'select' && !core.readonly) {
      const vote = controlOwner(e.target, NODE_NAMES.voteIcon, nodes);
      if (vote) {
        ops.toggleVote(vote);
        return;
      }
    }
  }
  const id = liveElementId(e.target, nodes);
  if ((evt.ctrlKey || evt.metaKey) && primary && allowed) {
    const link = linkAt(core, e.target);
    if (link) {
      ops.openUrl(link.url);
      return;
    }
    if (id && ops.openObjectLink(id)) return;
  }
  if (core.readonly || core.tool !== 'select' || evt.button === 2 || !id) return;
  const deferred = press.deferredSelection;
  if (deferred?.id === id) {
    press.deferredSelection = null;
    selection.select(id, deferred.additive);
    return;
  }
  if (press.editCandidate === id) {
    press.editCandidate = null;
    if (core.snapshot(id)?.type === 'table') ops.openTableEditor(id, clientPoint(evt));
    else ops.openTextEditor(id, clientPoint(evt));
  }
}

export function onDblClick(ctx: ClickContext, e: ClickEvent): void {
  const { core, ops, press, selection } = ctx;
  // The canvas library pairs any two quick clicks of the stage, wherever they fall: either may be
  // a creation tool's click (the tool is select again by now), and such a pair opens nothing. The
  // first one's release lands on what it made, so a quick click on that is paired with it.
  if (core.destroyed || press.tool !== core.tool || press.previousTool !== core.tool) return;
  const evt = e.evt;
  const primary = (evt.button ?? 0) === 0;
  const nodes = core.nodes;
  const id = liveElementId(e.target, nodes);
  const element = id ? core.snapshot(id) : null;
  const reading = viewing(core);
  if (primary && reading && !controlOwner(e.target, NODE_NAMES.linkBadge, nodes) && id && element?.type === 'card') {
    if (core.options.onOpenObject) ops.openCardObject(id);
    return;
  }
  if (primary && reading && !controlOwner(e.target, NODE_NAMES.videoPlay, nodes) && id && element?.type === 'video') {
    const group = groupIdOf(element);
    const hasAsset = typeof element.asset === 'string' && element.asset !== '';
    if (hasAsset && (group === null || group === selection.focusedGroup) && ops.toggleVideo(id)) return;
  }
  if (core.readonly) return;
  if (controlOwner(e.target, NODE_NAMES.voteIcon, nodes) || taskAt(core, e.target) || linkAt(core, e.target)) return;
  const selectTool = core.tool === 'select';
  if (!id || !element) {
    const point = core.scenePointer();
    if (selectTool && primary && e.target === (core.stage as unknown as Konva.Node) && point) ops.openNewText(point, { deferFocus: false, byTool: false });
    return;
  }
  const group = groupIdOf(element);
  if (group !== null && group !== selection.focusedGroup && selectTool) {
    selection.enterGroupFocus(group, id);
    return;
  }
  const client = clientPoint(evt);
  switch (element.type) {
    case 'connector':
      ops.openLabelEditor(id);
      break;
    case 'note':
    case 'shape':
    case 'text':
      ops.openTextEditor(id, client);
      break;
    case 'table':
      ops.openTableEditor(id, client);
      break;
    case 'frame':
      ops.openFrameNameEditor(id);
      break;
    case 'image':
      if (selectTool) ops.startImageCrop(id);
      break;
  }
}
