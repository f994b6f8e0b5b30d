// The status line above a document that cannot be reached or edited: which
// one shows, and what it says.

export type OfflineNoticeKind = 'originRefused' | 'unavailable' | 'serverDown' | 'revoked' | 'unbuildable' | 'offline' | 'offlineReader';

/** The fixed texts; "serverDown" names the port and "originRefused" the origin, each made by its own function. */
export const offlineNoticeTexts: Readonly<Record<Exclude<OfflineNoticeKind, 'serverDown' | 'originRefused'>, string>> = {
  revoked: 'Accès révoqué — cette copie locale est en lecture seule et ne se synchronise plus.',
  unavailable: "Hors ligne — ce contenu n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion.",
  unbuildable:
    "Lecture seule — ce document contient des éléments que cette version ne sait pas afficher. Mettez l'application à jour pour le modifier.",
  offline: 'Hors ligne — vos modifications sont enregistrées sur cet appareil et seront envoyées au retour de la connexion.',
  // A reader's edits are refused: nothing of theirs waits to be sent.
  offlineReader: 'Hors ligne.'
};

export type NoticeInputs = {
  contentState: string;
  originRefused?: boolean;
  serverDown?: boolean;
  revoked: boolean;
  readOnlyCopy: boolean;
  offline: boolean;
  /** The user's role on the workspace lets them read only. */
  reader?: boolean;
};

/**
 * The notice to show, most pressing first: a server that refuses this page
 * (the cause of whatever else shows), unreachable content, the local server
 * down, a revoked access, a read-only copy, then offline.
 */
export function offlineNoticeKind(inputs: NoticeInputs): OfflineNoticeKind | null {
  if (inputs.originRefused) return 'originRefused';
  if (inputs.contentState === 'unavailable') return 'unavailable';
  if (inputs.serverDown) return 'serverDown';
  if (inputs.revoked) return 'revoked';
  if (inputs.readOnlyCopy) return 'unbuildable';
  if (inputs.offline) return inputs.reader ? 'offlineReader' : 'offline';
  return null;
}

/** Every kind but the offline ones blocks editing and shows on the warning background. */
export const isBlockingNotice = (kind: OfflineNoticeKind): boolean => kind !== 'offline' && kind !== 'offlineReader';
