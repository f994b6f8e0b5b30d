// What an embed block may load: the address the user typed made loadable in
// a frame (video players, map views), and whether it loads without asking.
// Pure functions of the address and the approved hosts.

const YOUTUBE_HOST = 'youtube.com';
const YOUTUBE_SHORT_HOST = 'youtu.be';
const YOUTUBE_VIDEO_HOSTS: ReadonlySet<string> = new Set([YOUTUBE_HOST, `m.${YOUTUBE_HOST}`, `music.${YOUTUBE_HOST}`]);
const VIMEO_HOST = 'vimeo.com';
const VIMEO_PLAYER_HOST = 'player.vimeo.com';
const TRUSTED_HOSTS: ReadonlySet<string> = new Set([YOUTUBE_HOST, `www.${YOUTUBE_HOST}`, 'www.youtube-nocookie.com', VIMEO_HOST, VIMEO_PLAYER_HOST]);
const MAPS_SHORT_HOST = 'maps.app.goo.gl';
const GOOGLE_SHORT_HOST = 'goo.gl';
const GOOGLE_MAIN_HOST = 'www.google.com';
// Google's domain and its country forms (google.fr, google.co.uk,
// google.com.au), any subdomain of them; anything else after "google." is
// someone else's site.
const GOOGLE_HOST = /^(?:[a-z0-9-]+\.)*google\.(?:com|[a-z]{2}|co\.[a-z]{2}|com\.[a-z]{2})$/;
const VIDEO_ID = /^[A-Za-z0-9_-]+$/;
const NUMBER = '-?\\d+(?:\\.\\d+)?';
const COORDINATES = new RegExp(`@(${NUMBER}),(${NUMBER})(?:,(\\d+(?:\\.\\d+)?)z)?`);
const PIN = new RegExp(`!3d(${NUMBER})!4d(${NUMBER})`);

