// What the toolbar and the object menus offer for an object, and the
// sentences they show after a retyping or a template: pure functions over
// records, so that the components only draw them.

import { canHoldChildren, hasOwnSurface, type TreeNode } from '$lib/api/model';
import type { PlanEntry, RetypingOutcome, RetypingPlan, TemplateApplication } from '$lib/api/records';
import { valueKindLabels, type ValueKind } from '$lib/api/values';
import type { ActiveSurface } from '$lib/stores/workspace.svelte';
import type { MenuItem } from '$lib/ui/menu';

export const UNTITLED = 'Sans titre';

/** Whiteboards and tasks keep their type: they are never retyped nor offered as a target. */
export const isChangeableType = (typeId: string | null | undefined): boolean => !!typeId && !hasOwnSurface(typeId);
/** Only objects of an open type can be saved as a template. */
export const isTemplateCapable = (typeId: string | null | undefined): boolean => !!typeId && !hasOwnSurface(typeId);

/** The object whose page the toolbar serves: the active surface's, whatever the home shows over it. */
export function shownObjectId(surface: ActiveSurface, selectedTypeId: string): string {
  if (surface.kind !== 'object' || !surface.id || selectedTypeId !== '') return '';
  return surface.id;
}

export type ToolbarItem = 'sidebar' | 'favorite' | 'info' | 'actions' | 'readonly' | 'share' | 'panel';

/** The toolbar's items, left group then right group. */
export function toolbarItems(objectShown: boolean, readOnly: boolean): ToolbarItem[] {
  const items: ToolbarItem[] = ['sidebar'];
  if (objectShown) items.push('favorite', 'info');
  if (objectShown && !readOnly) items.push('actions');
  if (readOnly) items.push('readonly');
  if (objectShown) items.push('share');
  items.push('panel');
  return items;
}

export type ActionsMenuFacts = {
  isTemplate: boolean;
  typeId: string;
  hasTemplates: boolean;
  projectEnabled: boolean;
  linkableWorkstreams: number;
};

/** The items of the ⋯ menu, in their order. */
export function objectActionsMenuItems(facts: ActionsMenuFacts): MenuItem[] {
  const items: MenuItem[] = [];
  const templateItems = !facts.isTemplate && isTemplateCapable(facts.typeId);
  if (!facts.isTemplate) items.push({ id: 'place', label: 'Ranger dans la sidebar', sublabel: '›' });
  if (isChangeableType(facts.typeId)) items.push({ id: 'change-type', label: 'Changer de Type' });
  if (templateItems) items.push({ id: 'save-as-template', label: 'Enregistrer comme modèle' });
  if (templateItems && facts.hasTemplates) items.push({ id: 'apply-template', label: 'Appliquer un modèle…' });
  if (facts.projectEnabled) items.push({ id: 'create-workstream', label: 'Créer un chantier pour cet objet' });
  if (facts.projectEnabled && facts.linkableWorkstreams > 0) items.push({ id: 'link-workstream', label: 'Lier à un chantier' });
  items.push({ id: 'delete', label: 'Mettre à la corbeille', variant: 'danger' });
  return items;
}

export type ContextMenuFacts = { isViewer: boolean; canBePlaced: boolean; canChangeType: boolean; isFavorite: boolean };

/** The items of an object row's context menu. */
export function objectContextMenuItems(facts: ContextMenuFacts): MenuItem[] {
  const items: MenuItem[] = [];
  if (!facts.isViewer && facts.canBePlaced) items.push({ id: 'place', label: "Ranger l'objet dans la sidebar", sublabel: '›' });
  if (!facts.isViewer && facts.canChangeType) items.push({ id: 'change-type', label: 'Changer le type' });
  if (!facts.isViewer) items.push({ id: 'rename', label: "Renommer l'objet" });
  items.push({ id: 'favorite', label: facts.isFavorite ? "Retirer l'objet des favoris" : "Ajouter l'objet aux favoris" });
  if (!facts.isViewer) items.push({ id: 'trash', label: "Mettre l'objet à la corbeille", variant: 'danger' });
  return items;
}

/** The template name offered for an object. */
export const templateNameFor = (objectName: string): string => `Modèle — ${objectName.trim() === '' ? UNTITLED : objectName}`;

// ---- placement -------------------------------------------------------------------

export type Destination = { id: string | null; name: string; label: string };

const ROOT: Destination = { id: null, name: 'Racine', label: 'Racine' };
const INDENT = '\u3000';

/**
 * Where an object can be placed: the root, then every entry that can hold
 * children (folders, objects but whiteboards) in tree order, depth first, leaving out the object and
 * everything under it (a placement there would make a loop).
 */
