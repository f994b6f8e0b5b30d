// The first-start steps: their texts, their order, and what finishing them
// does. The screens (OnboardingFlow.svelte) stay thin and call these.

export type OnboardingStep = 'welcome' | 'name' | 'usage' | 'preset' | 'join';
export type OnboardingPath = 'start' | 'join';
/** What a new workspace is for, in the order the usage step offers them. */
export const USAGES = ['notes', 'team', 'empty'] as const;
export type Usage = (typeof USAGES)[number];
export type Preset = 'dev' | 'simple';
export type OnboardingRequest =
  | { kind: 'start'; name: string; usage: Usage; preset: Preset | null }
  | { kind: 'join'; name: string; inviteLink: string };
/** The main button of an onboarding screen. */
export type OnboardingPrimary = { label: string; onclick: () => void; disabled?: boolean };
export type OnboardingResult = { ok: true } | { ok: false; error: string };
/** The step that finishing is at, for the progress line. */
export type OnboardingProgress =
  | { step: 'creating' }
  | { step: 'opening' }
  | { step: 'project' }
  | { step: 'pages'; done: number; total: number }
  | { step: 'joining' }
  | { step: 'openingJoined' };
export type OnboardingProgressReport = (progress: OnboardingProgress) => void;

/** How long finishing may run with only its busy state before the progress line says what it is doing. */
export const PROGRESS_DELAY_MS = 300;

export const onboardingMessages = {
  common: {
    back: 'Retour',
    continue: 'Continuer',
    busy: 'Un instant…',
    createFailed: 'Impossible de créer votre espace de travail. Réessayez.'
  },
  welcome: {
    title: 'Bienvenue dans Ombrel',
    subtitle: 'Configurez votre espace de travail.',
    start: 'Commencer',
    join: "Rejoindre l'espace d'une équipe"
  },
  name: {
    title: 'Comment doit-on vous appeler ?',
    subtitle: 'Ce nom est visible par les autres membres quand vous collaborez.',
    placeholder: 'Prénom ou pseudo',
    label: 'Votre nom'
  },
  usage: {
    title: 'Pour quoi allez-vous utiliser Ombrel ?',
    subtitle: 'On prépare votre espace de travail selon vos besoins.',
    notes: { title: 'Notes et documentation', description: 'Écrire, ranger et organiser votre travail.' },
    team: { title: "Projet d'équipe", description: 'Documenter et suivre les tâches à plusieurs.' },
    empty: { title: 'Explorer à vide', description: 'Rien de préparé.' }
  },
  preset: {
    title: 'Quel niveau de suivi ?',
    subtitle: 'Vous pourrez le changer à tout moment.',
    dev: { title: 'Développement', description: 'Validation par un tiers, cas de test, milestones.' },
    simple: { title: 'Simple', description: 'Board, chantiers et tâches.' }
  },
  join: {
    title: 'Rejoindre un espace',
    subtitle: "Collez le lien d'invitation de votre équipe.",
    placeholder: 'ombrel://…',
    label: "Lien d'invitation",
    submit: 'Rejoindre'
  },
  progress: { label: 'Progression' },
  working: {
    creating: 'Création de « Mon espace »…',
    opening: 'Ouverture de « Mon espace »…',
    project: 'Préparation du suivi de projet…',
    pages: "Préparation des pages d'exemple",
    joining: "Connexion à l'espace de l'équipe…",
    openingJoined: "Ouverture de l'espace…"
  }
} as const;

/** The progress line's text for a step. */
export function onboardingProgressText(progress: OnboardingProgress): string {
  const working = onboardingMessages.working;
  if (progress.step === 'pages') return `${working.pages} (${Math.min(progress.done + 1, progress.total)} sur ${progress.total})…`;
  return working[progress.step];
}

const PREVIOUS: Record<OnboardingStep, OnboardingStep | null> = {
  welcome: null,
  name: 'welcome',
  usage: 'name',
  preset: 'usage',
  join: 'name'
};

export function previousOnboardingStep(step: OnboardingStep): OnboardingStep | null {
  return PREVIOUS[step];
}

export function onboardingProgressSteps(path: OnboardingPath, step: OnboardingStep): OnboardingStep[] {
  if (step === 'welcome') return [];
  if (path === 'join') return ['name', 'join'];
  if (step === 'preset') return ['name', 'usage', 'preset'];
  return ['name', 'usage'];
}

/** What finishing needs of the rest of the page. */
export type OnboardingServices = {
  getProfileName(): Promise<string>;
  profile(): { username: string; email: string };
  saveProfile(name: string, username: string, email: string): Promise<void>;
  markOnboardingCompleted(): Promise<void>;
  joinFromInviteLink(link: string): Promise<{ ok: true; workspaceId: string } | { ok: false; error: string }>;
  switchToWorkspace(workspaceId: string): Promise<void>;
  createFirstWorkspace(progress: OnboardingProgressReport): Promise<{ ok: true; id: string } | { ok: false; error: unknown }>;
  applyOnboardingChoice(workspaceId: string, usage: Usage, preset: Preset | null, progress: OnboardingProgressReport): Promise<void>;
};

async function markDone(services: OnboardingServices): Promise<void> {
  try {
    await services.markOnboardingCompleted();
  } catch (error) {
    console.warn('[onboarding] drapeau non enregistré :', error);
  }
}

export async function completeOnboarding(
  request: OnboardingRequest,
  services: OnboardingServices,
  progress: OnboardingProgressReport = () => {}
): Promise<OnboardingResult> {
  let name = request.name;
  if (name === '') {
    try {
      name = await services.getProfileName();
    } catch (error) {
      console.warn('[onboarding] nom du système illisible :', error);
      name = '';
    }
  }
  if (name !== '') {
    try {
      const { username, email } = services.profile();
      await services.saveProfile(name, username, email);
    } catch (error) {
      console.warn('[onboarding] nom du profil non enregistré :', error);
    }
  }

  if (request.kind === 'join') {
    progress({ step: 'joining' });
    const joined = await services.joinFromInviteLink(request.inviteLink);
    if (!joined.ok) return joined;
    await markDone(services);
    progress({ step: 'openingJoined' });
    try {
      await services.switchToWorkspace(joined.workspaceId);
    } catch (error) {
      console.warn("[onboarding] ouverture de l'espace rejoint :", error);
    }
    return { ok: true };
  }

  progress({ step: 'creating' });
  const created = await services.createFirstWorkspace(progress);
  if (!created.ok) {
    console.warn('[onboarding] création de « Mon espace » :', created.error);
    return { ok: false, error: onboardingMessages.common.createFailed };
  }
  await markDone(services);
  // The workspace exists and the onboarding is done: a failed set-up must not keep the user here.
  try {
    await services.applyOnboardingChoice(created.id, request.preset ? 'team' : request.usage, request.preset, progress);
  } catch (error) {
    console.warn('[onboarding] préparation de « Mon espace » :', error);
  }
  return { ok: true };
}
