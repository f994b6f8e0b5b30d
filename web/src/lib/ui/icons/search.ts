// The French words that reach English icon names and tags, and the search
// of the library's icons by them (the accent folding is ../fold.ts, which the
// page's first load reads without these words).

import { foldAccents } from '../fold';
import { allLibraryIcons, type LibraryIconRecord } from './library.svelte';

export { foldAccents, foldMarks } from '../fold';

const entries: [string, string][] = [
  ['maison', 'home, house'], ['accueil', 'home, house'], ['coeur', 'heart'], ['etoile', 'star'], ['dossier', 'folder'],
  ['fichier', 'file'], ['document', 'file, document'], ['utilisateur', 'user'], ['personne', 'user'], ['gens', 'users'],
  ['equipe', 'users'], ['calendrier', 'calendar'], ['date', 'calendar'], ['horloge', 'clock'], ['heure', 'clock'],
  ['reglages', 'settings'], ['parametres', 'settings'], ['recherche', 'search'], ['chercher', 'search'], ['poubelle', 'trash'],
  ['supprimer', 'trash, delete'], ['corbeille', 'trash'], ['crayon', 'pencil, pen'], ['modifier', 'pencil, edit'],
  ['ecrire', 'pen, pencil'], ['image', 'image'], ['photo', 'image, camera'], ['appareil', 'camera'], ['video', 'video'],
  ['musique', 'music'], ['son', 'volume, music'], ['livre', 'book'], ['drapeau', 'flag'], ['cloche', 'bell'],
  ['alerte', 'alert, warning'], ['attention', 'warning, danger'], ['cadenas', 'lock'], ['verrou', 'lock'], ['cle', 'key'],
  ['bouclier', 'shield'], ['oeil', 'eye'], ['courrier', 'mail'], ['message', 'message'], ['telephone', 'phone'],
  ['fusee', 'rocket'], ['eclair', 'bolt, flash, lightning'], ['feu', 'fire, flame'], ['ampoule', 'lightbulb'],
  ['idee', 'lightbulb'], ['cible', 'target'], ['objectif', 'target'], ['graphique', 'chart'], ['tableau', 'table'],
  ['argent', 'banknote, coins, wallet'], ['panier', 'cart, basket, bag'], ['cadeau', 'gift'], ['colis', 'package, box'],
  ['voiture', 'car'], ['avion', 'plane'], ['carte', 'map'], ['monde', 'globe'], ['terre', 'earth, globe'], ['soleil', 'sun'],
  ['lune', 'moon'], ['nuage', 'cloud'], ['arbre', 'tree'], ['fleur', 'leaf, plant'], ['chat', 'cat'], ['chien', 'dog'],
  ['cafe', 'coffee'], ['outil', 'tool, hammer'], ['reglage', 'tuning, slider'], ['fleche', 'arrow'], ['croix', 'x'],
  ['plus', 'plus'], ['moins', 'minus'], ['coche', 'check'], ['valide', 'check'], ['lien', 'link'], ['etiquette', 'tag'],
  ['epingle', 'pin'], ['filtre', 'filter'], ['code', 'code'], ['base', 'database'], ['serveur', 'server'],
  ['telecharger', 'download'], ['televerser', 'upload'], ['partager', 'share'], ['copier', 'copy'], ['imprimer', 'printer'],
  ['jeu', 'gamepad'], ['sport', 'dumbbell'], ['sante', 'heart-pulse, activity'], ['medaille', 'medal'], ['trophee', 'trophy'],
  ['couronne', 'crown'], ['batiment', 'building'], ['usine', 'factory'], ['boutique', 'store'], ['porte', 'door'],
  ['cadre', 'frame'], ['couleur', 'palette, color'], ['pinceau', 'brush, paintbrush']
];

export const iconKeywords: ReadonlyMap<string, readonly string[]> = new Map(entries.map(([word, fragments]) => [word, fragments.split(', ')]));

/** The folded search text, then the English fragments its whole text maps to. */
export function searchTerms(text: string): string[] {
  const q = foldAccents(text.trim());
  if (q === '') return [];
  return [q, ...(iconKeywords.get(q) ?? [])];
}

/** Icons whose name or a tag holds the folded text or one of its English fragments, in catalogue order. */
export function searchLibraryIcons(text: string, from: readonly LibraryIconRecord[] = allLibraryIcons()): LibraryIconRecord[] {
  const terms = searchTerms(text);
  if (terms.length === 0) return [...from];
  return from.filter((icon) => terms.some((term) => icon.name.includes(term) || icon.tags.some((tag) => tag.includes(term))));
}
