// Off-screen video players of one board, one per video element that was
// prepared or played. The canvas draws their frames; this registry fetches
// the source lazily, tracks status and intent, tells its host about every
// change and frame, and falls back to muted playback when the browser's
// autoplay policy refuses sound. Late answers for a removed or replaced
// player are ignored.

export type VideoStatus = 'idle' | 'loading' | 'ready' | 'missing' | 'unreadable';

export type VideoState = { status: VideoStatus; playing: boolean; currentTime: number; duration: number; volume: number; muted: boolean };

export const IDLE_VIDEO_STATE: Readonly<VideoState> = Object.freeze({
  status: 'idle',
  playing: false,
  currentTime: 0,
  duration: 0,
  volume: 1,
  muted: false
});

/** The slice of a page video element the registry drives. */
export type PlayerVideo = {
  crossOrigin: string | null;
  preload: string;
  playsInline: boolean;
  muted: boolean;
  volume: number;
  src: string;
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly ended: boolean;
  play(): Promise<void> | void;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, listener: () => void, options?: { signal?: AbortSignal }): void;
  requestVideoFrameCallback?(callback: () => void): number;
};

export type VideoPlayerHost = {
  source(assetId: string): Promise<string | null>;
  onFrame(id: string): void;
  onStateChange(id: string): void;
  onAutoplayBlocked?(id: string): void;
  /** Creates the video element; a page video element by default. */
  createVideo?(): PlayerVideo;
  /** Schedules the next tick of a frame loop when the video has no per-frame callback. */
  nextFrame?(callback: () => void): void;
};

type Player = {
  id: string;
  asset: string;
  video: PlayerVideo | null;
  status: VideoStatus;
  wantsToPlay: boolean;
  showsFrame: boolean;
  frameLoopRunning: boolean;
  muted: boolean;
  volume: number;
  listeners: AbortController;
};

const isPlaying = (video: PlayerVideo | null): boolean => !!video && !video.paused && !video.ended;

function autoplayRefused(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'NotAllowedError';
}

export class VideoPlayerRegistry {
  private readonly players = new Map<string, Player>();

  constructor(private readonly host: VideoPlayerHost) {}

  state(id: string): VideoState {
    const player = this.players.get(id);
    if (!player) return { ...IDLE_VIDEO_STATE };
    const video = player.video;
    const duration = video && Number.isFinite(video.duration) ? video.duration : 0;
    return {
      status: player.status,
      playing: isPlaying(video),
      currentTime: video ? video.currentTime : 0,
      duration,
      volume: player.volume,
      muted: player.muted
    };
  }

  frameOf(id: string): PlayerVideo | undefined {
    const player = this.players.get(id);
    return player?.showsFrame && player.video ? player.video : undefined;
  }

  prepare(id: string, asset: string): void {
    this.load(this.playerFor(id, asset));
  }

  play(id: string, asset: string, options: { fromStart?: boolean } = {}): void {
    const player = this.playerFor(id, asset);
    player.wantsToPlay = true;
    if (player.status === 'ready' && player.video) {
      if (options.fromStart) player.video.currentTime = 0;
      this.start(player);
    } else {
      this.load(player);
    }
  }

  pause(id: string): void {
    const player = this.players.get(id);
    if (!player) return;
    player.wantsToPlay = false;
    player.video?.pause();
    this.host.onStateChange(id);
  }

  toggle(id: string, asset: string): void {
    const player = this.players.get(id);
    if (player && player.asset === asset && (player.wantsToPlay || isPlaying(player.video))) this.pause(id);
    else this.play(id, asset);
  }

  pauseAll(): void {
    for (const id of [...this.players.keys()]) this.pause(id);
  }

  stop(id: string): void {
    const player = this.players.get(id);
    if (!player) return;
    player.wantsToPlay = false;
    player.showsFrame = false;
    if (player.video) {
      player.video.pause();
      if (player.status === 'ready') player.video.currentTime = 0;
    }
    this.host.onStateChange(id);
  }

  stopAllExcept(keep: ReadonlySet<string>): void {
    for (const id of [...this.players.keys()]) if (!keep.has(id)) this.stop(id);
  }

  seek(id: string, seconds: number): void {
    const player = this.players.get(id);
    if (!player || player.status !== 'ready' || !player.video || !Number.isFinite(seconds)) return;
    player.video.currentTime = Math.max(0, seconds);
  }

  setVolume(id: string, asset: string, volume: number): void {
    const player = this.playerFor(id, asset);
    player.volume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : player.volume;
    if (player.volume > 0) player.muted = false;
    this.applySound(player);
    this.host.onStateChange(id);
  }

  toggleMuted(id: string, asset: string): void {
    const player = this.playerFor(id, asset);
    player.muted = !player.muted;
    this.applySound(player);
    this.host.onStateChange(id);
  }

