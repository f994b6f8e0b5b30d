// Adding a workspace to the list: the steps of the flow, their order, and
// what submitting each road does. The screens stay thin and call these.

import { failureText } from '$lib/api/command';
import type { OnboardingStep, Preset, Usage } from '$lib/start/onboarding';

export type AddWorkspaceKind = 'create' | 'server' | 'import' | 'join';
/** The usage, preset and join steps are the onboarding's own. */
export type AddWorkspaceStep = 'choice' | 'name' | 'server' | 'file' | Extract<OnboardingStep, 'usage' | 'preset' | 'join'>;

export type AddWorkspaceRequest =
  | { kind: 'create'; name: string; usage: Usage; preset: Preset | null }
  | { kind: 'server'; name: string; serverUrl: string; secret: string; usage: Usage; preset: Preset | null }
  | { kind: 'import'; name: string; dbPath: string }
  | { kind: 'join'; inviteLink: string };

export type AddWorkspaceResult = { ok: true } | { ok: false; error: string };

export const addWorkspaceTexts = {
  common: { cancel: 'Annuler', continue: 'Continuer' },
  choice: {
    title: 'Ajouter un workspace',
    subtitle: 'Créez un espace, reprenez-en un, ou rejoignez celui d’une équipe.',
    create: { title: 'Créer un workspace', description: 'Un nouvel espace vide, sur cet ordinateur.' },
    server: { title: 'Créer sur un serveur', description: 'Un espace partagé, hébergé sur votre serveur.' },
    import: { title: 'Importer un workspace', description: 'Reprendre un espace depuis son fichier .db.' },
    join: { title: 'Rejoindre un workspace', description: 'Avec le lien d’invitation reçu de votre équipe.' }
  },
  name: {
    title: 'Comment s’appelle ce workspace ?',
    subtitle: 'Vous pourrez le renommer à tout moment.',
    label: 'Nom du workspace',
    placeholder: 'ex : Mon projet'
  },
  server: {
    title: 'Sur quel serveur ?',
    subtitle: 'Le workspace est créé sur le serveur, avec vous comme propriétaire.',
    urlLabel: 'URL ou IP du serveur',
    urlPlaceholder: '192.168.1.20:3001 ou wss://serveur.exemple.fr',
    secretLabel: 'Secret du serveur',
    secretPlaceholder: 'Secret de création configuré sur le serveur',
    hint: 'Partagez ensuite un lien d’invitation pour que d’autres puissent le rejoindre depuis n’importe où.'
  },
  usage: { title: 'Pour quoi allez-vous utiliser ce workspace ?' },
  file: {
    title: 'Importer un workspace',
    subtitle: 'Une copie est ajoutée à Ombrel ; le fichier d’origine n’est pas modifié.',
    pathLabel: 'Fichier du workspace',
    dropHere: 'Glissez ici le fichier .db de votre workspace',
    pick: 'Parcourir…',
    change: 'Choisir un autre fichier',
    reading: 'Lecture du fichier…',
    nameLabel: 'Nom du workspace',
    namePlaceholder: 'ex : Mon projet',
    submit: 'Importer',
    pickFailed: 'Impossible d’ouvrir le sélecteur de fichier.',
    notADb: 'Ce fichier n’est pas un .db — déposez le fichier de votre workspace.',
    readFailed: 'Impossible de lire ce fichier.',
    tooBigToDrop: 'Ce fichier est trop volumineux pour être déposé. Passez par « Parcourir… ».',
    stageFailed: 'Impossible de récupérer le fichier déposé.'
  },
  errors: {
    createFailed: 'Impossible de créer ce workspace. Réessayez.',
    importFailed: 'Impossible d’importer ce workspace. Vérifiez le fichier choisi.'
  },
  toast: {
    created: (name: string) => `Workspace « ${name} » créé.`,
    createdRemote: (name: string) => `Workspace « ${name} » créé sur le serveur.`,
    imported: (name: string) => `Workspace « ${name} » importé.`,
    joined: (name: string) => `Workspace « ${name} » rejoint.`
  }
} as const;

const FIRST_STEP: Record<AddWorkspaceKind, AddWorkspaceStep> = { create: 'name', server: 'name', import: 'file', join: 'join' };

export const firstStepOf = (kind: AddWorkspaceKind): AddWorkspaceStep => FIRST_STEP[kind];

export const stepAfterName = (kind: AddWorkspaceKind): AddWorkspaceStep => (kind === 'server' ? 'server' : 'usage');

/** Where Back leads; null on the first step, where the flow closes. */
export function previousStep(kind: AddWorkspaceKind, step: AddWorkspaceStep): AddWorkspaceStep | null {
  switch (step) {
    case 'choice':
      return null;
    case 'name':
    case 'file':
    case 'join':
      return 'choice';
    case 'server':
      return 'name';
    case 'usage':
      return kind === 'server' ? 'server' : 'name';
    case 'preset':
      return 'usage';
  }
}

