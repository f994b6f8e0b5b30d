// Which screen the root layout shows first: the onboarding steps for a new
// installation, the workspace otherwise. Nothing is shown while "loading".

export type Phase = 'loading' | 'onboarding' | 'app';

/** Loads the preferences and asks the onboarding question together. */
export async function decidePhase(
  loadPreferences: () => Promise<void>,
  shouldShowOnboarding: () => Promise<boolean>
): Promise<Exclude<Phase, 'loading'>> {
  const [, show] = await Promise.all([
    loadPreferences(),
    shouldShowOnboarding().catch((error: unknown) => {
      console.warn('[onboarding] question du premier démarrage sans réponse', error);
      return false;
    })
  ]);
  return show === true ? 'onboarding' : 'app';
}
