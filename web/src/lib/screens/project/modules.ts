// The project module's switches as the modules dialog lists them: the
// three optional features in their order, the flag each one reads, and the
// titles of the switches.
import type { PmStore } from '$lib/stores/pm.svelte';

export type ModuleFeatureKey = 'validation' | 'milestones' | 'test_cases';
export type ModuleFeature = { key: ModuleFeatureKey; name: string; description: string };

export const MODULE_FEATURES: readonly ModuleFeature[] = [
  { key: 'validation', name: 'Validation par un tiers', description: "Colonne « En validation » — l'auteur ne valide pas sa propre tâche." },
  { key: 'milestones', name: 'Milestones', description: 'Objectifs datés, vue Milestones.' },
  { key: 'test_cases', name: 'Cas de test', description: 'Vérifications rejouables sur la page chantier.' }
];

type Flags = Pick<PmStore, 'validationEnabled' | 'milestonesEnabled' | 'testCasesEnabled'>;

export function featureOn(flags: Flags, key: ModuleFeatureKey): boolean {
  if (key === 'validation') return flags.validationEnabled;
  if (key === 'milestones') return flags.milestonesEnabled;
  return flags.testCasesEnabled;
}

export const moduleSwitchTitle = (on: boolean): string => (on ? 'Désactiver la gestion de projet' : 'Activer la gestion de projet');

export const featureSwitchTitle = (feature: ModuleFeature, on: boolean): string => `${on ? 'Désactiver' : 'Activer'} : ${feature.name}`;