/** The dots under the screen: none on the choice and for the roads of one screen. */
export function progressSteps(kind: AddWorkspaceKind, step: AddWorkspaceStep): AddWorkspaceStep[] {
  if (step === 'choice' || kind === 'import' || kind === 'join') return [];
  const steps: AddWorkspaceStep[] = kind === 'server' ? ['name', 'server', 'usage'] : ['name', 'usage'];
  if (step === 'preset') steps.push('preset');
  return steps;
}

/** What submitting needs of the rest of the page. */
export type AddWorkspaceDeps = {
  createWorkspace(name: string): Promise<{ id: string }>;
  createRemoteWorkspace(request: {
    name: string;
    serverUrl: string;
    secret: string;
    username: string;
    displayName: string;
    email: string;
  }): Promise<{ id: string }>;
  importWorkspaceDb(name: string, dbPath: string): Promise<{ id: string }>;
  loadWorkspaces(): Promise<void>;
  profile(): { name: string; username: string; email: string };
  /** Makes a listed workspace the chosen one and opens it. */
  openWorkspace(id: string): Promise<void>;
  applyOnboardingChoice(workspaceId: string, usage: Usage, preset: Preset | null): Promise<void>;
  joinWithInviteLink(link: string): Promise<{ ok: true; name: string } | { ok: false; error: string }>;
  toast(message: string): void;
};

/** The text with every occurrence of the secret masked: it is never shown nor logged. */
export function withoutSecret(text: string, secret: string): string {
  return secret === '' ? text : text.split(secret).join('••••');
}

async function openBestEffort(deps: AddWorkspaceDeps, id: string, label: string): Promise<void> {
  try {
    await deps.openWorkspace(id);
  } catch (error) {
    console.warn(`[addWorkspace] ouverture du workspace ${label} :`, error);
  }
}

async function prepare(deps: AddWorkspaceDeps, id: string, usage: Usage, preset: Preset | null): Promise<void> {
  // The workspace exists: a failed set-up must not invite the user to create it twice.
  try {
    await deps.applyOnboardingChoice(id, preset ? 'team' : usage, preset);
  } catch (error) {
    console.warn('[addWorkspace] préparation du workspace :', error);
  }
}

export async function runAddWorkspace(request: AddWorkspaceRequest, deps: AddWorkspaceDeps): Promise<AddWorkspaceResult> {
  switch (request.kind) {
    case 'create': {
      const name = request.name.trim();
      let created: { id: string };
      try {
        created = await deps.createWorkspace(name);
      } catch (error) {
        console.warn('[addWorkspace] création du workspace :', error);
        return { ok: false, error: failureText(error, addWorkspaceTexts.errors.createFailed) };
      }
      await openBestEffort(deps, created.id, 'créé');
      await prepare(deps, created.id, request.usage, request.preset);
      deps.toast(addWorkspaceTexts.toast.created(name));
      return { ok: true };
    }
    case 'server': {
      const name = request.name.trim();
      const secret = request.secret.trim();
      const { name: displayName, username, email } = deps.profile();
      let created: { id: string };
      try {
        created = await deps.createRemoteWorkspace({ name, serverUrl: request.serverUrl.trim(), secret, username, displayName, email });
        await deps.loadWorkspaces();
      } catch (error) {
        // The command's error keeps what was sent, the secret included: only its text goes on, masked.
        const text = withoutSecret(failureText(error), secret);
        console.warn('[addWorkspace] création sur le serveur :', text);
        // A creation left without an answer may have been made: the native side lists it all the same.
        await deps.loadWorkspaces().catch(() => {});
        return { ok: false, error: text };
      }
      await openBestEffort(deps, created.id, 'distant créé');
      await prepare(deps, created.id, request.usage, request.preset);
      deps.toast(addWorkspaceTexts.toast.createdRemote(name));
      return { ok: true };
    }
    case 'import': {
      const name = request.name.trim();
      let imported: { id: string };
      try {
        imported = await deps.importWorkspaceDb(name, request.dbPath);
      } catch (error) {
        console.warn('[addWorkspace] import du workspace :', error);
        return { ok: false, error: failureText(error, addWorkspaceTexts.errors.importFailed) };
      }
      await openBestEffort(deps, imported.id, 'importé');
      deps.toast(addWorkspaceTexts.toast.imported(name));
      return { ok: true };
    }
    case 'join': {
      const joined = await deps.joinWithInviteLink(request.inviteLink.trim());
      if (!joined.ok) return { ok: false, error: joined.error };
      deps.toast(addWorkspaceTexts.toast.joined(joined.name));
      return { ok: true };
    }
  }
}
