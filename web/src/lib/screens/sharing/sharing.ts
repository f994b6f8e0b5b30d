// What the sharing section writes: role labels, the invitation rows' texts
// and the invitation link. Pure functions; the section's state lives in
// sharing-section.svelte.ts.

import type { Invitation } from '$lib/api/commands/auth';

export const ROLE_LABELS: Record<string, string> = {
  owner: 'Propriétaire',
  admin: 'Administrateur',
  editor: 'Éditeur',
  viewer: 'Lecteur'
};

/** The roles an invitation or an access may give; never owner. */
export const GRANTABLE_ROLES = ['admin', 'editor', 'viewer'] as const;

export const roleLabel = (role: string): string => ROLE_LABELS[role] ?? role;

export const VALIDITY_CHOICES = [
  { value: 86400, label: '1 jour' },
  { value: 604800, label: '7 jours' },
  { value: 2592000, label: '30 jours' },
  { value: 0, label: "N'expire pas" }
] as const;

export const USES_CHOICES = [
  { value: 1, label: '1 personne' },
  { value: 5, label: '5 personnes' },
  { value: 25, label: '25 personnes' },
  { value: 0, label: 'Sans limite' }
] as const;

/** A time in seconds as a local fr-FR date. */
export const formatDate = (seconds: number): string => new Date(seconds * 1000).toLocaleDateString('fr-FR');

type InvitationState = Pick<Invitation, 'expires_at' | 'max_uses' | 'use_count'>;

const isExpired = (invitation: InvitationState, nowMs: number): boolean =>
  invitation.expires_at !== null && invitation.expires_at * 1000 <= nowMs;

const isUsedUp = (invitation: InvitationState): boolean =>
  invitation.max_uses !== null && invitation.use_count >= invitation.max_uses;

/** An expired or used-up link, shown muted. */
export const isSpent = (invitation: InvitationState, nowMs: number): boolean => isExpired(invitation, nowMs) || isUsedUp(invitation);

export function validityText(invitation: InvitationState, nowMs: number): string {
  if (isExpired(invitation, nowMs)) return 'Expiré';
  if (isUsedUp(invitation)) return 'Épuisé';
  if (invitation.expires_at === null) return "N'expire pas";
  return `Jusqu'au ${formatDate(invitation.expires_at)}`;
}

export const usesText = (invitation: InvitationState): string =>
  invitation.max_uses === null ? String(invitation.use_count) : `${invitation.use_count} / ${invitation.max_uses}`;

export type InviteLinkParts = {
  /** The websocket base address of the workspace's content sync. */
  syncBaseUrl: string;
  workspaceId: string;
  secret: string;
  workspaceName: string;
  /**
   * This computer's network address, when known, and only for a workspace
   * this program serves itself: a remote server's link keeps the address
   * the user gave, 127.0.0.1 included.
   */
  localIp: string | null;
};

/**
 * The link a guest pastes to join: ombrel:// after ws, ombrels:// after wss,
 * the server with the local host name replaced by the network address when
 * this program serves it (a guest's "localhost" is not this computer), the
 * workspace id and the query.
 */
export function buildInviteLink(parts: InviteLinkParts): string {
  const base = parts.syncBaseUrl.trim();
  const secure = base.startsWith('wss://');
  let address = base.replace(/^wss?:\/\//, '').replace(/\/+$/, '');
  if (parts.localIp) address = address.replace(/^(localhost|127\.0\.0\.1)(?=$|:)/, parts.localIp);
  const query = new URLSearchParams({ invite: parts.secret, name: parts.workspaceName });
  return `${secure ? 'ombrels' : 'ombrel'}://${address}/${parts.workspaceId}?${query.toString()}`;
}
