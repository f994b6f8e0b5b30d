// Whether an embed's address can be framed, and the hosts the user approved
// for good. The native side fetches an address to learn whether its server
// lets other pages frame it; outcomes are kept for as long as the page lives.
// The approvals hold on this machine for every workspace, never shared.

import type { EmbedResolution } from '$lib/api/commands/remote';
import { isGoogleMapsShortLink, isTrustedEmbedUrl, toEmbeddableUrl } from './embed-address';

export type EmbedOutcome = { kind: 'ready'; url: string } | { kind: 'refused' };
export type EmbedState = { kind: 'none' } | { kind: 'pending' } | EmbedOutcome;

/** Outcomes by embeddable address, for the page's life. */
export const embedResolutionCache = new Map<string, EmbedOutcome>();

export const APPROVED_HOSTS_KEY = 'ombrel.embed.approvedHosts';

function readApprovals(storage: Storage | null): string[] {
  try {
    const raw = storage?.getItem(APPROVED_HOSTS_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

const pageStorage = (): Storage | null => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

/** The approved hosts, read from the page's storage once, and followed by every block. */
export function createEmbedApprovals(storage: () => Storage | null = pageStorage) {
  let hosts = $state.raw<string[]>(readApprovals(storage()));
  const current = (): string[] => hosts;
  return {
    approvedHosts(): Set<string> {
      return new Set(current());
    },
    approve(host: string): void {
      const name = host.trim().toLowerCase();
      if (name === '' || current().includes(name)) return;
      hosts = [...current(), name];
      try {
        storage()?.setItem(APPROVED_HOSTS_KEY, JSON.stringify(hosts));
      } catch (error) {
        console.warn('[embed] approbation non enregistrée', error);
      }
    }
  };
}

export const embedApprovals = createEmbedApprovals();

export type ResolveCommand = (url: string) => Promise<EmbedResolution>;

/**
 * The resolution of one block: `update` with the block's embeddable address
 * and permission gives the state at once (none, ready from trust or the
 * cache, or pending); an answer then fills the cache and, when the block
 * still shows that address, changes its state. `destroy` stops the changes.
 */
export class EmbedResolver {
  #token = 0;
  #destroyed = false;

  constructor(
    private readonly resolve: ResolveCommand,
    private readonly onState: (state: EmbedState) => void,
    private readonly cache: Map<string, EmbedOutcome> = embedResolutionCache
  ) {}

  update(embeddable: string | null, allowed: boolean): EmbedState {
    const token = ++this.#token;
    if (!embeddable || !allowed) return { kind: 'none' };
    if (isTrustedEmbedUrl(embeddable)) return { kind: 'ready', url: embeddable };
    const cached = this.cache.get(embeddable);
    if (cached) return cached;
    const shortLink = isShortLink(embeddable);
    const settle = (outcome: EmbedOutcome, keep: boolean) => {
      if (keep) this.cache.set(embeddable, outcome);
      if (!this.#destroyed && token === this.#token) this.onState(outcome);
    };
    this.resolve(embeddable).then(
      (answer) => {
        if (shortLink) {
          const final = toEmbeddableUrl(typeof answer?.final_url === 'string' ? answer.final_url : '');
          settle(isTrustedEmbedUrl(final) ? { kind: 'ready', url: final } : { kind: 'refused' }, true);
        } else settle(answer?.frameable === true ? { kind: 'ready', url: embeddable } : { kind: 'refused' }, true);
      },
      // The page could not ask (no answer at all): shown anyway, except a
      // short link, which is no map until it is followed; never cached.
      () => settle(shortLink ? { kind: 'refused' } : { kind: 'ready', url: embeddable }, false)
    );
    return { kind: 'pending' };
  }

  destroy(): void {
    this.#destroyed = true;
  }
}

function isShortLink(address: string): boolean {
  try {
    return isGoogleMapsShortLink(new URL(address));
  } catch {
    return false;
  }
}
