// Image and video pieces of an element group. They draw at once with a
// neutral placeholder and switch to the picture when it arrives; a video
// shows its playing frame on the canvas, else its poster, and says in French
// when it cannot be played.

import Konva from 'konva';
import { cropInPixels, isFullCrop } from '../media/geometry';
import type { VideoPlayerRegistry, VideoState } from '../media/players';
import { mutedInkColor } from './appearance';
import { finiteOr, NODE_NAMES } from './element-base';
import {
  placeholderGlyph,
  placeholderRadius,
  PLAY_BUTTON,
  playButtonDiameter,
  playTrianglePoints,
  showImageCopies,
  VIDEO_STATUS_LABEL,
  videoPieces,
  type PictureSource
} from './media-layout';

type Fields = Record<string, unknown>;
type Picture = CanvasImageSource & { width?: number; height?: number; naturalWidth?: number; naturalHeight?: number };

export const MEDIA_NAMES = { video: 'wb-video', videoPlaceholder: 'wb-video-placeholder', videoStatus: 'wb-video-status', poster: 'wbPoster' } as const;

export type MediaContext = {
  images?: PictureSource<object> | null;
  videos?: Pick<VideoPlayerRegistry, 'state' | 'frameOf'> | null;
  videoPlayButton?: boolean;
  onImageLoad?: () => void;
};

const sizeOf = (element: Fields) => ({ width: Math.max(0, finiteOr(element.width, 0)), height: Math.max(0, finiteOr(element.height, 0)) });
const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function buildMediaPlaceholder(width: number, height: number): Konva.Shape {
  return new Konva.Shape({
    width,
    height,
    listening: false,
    sceneFunc(context, shape) {
      const w = shape.width();
      const h = shape.height();
      const colour = mutedInkColor();
      const r = placeholderRadius(w, h);
      context.beginPath();
      context.moveTo(r, 0);
      context.arcTo(w, 0, w, h, r);
      context.arcTo(w, h, 0, h, r);
      context.arcTo(0, h, 0, 0, r);
      context.arcTo(0, 0, w, 0, r);
      context.closePath();
      context.setAttr('fillStyle', colour);
      context.setAttr('strokeStyle', colour);
      context.setAttr('lineWidth', 1);
      context.setAttr('globalAlpha', 0.1);
      context.fill();
      context.setAttr('globalAlpha', 0.4);
      context.stroke();
      const glyph = placeholderGlyph(w, h);
      if (!glyph) return;
      context.setAttr('globalAlpha', 0.35);
      context.beginPath();
      context.arc(glyph.sun.x, glyph.sun.y, glyph.sun.radius, 0, Math.PI * 2);
      context.fill();
      context.beginPath();
      glyph.mountain.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)));
      context.closePath();
      context.fill();
    }
  });
}

function showPicture(node: Konva.Image, placeholder: Konva.Node, picture: Picture, crop: unknown): void {
  node.image(picture);
  const naturalWidth = finiteOr(picture.naturalWidth ?? picture.width, 0);
  const naturalHeight = finiteOr(picture.naturalHeight ?? picture.height, 0);
  if (!isFullCrop(crop) && naturalWidth > 0 && naturalHeight > 0) node.crop(cropInPixels(crop, naturalWidth, naturalHeight));
  placeholder.visible(false);
}

export function buildImageNodes(image: Fields, context: MediaContext = {}): [Konva.Shape, Konva.Image] {
  const { width, height } = sizeOf(image);
  const flipX = image.flipX === true;
  const flipY = image.flipY === true;
  const node = new Konva.Image({
    name: NODE_NAMES.image,
    image: undefined,
    width,
    height,
    x: flipX ? width : 0,
    y: flipY ? height : 0,
    scaleX: flipX ? -1 : 1,
    scaleY: flipY ? -1 : 1
  });
  const placeholder = buildMediaPlaceholder(width, height);
  const source = context.images;
  if (!source || !nonEmpty(image.asset)) return [placeholder, node];
  let synchronous = true;
  void showImageCopies(
    image,
    source,
    (picture) => {
      showPicture(node, placeholder, picture as Picture, image.crop);
      if (!synchronous) context.onImageLoad?.();
    },
    // A picture arriving after its element was rebuilt or removed is dropped.
    () => node.getParent() === null
  );
  synchronous = false;
  return [placeholder, node];
}