/** Trimmed, with "https://" in front when it names no http(s) scheme; empty stays empty. */
export function normalizeEmbedUrl(input: string): string {
  const trimmed = input.trim();
  if (trimmed === '') return '';
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

function parse(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

const isHttp = (url: URL) => url.protocol === 'http:' || url.protocol === 'https:';

/** A typed address that, normalised, is an http(s) URL. */
export function isValidEmbedUrl(input: string): boolean {
  const url = parse(normalizeEmbedUrl(input));
  return url !== null && isHttp(url);
}

const withoutWww = (host: string) => (host.startsWith('www.') ? host.slice(4) : host);

/** Seconds of a start time: digits alone, or hours, minutes and seconds as in 1h2m3s; null when unreadable. */
export function startSeconds(value: string): number | null {
  if (/^\d+$/.test(value)) return Number(value);
  const parts = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s)?$/.exec(value);
  if (!parts || value === '') return null;
  return Number(parts[1] ?? 0) * 3600 + Number(parts[2] ?? 0) * 60 + Number(parts[3] ?? 0);
}

function youtubeId(url: URL): string | null {
  const host = withoutWww(url.hostname);
  const segments = url.pathname.split('/').filter((s) => s !== '');
  let id: string | null = null;
  if (host === YOUTUBE_SHORT_HOST) id = segments[0] ?? null;
  else if (YOUTUBE_VIDEO_HOSTS.has(host)) {
    if (url.pathname === '/watch') id = url.searchParams.get('v');
    else if (['embed', 'shorts', 'v', 'live'].includes(segments[0] ?? '')) id = segments[1] ?? null;
  }
  return id !== null && VIDEO_ID.test(id) ? id : null;
}

export const isGoogleMapsPage = (url: URL): boolean => isHttp(url) && GOOGLE_HOST.test(url.hostname) && url.pathname.startsWith('/maps');

export const isGoogleMapsShortLink = (url: URL): boolean =>
  isHttp(url) && (url.hostname === MAPS_SHORT_HOST || (url.hostname === GOOGLE_SHORT_HOST && url.pathname.startsWith('/maps')));

function decodePlace(segment: string): string {
  const spaced = segment.replace(/\+/g, ' ');
  try {
    return decodeURIComponent(spaced).trim();
  } catch {
    return spaced.trim();
  }
}

function mapsPlace(path: string): string | null {
  const segments = path.split('/');
  for (let i = 0; i + 2 < segments.length; i++) {
    if (segments[i] === 'maps' && (segments[i + 1] === 'place' || segments[i + 1] === 'search')) {
      const place = decodePlace(segments[i + 2]);
      return place === '' ? null : place;
    }
  }
  return null;
}

function mapsEmbed(url: URL, normalized: string): string {
  if (url.pathname.startsWith('/maps/embed')) return normalized;
  const coordinates = COORDINATES.exec(url.pathname);
  const place = mapsPlace(url.pathname);
  const pinMatch = PIN.exec(url.pathname);
  if (!coordinates && place === null) {
    if (!url.searchParams.has('output')) url.searchParams.set('output', 'embed');
    return url.toString();
  }
  const pin = pinMatch ? `${pinMatch[1]},${pinMatch[2]}` : null;
  const at = coordinates ? `${coordinates[1]},${coordinates[2]}` : null;
  const query = new URLSearchParams();
  query.set('q', place ?? pin ?? at ?? '');
  const near = pin ?? at;
  if (place !== null && near !== null) query.set('ll', near);
  if (coordinates?.[3] !== undefined) query.set('z', String(Math.round(Number(coordinates[3]))));
  query.set('output', 'embed');
  return `https://${GOOGLE_MAIN_HOST}/maps?${query.toString()}`;
}

/** The address to frame for what the user typed: a player or map view where one exists, else the normalised address. */
export function toEmbeddableUrl(input: string): string {
  const normalized = normalizeEmbedUrl(input);
  const url = parse(normalized);
  if (!url) return normalized;
  const video = youtubeId(url);
  if (video !== null) {
    const start = url.searchParams.get('t') ?? url.searchParams.get('start');
    const seconds = start === null ? null : startSeconds(start);
    return `https://www.${YOUTUBE_HOST}/embed/${video}${seconds === null ? '' : `?start=${seconds}`}`;
  }
  if (withoutWww(url.hostname) === VIMEO_HOST) {
    const id = /^\/(\d+)/.exec(url.pathname);
    if (id) return `https://${VIMEO_PLAYER_HOST}/video/${id[1]}`;
  }
  if (isGoogleMapsPage(url)) return mapsEmbed(url, normalized);
  return normalized;
}

/** An https address of a trusted video host, or a Google Maps page. */
export function isTrustedEmbedUrl(address: string): boolean {
  const url = parse(address);
  if (!url || url.protocol !== 'https:') return false;
  return TRUSTED_HOSTS.has(url.hostname) || isGoogleMapsPage(url);
}

/** Whether the embeddable address loads without asking: an approved host, or an https trusted page or map short link. */
export function isEmbedAllowed(address: string, approved: ReadonlySet<string>): boolean {
  const url = parse(address);
  if (!url || !isHttp(url) || url.hostname === '') return false;
  if (approved.has(url.hostname.toLowerCase())) return true;
  return url.protocol === 'https:' && (isTrustedEmbedUrl(address) || isGoogleMapsShortLink(url));
}

/** The host of an address in lower case, or null when it has none. */
export function embedHost(address: string): string | null {
  const url = parse(address);
  return url && url.hostname !== '' ? url.hostname.toLowerCase() : null;
}

/** What follows a file name's last dot, in lower case; empty without a dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export const EMBED_ADDRESS_SANDBOX = 'allow-scripts allow-same-origin allow-popups allow-forms allow-presentation';

/**
 * The frame's sandbox: an address gets the web page's permissions, a stored
 * PDF none (the viewer needs to run; the asset scheme sandboxes the types a
 * document could run as, whatever the name says), any other stored file an
 * empty sandbox.
 */
export function embedSandbox(source: { kind: 'address' } | { kind: 'file'; fileName: string | null }): string | null {
  if (source.kind === 'address') return EMBED_ADDRESS_SANDBOX;
  return fileExtension(source.fileName ?? '') === 'pdf' ? null : '';
}
