// The emoji of the icon picker, by category, each with unaccented French
// keywords (and a few common English words): one row per line, the emoji,
// then its keywords after " | ", separated by ", ".

export const emojiCategories: readonly (readonly [title: string, rows: string])[] = [
  [
    "Smileys & émotions",
    `
😀 | sourire, content, heureux
😃 | sourire, joie, content
😄 | rire, joie, sourire
😁 | grand sourire, dents
😆 | rire, plisse
😅 | sueur, soulagement, rire
🤣 | mdr, rire, pleurer de rire
😂 | rire, larme, mdr
🙂 | sourire leger
🙃 | a l'envers, ironie
🫠 | fondre, gene
😉 | clin d'oeil, complice
😊 | timide, sourire, rougir
😇 | ange, aureole, innocent
🥰 | amour, coeurs, tendresse
😍 | amour, coeur, yeux
🤩 | etoiles, ebloui, star
😘 | bisou, coeur
😗 | bisou
☺️ | souriant, detendu
😚 | bisou, yeux fermes
😙 | bisou, sourire
🥲 | sourire en larmes, emu
😋 | miam, delicieux, gourmand
😛 | langue
😜 | langue, clin d'oeil, blague
🤪 | fou, loufoque
😝 | langue, yeux plisses
🤑 | argent, riche, dollar
🤗 | calin, accolade
🤭 | oups, main sur la bouche
🫢 | surprise, main sur la bouche
🫣 | regarder entre les doigts, peur
🤫 | chut, silence, secret
🤔 | reflexion, penser, hmm
🫡 | salut militaire, respect
🤐 | bouche cousue, secret
🤨 | sourcil, sceptique, doute
😐 | neutre, indifferent
😑 | inexpressif, blase
😶 | sans bouche, muet
🫥 | invisible, pointilles
😏 | narquois, malin
😒 | blase, mecontent
🙄 | yeux au ciel, agace
😬 | grimace, gene
🤥 | menteur, pinocchio
🫨 | tremblement, secousse
😌 | soulage, apaise
😔 | pensif, triste
😪 | somnolent, fatigue
🤤 | bave, envie
😴 | dormir, sommeil, fatigue
😷 | masque, malade
🤒 | thermometre, fievre, malade
🤕 | bandage, blesse
🤢 | nausee, degoute
🤮 | vomir, malade
🤧 | eternuer, rhume
🥵 | chaud, canicule
🥶 | froid, gele
🥴 | ivre, etourdi
😵 | etourdi, ko
🤯 | explosion, choc, stupefait
🤠 | cowboy, chapeau
🥳 | fete, anniversaire, celebration
🥸 | deguise, incognito
😎 | cool, lunettes de soleil
🤓 | intello, lunettes
🧐 | monocle, inspecter
😕 | perplexe, confus
🫤 | bouche de travers, mitige
😟 | inquiet, soucieux
🙁 | un peu triste
☹️ | triste, mecontent
😮 | bouche ouverte, etonne
😯 | ebahi, surpris
😲 | stupefait, choque
😳 | rougir, gene
🥺 | supplier, yeux doux
🥹 | retenir ses larmes, emu
😦 | bouche ouverte, consterne
😧 | angoisse, tourmente
😨 | effraye, peur
😰 | anxieux, sueur froide
😥 | decu, soulage
😢 | triste, larme, pleurer
😭 | pleurer, sanglot, triste
😱 | peur, cri, horreur
😖 | confus, frustre
😣 | perseverant, effort
😞 | decu, abattu
😓 | sueur, epuise
😩 | las, epuise
😫 | fatigue, extenue
🥱 | baillement, ennui
😤 | triomphe, souffler
😡 | colere, furieux, rouge
😠 | fache, colere
🤬 | jurer, insulte, rage
😈 | diable, malicieux
👿 | demon, colere
💀 | crane, mort
💩 | caca, crotte
`
  ],
  [
    "Gestes & personnes",
    `
👋 | bonjour, salut, main, bye
🤚 | dos de la main
🖐️ | main ouverte, doigts ecartes
✋ | main levee, stop
🖖 | salut vulcain
🫱 | main vers la droite
🫲 | main vers la gauche
👌 | ok, parfait
🤌 | doigts pinces, italien
🤏 | petit, un peu
✌️ | victoire, paix
🤞 | doigts croises, chance
🫰 | coeur avec les doigts
🤟 | je t'aime, signe
🤘 | cornes, rock
🤙 | appelle-moi, shaka
👈 | index vers la gauche
👉 | index vers la droite
👆 | index vers le haut
🖕 | doigt d'honneur
👇 | index vers le bas
☝️ | index leve, attention
🫵 | toi, pointer
👍 | pouce, bien, ok, oui
👎 | pouce en bas, non, mauvais
✊ | poing leve, solidarite
👊 | coup de poing, check
🤛 | poing gauche
🤜 | poing droit
👏 | applaudir, bravo
🙌 | hourra, celebration, mains
🫶 | mains en coeur, amour
👐 | mains ouvertes
🤲 | paumes vers le haut, priere
🤝 | poignee de main, accord
🙏 | merci, priere, svp
✍️ | ecrire, main
💅 | vernis a ongles, manucure
🤳 | selfie
💪 | force, muscle, biceps
🦾 | bras mecanique, prothese
🦵 | jambe
🦶 | pied
👂 | oreille, ecouter
👃 | nez, odeur
🧠 | cerveau, intelligence, idee
🫀 | coeur anatomique, organe
🫁 | poumons, respirer
🦷 | dent, dentiste
🦴 | os, squelette
👀 | yeux, regarder, voir
👁️ | oeil
👅 | langue
👄 | bouche, levres
🫦 | mordre sa levre
👶 | bebe, nourrisson
🧒 | enfant
👦 | garcon
👧 | fille
🧑 | personne, adulte
👱 | personne blonde
👨 | homme
🧔 | barbe, barbu
👩 | femme
🧓 | personne agee
👴 | grand-pere, vieil homme
👵 | grand-mere, vieille femme
🙍 | personne mecontente
🙎 | personne qui boude
🙅 | non, interdit, geste
🙆 | ok, geste
💁 | information, guichet
🙋 | main levee, question
🧏 | personne sourde
🙇 | courbette, excuse
🤦 | facepalm, consterne
🤷 | haussement d'epaules, je ne sais pas
🧑‍⚕️ | soignant, medecin, sante
🧑‍🎓 | etudiant, diplome
🧑‍🏫 | enseignant, professeur, ecole
🧑‍⚖️ | juge, justice
🧑‍🌾 | agriculteur, fermier
🧑‍🍳 | cuisinier, chef
🧑‍🔧 | mecanicien, reparation
🧑‍🏭 | ouvrier, usine
🧑‍💼 | employe de bureau, cadre
🧑‍🔬 | scientifique, chercheur
🧑‍💻 | developpeur, informaticien, laptop
🧑‍🎤 | chanteur, musicien
🧑‍🎨 | artiste, peintre
🧑‍✈️ | pilote, avion
🧑‍🚀 | astronaute, espace
🧑‍🚒 | pompier
👮 | policier, police
🕵️ | detective, enqueteur
💂 | garde
👷 | ouvrier du batiment, chantier
🤴 | prince
👸 | princesse
🦸 | super-heros
🧙 | magicien, sorcier
🧚 | fee
🧛 | vampire
🧜 | sirene
`
  ],
  [
    "Animaux & nature",
    `
🐶 | chien
🐱 | chat
🐭 | souris
🐹 | hamster
🐰 | lapin
🦊 | renard
🐻 | ours
🐼 | panda
🐻‍❄️ | ours polaire
🐨 | koala
🐯 | tigre
🦁 | lion
🐮 | vache
🐷 | cochon
🐸 | grenouille
🐵 | singe
🙈 | singe ne rien voir
🙉 | singe ne rien entendre
🙊 | singe ne rien dire
🐔 | poule
🐧 | pingouin, manchot
🐦 | oiseau
🐤 | poussin
🐣 | eclosion, poussin
🦆 | canard
🦅 | aigle
🦉 | hibou, chouette
🦇 | chauve-souris
🐺 | loup
🐗 | sanglier
🐴 | cheval
🦄 | licorne
🐝 | abeille
🪱 | ver de terre
🐛 | chenille
🦋 | papillon
🐌 | escargot
🐞 | coccinelle
🐜 | fourmi
🪲 | scarabee
🕷️ | araignee
🦂 | scorpion
🐢 | tortue
🐍 | serpent
🦎 | lezard
🦖 | t-rex, dinosaure
🐙 | pieuvre, poulpe
🦑 | calmar
🦐 | crevette
🦞 | homard
🦀 | crabe
🐠 | poisson tropical
🐟 | poisson
🐬 | dauphin
🐳 | baleine
🦈 | requin
🦭 | phoque
🐊 | crocodile
🐆 | leopard
🦓 | zebre
🦍 | gorille
🐘 | elephant
🦛 | hippopotame
🦏 | rhinoceros
🐫 | chameau
🦒 | girafe
🦘 | kangourou
🐑 | mouton
🦙 | lama
🐐 | chevre
🦌 | cerf
🐩 | caniche
🐈‍⬛ | chat noir
🪶 | plume
🐓 | coq
🦃 | dinde
🦚 | paon
🦜 | perroquet
🦢 | cygne
🦩 | flamant rose
🕊️ | colombe, paix
🦝 | raton laveur
🦡 | blaireau
🦫 | castor
🦦 | loutre
🦥 | paresseux
🐀 | rat
🐿️ | ecureuil
🦔 | herisson
🐾 | empreintes, pattes
🐉 | dragon
🌵 | cactus
🎄 | sapin de noel, noel
🌲 | conifere, sapin
🌳 | arbre
🌴 | palmier
🌱 | pousse, jeune plante
🌿 | herbe, feuillage
🍀 | trefle, chance
🎍 | bambou
🪴 | plante en pot
🍃 | feuilles au vent
🍂 | feuilles mortes, automne
🍁 | feuille d'erable, automne
🍄 | champignon
🐚 | coquillage
🪨 | rocher, pierre
🌾 | epi, ble
💐 | bouquet, fleurs
🌷 | tulipe
🌹 | rose
🥀 | fleur fanee
🌺 | hibiscus
🌸 | fleur de cerisier, fleur, printemps
🌼 | fleur, marguerite
🌻 | tournesol, fleur
🌞 | soleil avec visage
🌕 | pleine lune
🌙 | lune, nuit
🌍 | terre, monde, europe afrique
🪐 | planete, saturne
💫 | etourdi, etoile filante
⭐ | etoile
🌟 | etoile brillante
✨ | etincelles, magie
⚡ | eclair, foudre, haute tension
☄️ | comete
💥 | explosion, boum
🔥 | feu, flamme
🌪️ | tornade
🌈 | arc-en-ciel
☀️ | soleil, meteo
🌤️ | soleil et nuage
⛅ | nuageux
☁️ | nuage
🌧️ | pluie
⛈️ | orage
🌨️ | neige, nuage
❄️ | flocon, neige, hiver
☃️ | bonhomme de neige
💨 | vent, vitesse
💧 | goutte
🌊 | vague, mer, ocean
`
  ],
  [
    "Nourriture & boissons",
    `
🍏 | pomme verte
🍎 | pomme rouge, pomme
🍐 | poire
🍊 | orange, mandarine
🍋 | citron
🍌 | banane
🍉 | pasteque
🍇 | raisin
🍓 | fraise
🫐 | myrtilles
🍈 | melon
🍒 | cerises
🍑 | peche
🥭 | mangue
🍍 | ananas
🥥 | noix de coco
🥝 | kiwi
🍅 | tomate
🍆 | aubergine
🥑 | avocat
🫛 | petits pois, cosse
🥦 | brocoli
🥬 | salade, chou
🥒 | concombre
🌶️ | piment
🫑 | poivron
🌽 | mais
🥕 | carotte
🫒 | olive
🧄 | ail
🧅 | oignon
🥔 | pomme de terre
🍠 | patate douce
🥐 | croissant
🥯 | bagel
🍞 | pain
🥖 | baguette, pain
🥨 | bretzel
🧀 | fromage
🥚 | oeuf
🍳 | oeuf au plat, cuisine
🧈 | beurre
🥞 | crepes, pancakes
🧇 | gaufre
🥓 | bacon, lard
🥩 | viande, steak
🍗 | cuisse de poulet
🍖 | viande sur l'os
🌭 | hot-dog
🍔 | hamburger, burger
🍟 | frites
🍕 | pizza
🥪 | sandwich
🥙 | kebab, pita
🌮 | taco
🌯 | burrito
🥗 | salade composee
🥘 | paella, plat mijote
🫕 | fondue
🥫 | conserve
🍝 | spaghetti, pates
🍜 | bol de nouilles, ramen
🍲 | marmite, ragout
🍛 | curry
🍣 | sushi
🍱 | bento
🥟 | ravioli chinois
🦪 | huitre
🍤 | crevette frite, tempura
🍙 | boule de riz
🍚 | riz
🍧 | granite
🍨 | glace
🍦 | glace italienne
🥧 | tarte
🧁 | cupcake, petit gateau
🍰 | gateau, part
🎂 | gateau d'anniversaire, anniversaire
🍮 | flan, creme caramel
🍭 | sucette
🍬 | bonbon
🍫 | chocolat
🍿 | pop-corn
🍩 | beignet, donut
🍪 | cookie, biscuit
🌰 | chataigne
🥜 | cacahuetes
🫘 | haricots
🍯 | miel
🥛 | lait
🍼 | biberon
🫖 | theiere
☕ | cafe, boisson chaude
🍵 | the
🧃 | jus, brique
🥤 | gobelet, soda
🧋 | the aux perles, bubble tea
🍺 | biere
🍻 | trinquer, bieres
🥂 | champagne, trinquer
🍷 | vin, verre
🥃 | whisky, verre
🍸 | cocktail
🍹 | cocktail tropical
🍾 | bouteille, champagne
🧊 | glacon
🥄 | cuillere
🍴 | couverts, fourchette et couteau
🍽️ | assiette, repas
🥣 | bol, cereales
🥢 | baguettes
🧂 | sel
`
  ],
  [
    "Activités & sports",
    `
⚽ | football, foot
🏀 | basket, ballon
🏈 | football americain
⚾ | baseball
🎾 | tennis
🏐 | volley
🏉 | rugby
🥏 | frisbee
🎱 | billard, boule 8
🪀 | yo-yo
🏓 | ping-pong, tennis de table
🏸 | badminton
🏒 | hockey sur glace
🏏 | cricket
🥅 | but, cage
⛳ | golf, drapeau
🪁 | cerf-volant
🏹 | arc et fleche, tir a l'arc
🎣 | peche, canne a peche
🤿 | plongee, masque
🥊 | boxe, gant
🥋 | judo, karate, arts martiaux
🛹 | skateboard
🛷 | luge
⛸️ | patin a glace
🎿 | ski
⛷️ | skieur
🏂 | snowboard
🪂 | parachute
🏋️ | halterophilie, musculation
🤸 | roue, gymnastique
🤺 | escrime
⛹️ | basketteur, ballon
🤾 | handball
🏌️ | golfeur
🏇 | course hippique, jockey
🧘 | yoga, meditation
🏄 | surf
🏊 | natation, nager
🚣 | aviron, barque
🧗 | escalade
🚵 | vtt, velo tout terrain
🚴 | velo, cyclisme
🏆 | trophee, coupe, victoire
🥇 | medaille d'or, premier
🥈 | medaille d'argent, deuxieme
🥉 | medaille de bronze, troisieme
🏅 | medaille sportive
🎖️ | medaille militaire
🎫 | ticket
🎟️ | billet
🎪 | cirque, chapiteau
🤹 | jongleur
🎭 | theatre, masques
🩰 | danse classique, chaussons
🎨 | peinture, art, palette
🎬 | cinema, clap
🎤 | micro, chanter, karaoke
🎧 | casque audio, ecouter
🎼 | partition, musique
🎹 | piano, clavier
🥁 | batterie, tambour
🎷 | saxophone
🎺 | trompette
🎸 | guitare, musique
🎻 | violon
🎲 | de, jeu
♟️ | echecs
🎯 | cible, objectif, flechettes
🎳 | bowling
🎮 | jeu video, manette
🕹️ | joystick, manette
🧩 | puzzle, piece
`
  ],
  [
    "Voyage & lieux",
    `
🚗 | voiture
🚕 | taxi
🚙 | 4x4, suv
🚌 | bus
🚎 | trolleybus
🏎️ | voiture de course, formule 1
🚓 | voiture de police
🚑 | ambulance
🚒 | camion de pompiers
🚐 | minibus
🚚 | camion de livraison
🚛 | semi-remorque
🚜 | tracteur
🛴 | trottinette
🚲 | velo, bicyclette
🛵 | scooter
🏍️ | moto
🚨 | gyrophare, urgence
🚔 | police
🚡 | telepherique
🚠 | telecabine
🚋 | tramway
🚄 | tgv, train a grande vitesse
🚅 | train rapide
🚂 | locomotive
🚆 | train
🚇 | metro
🚉 | gare
✈️ | avion, vol
🛫 | decollage, depart
🛬 | atterrissage, arrivee
🛩️ | petit avion
💺 | siege
🛰️ | satellite
🚀 | fusee, lancement
🛸 | soucoupe volante, ovni
🚁 | helicoptere
🛶 | canoe, kayak
⛵ | voilier, bateau
🚤 | hors-bord
🛳️ | paquebot, croisiere
⛴️ | ferry
🚢 | navire
⚓ | ancre
⛽ | station-service, essence
🚧 | travaux, chantier
🚦 | feu tricolore
🚏 | arret de bus
🗺️ | carte du monde, carte
🗿 | moai, statue
🗽 | statue de la liberte
🗼 | tour, paris
🏰 | chateau
🏯 | chateau japonais
🏟️ | stade
🎡 | grande roue
🎢 | montagnes russes
🎠 | manege, carrousel
⛲ | fontaine
⛱️ | parasol
🏖️ | plage, vacances
🏝️ | ile deserte
🏜️ | desert
🌋 | volcan
⛰️ | montagne
🏔️ | montagne enneigee
🗻 | mont fuji
🏕️ | camping
⛺ | tente
🏠 | maison
🏡 | maison avec jardin
🏘️ | maisons, quartier
🏚️ | maison abandonnee
🏗️ | construction, grue
🏭 | usine
🏢 | immeuble, bureau
🏬 | grand magasin
🏤 | bureau de poste
🏥 | hopital
🏦 | banque
🏨 | hotel
🏪 | superette
🏫 | ecole
💒 | mariage, chapelle
🏛️ | monument, batiment classique
⛪ | eglise
🕌 | mosquee
🕍 | synagogue
⛩️ | sanctuaire
🌃 | nuit etoilee, ville
🏙️ | ville, gratte-ciel
🌄 | lever de soleil, montagne
🌅 | lever de soleil
🌆 | ville au crepuscule
🌇 | coucher de soleil
🌉 | pont de nuit
🎆 | feu d'artifice
🎇 | cierge magique
🌠 | etoile filante
🌌 | voie lactee
`
  ],
  [
    "Objets",
    `
⌚ | montre
📱 | telephone, mobile, smartphone
📲 | appel entrant, telephone
💻 | ordinateur portable, laptop
⌨️ | clavier
🖥️ | ordinateur, ecran
🖨️ | imprimante
🖱️ | souris d'ordinateur
💾 | disquette, sauvegarder
💿 | cd, disque
📷 | appareil photo, photo
📸 | photo avec flash
📹 | camescope
🎥 | camera, film
📽️ | projecteur
🎞️ | pellicule
📞 | combine telephonique
☎️ | telephone fixe
📺 | television, tele
📻 | radio
🎙️ | micro studio, podcast
🎛️ | boutons de reglage
🧭 | boussole
⏱️ | chronometre
⏲️ | minuteur
⏰ | reveil, alarme
🕰️ | pendule
⌛ | sablier
⏳ | sablier qui coule
📡 | antenne satellite
🔋 | batterie
🪫 | batterie faible
🔌 | prise electrique
💡 | ampoule, idee
🔦 | lampe torche
🕯️ | bougie
🧯 | extincteur
💸 | argent qui s'envole, depense
💵 | billet de dollar
💶 | billet d'euro, euro
🪙 | piece de monnaie
💰 | sac d'argent, argent
💳 | carte bancaire
🧾 | recu, ticket de caisse
💎 | diamant, pierre precieuse
⚖️ | balance, justice
🪜 | echelle
🧰 | boite a outils
🪛 | tournevis
🔧 | cle a molette
🔨 | marteau, outil
⚒️ | marteau et pioche
🛠️ | outils
⛏️ | pioche
🪚 | scie
🔩 | ecrou et boulon
⚙️ | engrenage, reglages
🧱 | brique, mur
🧲 | aimant
💣 | bombe
🪓 | hache
🔪 | couteau
⚔️ | epees croisees
🛡️ | bouclier
🔮 | boule de cristal
🧿 | mauvais oeil, amulette
🔭 | telescope
🔬 | microscope
🩹 | pansement
🩺 | stethoscope
💊 | pilule, medicament
💉 | seringue, vaccin
🩸 | goutte de sang
🧬 | adn
🦠 | microbe, virus
🧪 | tube a essai
🌡️ | thermometre
🧹 | balai
🧺 | panier a linge
🚽 | toilettes
🚿 | douche
🛁 | baignoire, bain
🧼 | savon
🧽 | eponge
🪣 | seau
🧴 | flacon, creme
🔑 | cle
🗝️ | vieille cle
🚪 | porte
🪑 | chaise
🛋️ | canape
🛏️ | lit
🧸 | ours en peluche, doudou
🖼️ | tableau, cadre
🪞 | miroir
🪟 | fenetre
🛍️ | sacs de courses, shopping
🛒 | caddie, chariot
🎁 | cadeau
🎈 | ballon de baudruche
🎀 | noeud, ruban
🪄 | baguette magique
🪅 | pinata
🎊 | confettis, fete
🎉 | fete, bravo, confettis
✉️ | enveloppe, courrier
📨 | courrier entrant
📧 | e-mail, courriel
💌 | lettre d'amour
📥 | boite de reception
📤 | boite d'envoi
📦 | colis, paquet, carton
🏷️ | etiquette
🪧 | pancarte
📫 | boite aux lettres
📜 | parchemin
📄 | page, document
📑 | onglets, signets
📊 | graphique a barres, statistiques
📈 | courbe en hausse, croissance
📉 | courbe en baisse
🗒️ | bloc-notes
🗓️ | calendrier a spirale
📆 | calendrier a feuilles
📅 | calendrier, date
🗑️ | poubelle, corbeille
🗄️ | classeur
📋 | presse-papiers
📁 | dossier
📂 | dossier ouvert
🗂️ | intercalaires
📰 | journal, actualites
📓 | cahier
📕 | livre ferme
📗 | livre vert
📘 | livre bleu
📙 | livre orange
📚 | livres, bibliotheque
📖 | livre ouvert, lecture
🔖 | marque-page
🧷 | epingle a nourrice
🔗 | lien, chaine
📎 | trombone
📐 | equerre
📏 | regle
🧮 | boulier
📌 | punaise, epingle
📍 | epingle ronde, lieu
✂️ | ciseaux
🖊️ | stylo
🖋️ | stylo plume
✒️ | plume
🖌️ | pinceau
🖍️ | crayon de cire
📝 | memo, note, crayon
✏️ | crayon
🔍 | loupe, recherche
🔎 | loupe a droite
🔐 | cadenas avec cle
🔒 | cadenas, verrouille
🔓 | cadenas ouvert, deverrouille
`
  ],
  [
    "Symboles",
    `
ℹ️ | information, info
⚠️ | attention, avertissement, danger
🚫 | interdit, defense
✅ | coche, valide, fait
❌ | croix, erreur, non
❓ | question, point d'interrogation
❔ | question blanche
❗ | exclamation, important
❕ | exclamation blanche
‼️ | double exclamation
⁉️ | exclamation et question
❤️ | coeur rouge, amour
🩷 | coeur rose
🧡 | coeur orange
💛 | coeur jaune
💚 | coeur vert
💙 | coeur bleu
🩵 | coeur bleu clair
💜 | coeur violet
🖤 | coeur noir
🩶 | coeur gris
🤍 | coeur blanc
🤎 | coeur marron
💔 | coeur brise, rupture
❤️‍🔥 | coeur en feu, passion
❤️‍🩹 | coeur gueri
❣️ | coeur point d'exclamation
💕 | deux coeurs
💞 | coeurs qui tournent
💓 | coeur qui bat
💗 | coeur qui grandit
💖 | coeur etincelant
💘 | coeur fleche, cupidon
💝 | coeur avec ruban
💟 | decoration coeur
☮️ | paix
✝️ | croix latine
☪️ | croissant et etoile
✡️ | etoile de david
🕎 | menorah
☯️ | yin yang
♈ | belier, zodiaque
♉ | taureau, zodiaque
♊ | gemeaux, zodiaque
♋ | cancer, zodiaque
♌ | lion, zodiaque
♍ | vierge, zodiaque
♎ | balance, zodiaque
♏ | scorpion, zodiaque
♐ | sagittaire, zodiaque
♑ | capricorne, zodiaque
♒ | verseau, zodiaque
♓ | poissons, zodiaque
🆔 | identifiant
⚛️ | atome
☢️ | radioactif
☣️ | danger biologique
📴 | telephone eteint
📳 | mode vibreur
🆚 | contre, versus
🆘 | sos, au secours
⛔ | sens interdit
💯 | cent, parfait, score
💢 | colere, symbole
🔞 | interdit aux moins de 18 ans
🚭 | non-fumeur
⚜️ | fleur de lys
♻️ | recyclage
🌐 | globe, internet, web
🌀 | cyclone, spirale
💤 | dodo, sommeil, zzz
♿ | accessibilite, fauteuil roulant
🅿️ | parking
🚻 | toilettes
📶 | reseau, barres de signal
🆕 | nouveau
🆓 | gratuit, free
🆗 | ok, bouton
🆙 | up, en haut
🆒 | cool, bouton
🔢 | chiffres, nombres
🔤 | lettres, abc
#️⃣ | diese, numero
*️⃣ | etoile, touche
0️⃣ | zero
1️⃣ | un
2️⃣ | deux
3️⃣ | trois
4️⃣ | quatre
5️⃣ | cinq
6️⃣ | six
7️⃣ | sept
8️⃣ | huit
9️⃣ | neuf
🔟 | dix
▶️ | lecture, play
⏸️ | pause
⏯️ | lecture ou pause
⏹️ | stop, arret
⏭️ | piste suivante
⏮️ | piste precedente
⏩ | avance rapide
⏪ | retour rapide
🔀 | aleatoire
🔁 | repeter
◀️ | triangle gauche
🔼 | triangle haut
🔽 | triangle bas
➡️ | fleche droite
⬅️ | fleche gauche
⬆️ | fleche haut
⬇️ | fleche bas
↗️ | fleche haut droite
↘️ | fleche bas droite
↙️ | fleche bas gauche
↖️ | fleche haut gauche
↪️ | fleche courbe droite
↩️ | retour, fleche courbe gauche
🔄 | actualiser, boucle
🔙 | retour, back
🔚 | fin, end
➕ | plus, ajouter
➖ | moins
➗ | diviser
✖️ | multiplier, fois
♾️ | infini
💲 | dollar
™️ | marque deposee
©️ | copyright, droit d'auteur
®️ | marque enregistree
✔️ | coche, valide
☑️ | case cochee
🔘 | bouton radio
🔴 | rond rouge, rouge
🟠 | rond orange, orange
🟡 | rond jaune, jaune
🟢 | rond vert, vert
🔵 | rond bleu, bleu
🟣 | rond violet, violet
🟤 | rond marron, marron
⚫ | rond noir, noir
⚪ | rond blanc, blanc
🟥 | carre rouge
🟧 | carre orange
🟨 | carre jaune
🟩 | carre vert
🟦 | carre bleu
🟪 | carre violet
🟫 | carre marron
⬛ | grand carre noir
⬜ | grand carre blanc
🔶 | grand losange orange
🔷 | grand losange bleu
🔺 | triangle rouge haut
🔻 | triangle rouge bas
🔈 | haut-parleur, son faible
🔇 | muet, silence
🔉 | son moyen
🔊 | son fort, volume
🔔 | cloche, notification
🔕 | cloche barree, silencieux
📣 | megaphone
📢 | haut-parleur, annonce
💬 | bulle, message, discussion
💭 | pensee, bulle
🗯️ | bulle de colere
♠️ | pique
♣️ | trefle carte
♥️ | coeur carte
♦️ | carreau
🃏 | joker
⭕ | cercle
`
  ],
  [
    "Drapeaux",
    `
🏳️ | drapeau blanc
🏴 | drapeau noir
🏁 | drapeau a damier, course, arrivee
🚩 | drapeau rouge, alerte
🎌 | drapeaux croises, japon
🏴‍☠️ | drapeau pirate, pirate
🏳️‍🌈 | drapeau arc-en-ciel, fierte
🏳️‍⚧️ | drapeau transgenre
🇫🇷 | drapeau france, france
🇧🇪 | drapeau belgique, belgique
🇨🇭 | drapeau suisse, suisse
🇨🇦 | drapeau canada, canada, quebec
🇱🇺 | drapeau luxembourg, luxembourg
🇲🇨 | drapeau monaco, monaco
🇩🇪 | drapeau allemagne, allemagne
🇪🇸 | drapeau espagne, espagne
🇮🇹 | drapeau italie, italie
🇵🇹 | drapeau portugal, portugal
🇬🇧 | drapeau royaume-uni, angleterre
🇮🇪 | drapeau irlande, irlande
🇳🇱 | drapeau pays-bas, pays-bas
🇦🇹 | drapeau autriche, autriche
🇵🇱 | drapeau pologne, pologne
🇸🇪 | drapeau suede, suede
🇳🇴 | drapeau norvege, norvege
🇩🇰 | drapeau danemark, danemark
🇫🇮 | drapeau finlande, finlande
🇬🇷 | drapeau grece, grece
🇺🇦 | drapeau ukraine, ukraine
🇺🇸 | drapeau etats-unis, usa
🇲🇽 | drapeau mexique, mexique
🇧🇷 | drapeau bresil, bresil
🇦🇷 | drapeau argentine, argentine
🇲🇦 | drapeau maroc, maroc
🇩🇿 | drapeau algerie, algerie
🇹🇳 | drapeau tunisie, tunisie
🇸🇳 | drapeau senegal, senegal
🇨🇮 | drapeau cote d'ivoire, cote d'ivoire
🇯🇵 | drapeau japon, japon
🇨🇳 | drapeau chine, chine
🇺🇳 | drapeau nations unies, onu
🇪🇺 | drapeau union europeenne
`
  ]
];