export function buildPlayButton(width: number, height: number): Konva.Group | null {
  const d = playButtonDiameter(width, height);
  if (d === null) return null;
  const group = new Konva.Group({ name: NODE_NAMES.videoPlay, x: width / 2, y: height / 2 });
  group.add(new Konva.Circle({ x: 0, y: 0, radius: d / 2, fill: PLAY_BUTTON.fill }));
  group.add(new Konva.Line({ points: playTrianglePoints(d), closed: true, fill: PLAY_BUTTON.glyph, listening: false }));
  return group;
}

export function buildVideoStatusLabel(): Konva.Label {
  const label = new Konva.Label({ name: MEDIA_NAMES.videoStatus, y: VIDEO_STATUS_LABEL.y, visible: false, listening: false });
  label.add(new Konva.Tag({ fill: VIDEO_STATUS_LABEL.fill, cornerRadius: VIDEO_STATUS_LABEL.radius }));
  label.add(
    new Konva.Text({ text: '', fontSize: VIDEO_STATUS_LABEL.fontSize, fontFamily: 'Inter, sans-serif', padding: VIDEO_STATUS_LABEL.padding, fill: VIDEO_STATUS_LABEL.color })
  );
  return label;
}

export function applyVideoState(group: Konva.Container, frame: unknown, state: VideoState | null | undefined): void {
  const picture = group.findOne(`.${MEDIA_NAMES.video}`) as Konva.Image | undefined;
  if (!picture) return;
  const pieces = videoPieces(frame as Picture | null | undefined, picture.getAttr(MEDIA_NAMES.poster) as Picture | undefined, state);
  if (pieces.picture !== picture.image()) picture.image(pieces.picture ?? undefined);
  group.findOne(`.${MEDIA_NAMES.videoPlaceholder}`)?.visible(pieces.placeholderVisible);
  const play = group.findOne(`.${NODE_NAMES.videoPlay}`);
  if (play) {
    play.visible(pieces.playVisible);
    play.opacity(pieces.playOpacity);
  }
  const label = group.findOne(`.${MEDIA_NAMES.videoStatus}`) as Konva.Label | undefined;
  if (!label) return;
  if (pieces.status === null) {
    label.visible(false);
    return;
  }
  label.getText().text(pieces.status);
  label.x((picture.width() - label.width()) / 2);
  label.visible(true);
}

export function buildVideoNodes(video: Fields, context: MediaContext = {}): Konva.Node[] {
  const { width, height } = sizeOf(video);
  const id = typeof video.id === 'string' ? video.id : '';
  const placeholder = buildMediaPlaceholder(width, height);
  placeholder.name(MEDIA_NAMES.videoPlaceholder);
  const picture = new Konva.Image({ name: MEDIA_NAMES.video, image: undefined, width, height });
  const registry = context.videos ?? null;
  const play = registry && context.videoPlayButton ? buildPlayButton(width, height) : null;
  const status = registry ? buildVideoStatusLabel() : null;
  const pieces: Konva.Node[] = [placeholder, picture, ...(play ? [play] : []), ...(status ? [status] : [])];
  const currentState = () => (registry ? registry.state(id) : null);
  const currentFrame = () => (registry ? registry.frameOf(id) : undefined);

  const source = context.images;
  if (source && nonEmpty(video.poster)) {
    const ready = source.peek(video.poster);
    if (ready) picture.setAttr(MEDIA_NAMES.poster, ready);
    else
      source.load(video.poster).then(
        (poster) => {
          const group = picture.getParent();
          if (!group) return;
          picture.setAttr(MEDIA_NAMES.poster, poster);
          applyVideoState(group, currentFrame(), currentState());
          context.onImageLoad?.();
        },
        () => undefined
      );
  }

  const staging = new Konva.Group();
  for (const piece of pieces) staging.add(piece as Konva.Shape);
  applyVideoState(staging, currentFrame(), currentState());
  for (const piece of pieces) piece.remove();
  staging.destroy();
  return pieces;
}
