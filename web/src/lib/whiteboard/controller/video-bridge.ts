// Videos play inside the canvas: the player registry decodes frames that the
// element's node draws. This bridge starts and stops players from the board
// and the presentation, keeps each node in step with its player, and tells
// the host which video shows the page's playback controls, with a handle to
// drive them. The controls follow the hovered video, kept 150 ms after the
// pointer leaves it so the pointer can reach them, else the selected video.

import type Konva from 'konva';
import { applyVideoState } from '../render/media-nodes';
import { NODE_NAMES } from '../render/element-base';
import { frameCapturedIds, nestedFrameContent, type FrameItem } from '../model/frames';
import type { VideoPlayerRegistry, VideoState } from '../media/players';
import type { Box } from '../render/appearance';
import { ancestorNamed, liveElementId } from './hits';

export const VIDEO_HOVER_GRACE_MS = 150;

export type VideoControlsHandle = {
  readonly id: string;
  rect(): Box | null;
  state(): VideoState;
  knownDuration(): number;
  togglePlayback(): void;
  seek(seconds: number): void;
  setVolume(volume: number): void;
  toggleMuted(): void;
  setHovered(hovered: boolean): void;
  wheel(event: WheelEvent): void;
};

/** What the bridge reads of its board view. */
export type VideoBridgeHost = {
  readonly destroyed: boolean;
  readonly videos: VideoPlayerRegistry | null;
  readonly stage: Konva.Stage;
  readonly stageContainer: HTMLElement;
  readonly elementsLayer: Konva.Layer;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly framesAsPages: boolean;
  readonly options: { onVideoControlsChange?: (handle: unknown) => void };
  snapshot(id: string): Record<string, unknown> | null;
  selectedIds(): ReadonlySet<string>;
  isCulled(id: string): boolean;
  isGestureActive(): boolean;
  /** Every element with its live box, for frame membership. */
  frameItems(): FrameItem[];
  handleWheel(event: WheelEvent, point?: { x: number; y: number } | null): void;
};

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

