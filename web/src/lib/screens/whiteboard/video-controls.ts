// What the video bar shows for a handle's state: the duration the slider
// runs to, whether it can seek, the shown volume, the slider fill.

import type { VideoState } from '$lib/whiteboard/media/players';
import type { Box } from '$lib/whiteboard/render/appearance';

/** The controls a video hands over while it shows the bar. */
export type VideoHandle = {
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

const finitePositive = (value: number): number => (Number.isFinite(value) && value > 0 ? value : 0);

/**
 * The slider's maximum: the player's duration, else the one stored with the
 * element. A recorded video reports an infinite duration until it has been
 * read through; that counts as none, so the slider never runs to Infinity.
 */
export const barDuration = (state: Pick<VideoState, 'duration'>, knownDuration: number): number =>
  finitePositive(state.duration) || finitePositive(knownDuration);

export const isSeekable = (state: Pick<VideoState, 'status'>, duration: number): boolean => state.status === 'ready' && duration > 0;

export const shownVolume = (state: Pick<VideoState, 'muted' | 'volume'>): number => (state.muted ? 0 : finitePositive(state.volume));

/** The filled share of a slider, in percent: capped at 100, 0 without a maximum. */
export function fillPercent(value: number, max: number): number {
  if (!(max > 0) || !Number.isFinite(max) || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, (value / max) * 100));
}

export function sameVideoState(a: VideoState | null, b: VideoState): boolean {
  return (
    a !== null &&
    a.status === b.status && a.playing === b.playing && a.currentTime === b.currentTime && a.duration === b.duration && a.volume === b.volume && a.muted === b.muted
  );
}
