// What the first workspace is filled with: the project-tracking options of
// each preset and the ready-made pages of each usage, as data. The pages are
// written in the editor's own HTML forms (flat bullet items, task lists) so
// that the schema's parser reads them back unchanged.

import type { ModuleSettings } from '$lib/stores/pm.svelte';
import type { Preset, Usage } from './onboarding';

export const presetSettings: Record<Preset, ModuleSettings> = {
  dev: { validation: true, milestones: true, testCases: true },
  simple: { validation: false, milestones: false, testCases: false }
};

/** A run of text; `code` runs are written as inline code. */
type Run = string | { code: string };
type Block =
  | { paragraph: Run[] }
  | { heading: string }
  | { bullets: string[] }
  | { bullet: Run[] }
  | { tasks: string[] };

export type SamplePage = { name: string; html: string };

const escapeText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const runHtml = (run: Run) => (typeof run === 'string' ? escapeText(run) : `<code>${escapeText(run.code)}</code>`);

function blockHtml(block: Block): string {
  if ('paragraph' in block) return `<p>${block.paragraph.map(runHtml).join('')}</p>`;
  if ('heading' in block) return `<h2>${escapeText(block.heading)}</h2>`;
  if ('bullets' in block) return block.bullets.map((text) => blockHtml({ bullet: [text] })).join('');
  if ('bullet' in block) return `<div data-bullet-item="" data-level="0">${block.bullet.map(runHtml).join('')}</div>`;
  const items = block.tasks.map((text) => `<li data-type="taskItem" data-checked="false"><p>${escapeText(text)}</p></li>`);
  return `<ul data-type="taskList">${items.join('')}</ul>`;
}

const page = (name: string, blocks: Block[]): SamplePage => ({ name, html: blocks.map(blockHtml).join('') });

const welcome = page('Bienvenue', [
  {
    paragraph: [
      'Voici votre espace de travail. Chaque page est un document que vous écrivez, rangez dans la barre latérale et partagez avec votre équipe.'
    ]
  },
  {
    paragraph: [
      'Dans une page, tapez ',
      { code: '/' },
      ' pour insérer un titre, une liste ou un tableau, et ',
      { code: '[[' },
      ' pour citer une autre page.'
    ]
  },
  { heading: 'Pour commencer' },
  {
    tasks: [
      'Écrire quelques mots dans une page',
      'Ajouter une propriété à une page',
      "Inviter quelqu'un depuis « Partage », sous la roue dentée du sélecteur d'espace"
    ]
  },
  {
    paragraph: [
      "Cochez les cases au fil de l'eau. Quand vous n'en avez plus besoin, supprimez cette liste comme n'importe quel bloc."
    ]
  }
]);

const meetingNotes = page('Notes de réunion', [
  { paragraph: ['Un canevas pour garder la trace de vos réunions. Recopiez-le pour la prochaine.'] },
  { heading: 'Participants' },
  { bullets: ['Qui était là'] },
  { heading: 'Ordre du jour' },
  { bullets: ['Premier sujet', 'Deuxième sujet'] },
  { heading: 'Décisions' },
  { bullets: ['Ce qui a été tranché'] },
  { heading: 'Actions' },
  { tasks: ['Qui fait quoi, pour quand'] }
]);

const looseIdeas = page('Idées en vrac', [
  { paragraph: ['Notez ici tout ce qui vous passe par la tête, sans chercher à ranger. Vous trierez plus tard.'] },
  { bullets: ['Une idée par ligne'] },
  { bullet: ['Quand une idée grandit, donnez-lui sa propre page et citez-la avec ', { code: '[[' }] }
]);

const specification = page('Cahier des charges', [
  { paragraph: ["Le document de référence du projet : ce qu'on construit, pour qui et dans quelles limites."] },
  { heading: 'Contexte' },
  { paragraph: ['Pourquoi ce projet existe, et à qui il sert.'] },
  { heading: 'Objectifs' },
  { bullets: ['Ce que le projet doit permettre'] },
  { heading: 'Périmètre' },
  { paragraph: ["Ce qui est inclus, et ce qui ne l'est pas."] },
  { heading: 'Contraintes' },
  { bullets: ['Délais, budget, choix techniques imposés'] },
  { heading: 'Calendrier' },
  { bullets: ['Les grandes étapes et leurs dates'] }
]);

const PAGES: Record<Usage, readonly SamplePage[]> = {
  notes: [welcome, meetingNotes, looseIdeas],
  team: [welcome, specification, meetingNotes],
  empty: [welcome]
};

/** The ready-made pages of a usage, in the order they are created. */
export function samplePagesFor(usage: Usage): readonly SamplePage[] {
  return PAGES[usage];
}