export class VideoBridge {
  videoHoverId: string | null = null;
  videoControlsHovered = false;
  videoControlsId: string | null = null;
  private videoHoverTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: VideoBridgeHost) {}

  /** The asset of a playable video (a video element with an asset), else null. */
  videoAssetOf(id: string): string | null {
    const element = this.host.snapshot(id);
    return element?.type === 'video' && nonEmpty(element.asset) ? element.asset : null;
  }

  toggleVideo(id: string): boolean {
    const videos = this.host.videos;
    const asset = this.videoAssetOf(id);
    if (!videos || asset === null) return false;
    videos.toggle(id, asset);
    return true;
  }

  pauseVideos(): void {
    this.host.videos?.pauseAll();
  }

  frameVideoIds(frameId: string): string[] {
    const items = this.host.frameItems();
    const frame = items.find((item) => item.id === frameId);
    if (!frame) return [];
    const ids = new Set([...frameCapturedIds(frameId, frame.rect, items), ...nestedFrameContent([frameId], items)]);
    return [...ids].filter((id) => this.videoAssetOf(id) !== null);
  }

  playFrameVideos(frameId: string): void {
    const videos = this.host.videos;
    if (!videos) return;
    const ids = this.frameVideoIds(frameId);
    videos.stopAllExcept(new Set(ids));
    for (const id of ids) {
      const asset = this.videoAssetOf(id);
      if (asset !== null) videos.play(id, asset, { fromStart: true });
    }
  }

  prepareFrameVideos(frameId: string): void {
    const videos = this.host.videos;
    if (!videos) return;
    for (const id of this.frameVideoIds(frameId)) {
      const asset = this.videoAssetOf(id);
      if (asset !== null) videos.prepare(id, asset);
    }
  }

  videoAtClient(clientX: number, clientY: number): string | null {
    const host = this.host;
    if (host.destroyed) return null;
    const box = host.stageContainer.getBoundingClientRect();
    const shape = host.stage.getIntersection({ x: clientX - box.left, y: clientY - box.top });
    const id = liveElementId(shape, host.nodes);
    return id !== null && this.videoAssetOf(id) !== null ? id : null;
  }

  hoverVideoAtClient(clientX: number, clientY: number): void {
    this.setVideoHover(this.videoAtClient(clientX, clientY));
  }

  /** A player changed: its node shows the current frame or poster, the placeholder and the play button's state. */
  syncVideoNode(id: string): void {
    const host = this.host;
    if (host.destroyed) return;
    const node = host.nodes.get(id);
    if (node && host.videos) applyVideoState(node, host.videos.frameOf(id), host.videos.state(id));
    host.elementsLayer.batchDraw();
  }

  videoPlayAt(node: Konva.Node | null | undefined): { id: string } | null {
    if (!this.host.videos || !node || node === (this.host.stage as unknown as Konva.Node)) return null;
    if (!ancestorNamed(node, NODE_NAMES.videoPlay)) return null;
    const id = liveElementId(node, this.host.nodes);
    return id === null ? null : { id };
  }

  setVideoHover(id: string | null): void {
    this.clearHoverTimer();
    if (id !== null) {
      this.videoHoverId = id;
      this.refreshVideoControls();
      return;
    }
    if (this.videoHoverId === null) {
      this.refreshVideoControls();
      return;
    }
    this.videoHoverTimer = setTimeout(() => {
      this.videoHoverTimer = null;
      this.videoHoverId = null;
      this.refreshVideoControls();
    }, VIDEO_HOVER_GRACE_MS);
  }

  refreshVideoControls(): void {
    const host = this.host;
    if (host.destroyed || !host.videos || this.videoControlsHovered) return;
    let target: string | null = null;
    if (this.videoHoverId !== null && this.videoAssetOf(this.videoHoverId) !== null) target = this.videoHoverId;
    else {
      const selected = host.selectedIds();
      const only = selected.size === 1 ? [...selected][0] : null;
      if (only !== null && this.videoAssetOf(only) !== null) target = only;
    }
    if (target === this.videoControlsId) return;
    this.videoControlsId = target;
    host.options.onVideoControlsChange?.(target === null ? null : this.videoControlsHandle(target));
  }

  videoControlsFor(id: string): VideoControlsHandle | null {
    if (!this.host.videos || this.videoAssetOf(id) === null) return null;
    return this.videoControlsHandle(id);
  }

  videoControlsHandle(id: string): VideoControlsHandle {
    const host = this.host;
    const withAsset = (run: (videos: VideoPlayerRegistry, asset: string) => void) => {
      const asset = this.videoAssetOf(id);
      if (host.videos && asset !== null && !host.destroyed) run(host.videos, asset);
    };
    return {
      id,
      rect: () => {
        if (host.destroyed || host.isCulled(id) || host.isGestureActive() || host.stage.isDragging()) return null;
        const node = host.nodes.get(id);
        if (!node) return null;
        const box = node.getClientRect({ skipShadow: true, skipStroke: true });
        return { x: box.x, y: box.y, width: box.width, height: box.height };
      },
      state: () => host.videos?.state(id) ?? { status: 'idle', playing: false, currentTime: 0, duration: 0, volume: 1, muted: false },
      knownDuration: () => {
        const duration = host.snapshot(id)?.duration;
        return typeof duration === 'number' && Number.isFinite(duration) ? duration : 0;
      },
      togglePlayback: () => {
        if (!host.destroyed) this.toggleVideo(id);
      },
      seek: (seconds) => {
        if (!host.destroyed) host.videos?.seek(id, seconds);
      },
      setVolume: (volume) => withAsset((videos, asset) => videos.setVolume(id, asset, volume)),
      toggleMuted: () => withAsset((videos, asset) => videos.toggleMuted(id, asset)),
      setHovered: (hovered) => {
        if (hovered) {
          this.clearHoverTimer();
          this.videoControlsHovered = true;
          return;
        }
        this.videoControlsHovered = false;
        this.setVideoHover(null);
      },
      wheel: (event) => {
        if (host.destroyed) return;
        if (host.framesAsPages) {
          event.preventDefault();
          return;
        }
        event.preventDefault();
        const box = host.stageContainer.getBoundingClientRect();
        host.handleWheel(event, { x: event.clientX - box.left, y: event.clientY - box.top });
      }
    };
  }

  private clearHoverTimer(): void {
    if (this.videoHoverTimer !== null) clearTimeout(this.videoHoverTimer);
    this.videoHoverTimer = null;
  }

  destroy(): void {
    this.clearHoverTimer();
  }
}