  retarget(id: string, asset: string): void {
    const player = this.players.get(id);
    if (player && player.asset !== asset) this.remove(id);
  }

  remove(id: string): void {
    const player = this.players.get(id);
    if (!player) return;
    this.players.delete(id);
    player.listeners.abort();
    const video = player.video;
    if (video) {
      video.pause();
      video.removeAttribute('src');
      video.load();
    }
  }

  destroy(): void {
    for (const id of [...this.players.keys()]) this.remove(id);
  }

  private playerFor(id: string, asset: string): Player {
    this.retarget(id, asset);
    let player = this.players.get(id);
    if (!player) {
      player = {
        id,
        asset,
        video: null,
        status: 'idle',
        wantsToPlay: false,
        showsFrame: false,
        frameLoopRunning: false,
        muted: false,
        volume: 1,
        listeners: new AbortController()
      };
      this.players.set(id, player);
    }
    return player;
  }

  private applySound(player: Player): void {
    if (!player.video) return;
    player.video.muted = player.muted;
    player.video.volume = player.volume;
  }

  private isCurrent(player: Player): boolean {
    return this.players.get(player.id) === player;
  }

  private setStatus(player: Player, status: VideoStatus): void {
    player.status = status;
    this.host.onStateChange(player.id);
  }

  // A missing or unreadable player asks its source again on the next play, so
  // a video whose asset arrived later plays without reloading the board.
  private load(player: Player): void {
    if (player.status === 'loading' || player.status === 'ready') return;
    this.setStatus(player, 'loading');
    this.host.source(player.asset).then(
      (url) => this.sourceAnswered(player, url),
      () => this.sourceAnswered(player, null)
    );
  }

  private sourceAnswered(player: Player, url: string | null): void {
    if (!this.isCurrent(player)) return;
    if (!url) {
      player.wantsToPlay = false;
      this.setStatus(player, 'missing');
      return;
    }
    this.attachVideo(player, url);
  }

  private attachVideo(player: Player, url: string): void {
    player.listeners.abort();
    player.listeners = new AbortController();
    const { signal } = player.listeners;
    const video = this.host.createVideo ? this.host.createVideo() : (document.createElement('video') as unknown as PlayerVideo);
    video.crossOrigin = 'anonymous';
    video.preload = 'auto';
    video.playsInline = true;
    const on = (type: string, listener: () => void) => video.addEventListener(type, listener, { signal });
    on('loadeddata', () => {
      this.setStatus(player, 'ready');
      if (player.wantsToPlay) this.start(player);
    });
    on('error', () => {
      player.wantsToPlay = false;
      player.showsFrame = false;
      player.video = null;
      this.setStatus(player, 'unreadable');
    });
    on('playing', () => {
      player.showsFrame = true;
      this.host.onStateChange(player.id);
      this.runFrameLoop(player, video);
    });
    on('seeked', () => {
      if (!player.wantsToPlay && video.currentTime === 0) return;
      player.showsFrame = true;
      this.host.onStateChange(player.id);
      this.host.onFrame(player.id);
      // A loaded engine tells the seek before it presents the frame, which a drawing then lacks: the board draws again at it.
      video.requestVideoFrameCallback?.(() => {
        if (this.isCurrent(player) && player.video === video && player.showsFrame) this.host.onFrame(player.id);
      });
    });
    on('ended', () => {
      player.wantsToPlay = false;
      this.host.onStateChange(player.id);
    });
    on('pause', () => this.host.onStateChange(player.id));
    player.video = video;
    this.applySound(player);
    video.src = url;
  }

  private start(player: Player): void {
    const video = player.video;
    if (!video) return;
    const retryMuted = (error: unknown) => {
      if (!this.isCurrent(player) || player.video !== video || !player.wantsToPlay || !autoplayRefused(error) || player.muted) return;
      player.muted = true;
      this.applySound(player);
      this.host.onAutoplayBlocked?.(player.id);
      this.host.onStateChange(player.id);
      Promise.resolve()
        .then(() => video.play())
        .catch(() => {});
    };
    try {
      Promise.resolve(video.play()).catch(retryMuted);
    } catch (error) {
      retryMuted(error);
    }
  }

  private runFrameLoop(player: Player, video: PlayerVideo): void {
    if (player.frameLoopRunning) return;
    player.frameLoopRunning = true;
    const schedule = () => {
      if (typeof video.requestVideoFrameCallback === 'function') video.requestVideoFrameCallback(tick);
      else if (this.host.nextFrame) this.host.nextFrame(tick);
      else requestAnimationFrame(tick);
    };
    const tick = () => {
      if (!this.isCurrent(player) || player.video !== video || video.paused || video.ended) {
        player.frameLoopRunning = false;
        return;
      }
      this.host.onFrame(player.id);
      schedule();
    };
    schedule();
  }
}
