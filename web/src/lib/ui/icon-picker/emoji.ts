// The emoji of the icon picker, with unaccented French keywords (and a few
// common English words), compiled into the page: no loading.
import { foldAccents } from '../icons/search';

export type EmojiRow = readonly [emoji: string, keywords: readonly string[]];
export type EmojiCategory = readonly [title: string, rows: readonly EmojiRow[]];

const rows = (text: string): EmojiRow[] =>
  text
    .trim()
    .split('\n')
    .map((line) => {
      const [emoji, words] = line.trim().split(' | ');
      return [emoji, words.split(', ')] as const;
    });

export const emojiTable: readonly EmojiCategory[] = [
  [
    'Smileys & émotions',
    rows(`
      😀 | sourire, content, heureux
      😃 | sourire, joie, content
      😄 | rire, joie, sourire
      😁 | grand sourire, dents
      😆 | rire, plisse
      😅 | sueur, soulagement, rire
      🤣 | mdr, rire, pleurer de rire
      😂 | rire, larme, mdr
      🙂 | sourire leger
      😉 | clin d'oeil, complice
      😊 | timide, sourire, rougir
      😍 | amour, coeur, yeux
      🥰 | amour, coeurs, tendresse
      😘 | bisou, coeur
      😎 | cool, lunettes de soleil
      🤔 | reflexion, penser, hmm
      😐 | neutre, indifferent
      😴 | dormir, sommeil, fatigue
      😢 | triste, larme, pleurer
      😭 | pleurer, sanglot, triste
      😡 | colere, furieux, rouge
      😱 | peur, cri, horreur
      🤯 | explosion, choc, stupefait
      ❤️ | coeur rouge, amour
      💔 | coeur brise, rupture
      💯 | cent, parfait, score
    `)
  ],
  [
    'Gestes & personnes',
    rows(`
      👋 | bonjour, salut, main, bye
      👍 | pouce, bien, ok, oui
      👎 | pouce en bas, non, mauvais
      👏 | applaudir, bravo
      🙌 | hourra, celebration, mains
      🙏 | merci, priere, svp
      💪 | force, muscle, biceps
      ✌️ | victoire, paix
      🤝 | poignee de main, accord
      ✍️ | ecrire, main
      👀 | yeux, regarder, voir
      🧠 | cerveau, intelligence, idee
      👤 | personne, silhouette, utilisateur
      👥 | gens, groupe, equipe
      🧑‍💻 | developpeur, informaticien, laptop
      👩‍🏫 | enseignante, professeur, ecole
    `)
  ],
  [
    'Animaux & nature',
    rows(`
      🐶 | chien
      🐱 | chat
      🐭 | souris
      🦊 | renard
      🐻 | ours
      🐼 | panda
      🦁 | lion
      🐸 | grenouille
      🐝 | abeille
      🦋 | papillon
      🐢 | tortue
      🐙 | pieuvre, poulpe
      🌳 | arbre
      🌵 | cactus
      🌸 | fleur de cerisier, fleur, printemps
      🌻 | tournesol, fleur
      🍀 | trefle, chance
      🍁 | feuille d'erable, automne
      ☀️ | soleil, meteo
      🌙 | lune, nuit
      ⭐ | etoile
      🔥 | feu, flamme
      🌈 | arc-en-ciel
      ❄️ | flocon, neige, hiver
    `)
  ],
  [
    'Nourriture & boissons',
    rows(`
      🍏 | pomme verte
      🍎 | pomme rouge, pomme
      🍌 | banane
      🍓 | fraise
      🍇 | raisin
      🍋 | citron
      🥑 | avocat
      🥕 | carotte
      🥐 | croissant
      🥖 | baguette, pain
      🧀 | fromage
      🍕 | pizza
      🍔 | hamburger, burger
      🍰 | gateau, part
      🍫 | chocolat
      ☕ | cafe, boisson chaude
      🍵 | the
      🍷 | vin, verre
      🍺 | biere
    `)
  ],
  [
    'Activités & sports',
    rows(`
      ⚽ | football, foot
      🏀 | basket, ballon
      🎾 | tennis
      🏉 | rugby
      🚴 | velo, cyclisme
      🏊 | natation, nager
      🎯 | cible, objectif, flechettes
      🎮 | jeu video, manette
      🎲 | de, jeu
      ♟️ | echecs
      🎨 | peinture, art, palette
      🎸 | guitare, musique
      🏆 | trophee, coupe, victoire
      🥇 | medaille d'or, premier
      🎉 | fete, bravo, confettis
      🎁 | cadeau
    `)
  ],
  [
    'Voyage & lieux',
    rows(`
      🚗 | voiture
      🚕 | taxi
      🚌 | bus
      🚲 | velo, bicyclette
      🚆 | train
      ✈️ | avion, vol
      🚀 | fusee, lancement
      ⛵ | voilier, bateau
      🗺️ | carte du monde, carte
      🌍 | terre, monde, europe afrique
      🏠 | maison
      🏢 | immeuble, bureau
      🏫 | ecole
      🏥 | hopital
      🏰 | chateau
      🗼 | tour, paris
      ⛰️ | montagne
      🏖️ | plage, vacances
    `)
  ],
  [
    'Objets',
    rows(`
      ⌚ | montre
      📱 | telephone, mobile, smartphone
      💻 | ordinateur portable, laptop
      🖥️ | ordinateur, ecran
      ⌨️ | clavier
      🖨️ | imprimante
      📷 | appareil photo, photo
      💡 | ampoule, idee
      🔋 | batterie
      📚 | livres, bibliotheque
      📖 | livre ouvert, lecture
      📝 | memo, note, crayon
      📅 | calendrier, date
      📌 | punaise, epingle
      📎 | trombone
      ✂️ | ciseaux
      🔒 | cadenas, verrouille
      🔑 | cle
      🔨 | marteau, outil
      🧰 | boite a outils
      📦 | colis, paquet, carton
      ✉️ | enveloppe, courrier
      💰 | sac d'argent, argent
      🗑️ | poubelle, corbeille
    `)
  ],
  [
    'Symboles',
    rows(`
      ℹ️ | information, info
      ⚠️ | attention, avertissement, danger
      🚫 | interdit, defense
      ✅ | coche, valide, fait
      ❌ | croix, erreur, non
      ❓ | question, point d'interrogation
      ❗ | exclamation, important
      ➕ | plus, ajouter
      ➖ | moins
      ➡️ | fleche droite
      ⬅️ | fleche gauche
      🔄 | actualiser, boucle
      🔔 | cloche, notification
      💬 | bulle, message, discussion
      ♻️ | recyclage
      🟢 | rond vert, vert
      🔴 | rond rouge, rouge
      🟡 | rond jaune, jaune
      🔵 | rond bleu, bleu
      ⭕ | cercle
    `)
  ],
  [
    'Drapeaux',
    rows(`
      🏳️ | drapeau blanc
      🏴 | drapeau noir
      🏁 | drapeau a damier, course, arrivee
      🚩 | drapeau rouge, alerte
      🏳️‍🌈 | drapeau arc-en-ciel, fierte
      🇫🇷 | drapeau france, france
      🇧🇪 | drapeau belgique, belgique
      🇨🇭 | drapeau suisse, suisse
      🇨🇦 | drapeau canada, canada, quebec
      🇩🇪 | drapeau allemagne, allemagne
      🇪🇸 | drapeau espagne, espagne
      🇮🇹 | drapeau italie, italie
      🇬🇧 | drapeau royaume-uni, angleterre
      🇺🇸 | drapeau etats-unis, usa
      🇯🇵 | drapeau japon, japon
      🇺🇳 | drapeau nations unies, onu
      🇪🇺 | drapeau union europeenne
    `)
  ]
];

export type FlatEmoji = { emoji: string; keywords: readonly string[]; category: string };

/** Every emoji with its keywords and category, in table order. */
export const flatEmoji: readonly FlatEmoji[] = emojiTable.flatMap(([category, list]) =>
  list.map(([emoji, keywords]) => ({ emoji, keywords, category }))
);

/** The emoji one of whose keywords holds the folded text; every emoji for an empty text. */
export function searchEmoji(text: string): FlatEmoji[] {
  const q = foldAccents(text.trim());
  if (q === '') return [...flatEmoji];
  return flatEmoji.filter((row) => row.keywords.some((word) => foldAccents(word).includes(q)));
}
