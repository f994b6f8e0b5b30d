// Accent-insensitive search, and the French words that reach English icon
// names and tags.

/** Decomposed, without the combining accents, in lower case. */
export function foldMarks(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/**
 * foldMarks, and œ and æ, which have no decomposition, written as their two
 * letters, as the native search index folds them ("oeuf" finds "Œuf").
 */
export function foldAccents(text: string): string {
  return foldMarks(text).replace(/œ/g, 'oe').replace(/æ/g, 'ae');
}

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