export function placementDestinations(tree: readonly TreeNode[], objectId: string): Destination[] {
  const found: Destination[] = [ROOT];
  const walk = (nodes: readonly TreeNode[], depth: number) => {
    for (const node of nodes) {
      if (node.id === objectId) continue;
      if (canHoldChildren(node)) {
        const name = node.name.trim() === '' ? UNTITLED : node.name;
        found.push({ id: node.id, name, label: INDENT.repeat(depth) + name });
      }
      walk(node.children, depth + 1);
    }
  };
  walk(tree, 0);
  return found;
}

// ---- retyping ---------------------------------------------------------------------

/** A plan with nothing to carry, convert, localise or absorb is applied without asking. */
export const planIsEmpty = (plan: RetypingPlan): boolean =>
  plan.carried.length === 0 && plan.convertible.length === 0 && plan.localized.length === 0 && plan.absorbed.length === 0;

/** A list's length, or null when the answer holds no list: an unknown count is never zero. */
const countOf = (list: unknown): number | null => (Array.isArray(list) ? list.length : null);

/** " — 2 valeurs reprises, 1 convertie", or nothing when no count is known and above zero. */
export function retypingSummary(outcome: Partial<RetypingOutcome>): string {
  const parts: string[] = [];
  const add = (count: number | null, one: string, many: string) => {
    if (count !== null && count > 0) parts.push(`${count} ${count > 1 ? many : one}`);
  };
  add(countOf(outcome.carried), 'valeur reprise', 'valeurs reprises');
  add(countOf(outcome.converted), 'convertie', 'converties');
  add(countOf(outcome.absorbed), 'fusionnée', 'fusionnées');
  add(countOf(outcome.localized), 'devenue locale', 'devenues locales');
  return parts.length === 0 ? '' : ` — ${parts.join(', ')}`;
}

export const retypingToast = (typeName: string, outcome: Partial<RetypingOutcome>): string =>
  `Type changé pour « ${typeName} »${retypingSummary(outcome)}`;

export const valueKindLabel = (kind: string | null): string => (kind ? (valueKindLabels.get(kind as ValueKind) ?? kind) : '');

const entryName = (entry: PlanEntry): string => entry.name ?? '';

/** The lines of the confirmation's recap; each section only when it has entries. */
export function retypingRecap(plan: RetypingPlan, typeName: string) {
  const absorbed = plan.absorbed.length;
  return {
    carried: plan.carried.length === 0 ? null : `Reprises : ${plan.carried.map(entryName).join(', ')} — même nom, même nature.`,
    absorbed:
      absorbed === 0
        ? null
        : {
            heading:
              absorbed === 1
                ? `1 propriété de cet objet va être fusionnée avec celle de « ${typeName} » :`
                : `${absorbed} propriétés de cet objet vont être fusionnées avec celles de « ${typeName} » :`,
            lines: plan.absorbed.map((entry) => `${entryName(entry)} (cet objet) → ${entry.targetName ?? entryName(entry)} (${typeName})`),
            closing: absorbed === 1 ? 'Sa valeur sera conservée.' : 'Leurs valeurs seront conservées.'
          },
    localized:
      plan.localized.length === 0
        ? null
        : `Deviennent des propriétés de cet objet : ${plan.localized.map(entryName).join(', ')}. Leurs valeurs sont conservées, « ${typeName} » ne les déclare simplement pas.`,
    convertible: plan.convertible.map((entry) => ({
      id: entry.definitionId ?? '',
      label: `${entryName(entry)} — ${valueKindLabel(entry.valueKind)} → ${valueKindLabel(entry.targetValueKind)}`
    }))
  };
}

// ---- templates --------------------------------------------------------------------

const known = (count: unknown): number | null => (typeof count === 'number' && Number.isFinite(count) && count >= 0 ? count : null);

/**
 * The toast after a template was applied. A count the answer did not give
 * is unknown, not zero: with nothing known added the sentence then claims
 * neither additions nor "nothing to add".
 */
export function templateSentence(result: Partial<TemplateApplication>): string {
  const parts: string[] = [];
  let unknown = false;
  const add = (value: unknown, word: string) => {
    const count = known(value);
    if (count === null) unknown = true;
    else if (count > 0) parts.push(`${count} ${word}${count > 1 ? 's' : ''}`);
  };
  add(result.propertiesAdded, 'propriété');
  add(result.relationsAdded, 'relation');
  add(result.tagsAdded, 'tag');
  if (result.contentApplied === true) parts.push('le texte');
  if (parts.length > 0) return `Modèle appliqué : ${parts.join(', ')} ajouté${parts.length > 1 ? 's' : ''}.`;
  return unknown ? 'Modèle appliqué.' : 'Modèle appliqué : rien à ajouter, tout était déjà rempli.';
}

/** Where the type picker of a row menu stands: at the press, kept inside the window. */
export function typePickerPosition(anchor: { bottom: number; left: number }, view: { width: number; height: number }): { top: number; left: number } {
  return { top: Math.max(8, Math.min(anchor.bottom, view.height - 300)), left: Math.max(8, Math.min(anchor.left, view.width - 220)) };
}
