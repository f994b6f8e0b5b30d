import { describe, expect, it } from 'vitest';
import type { TypeDeletionPreview } from '../../api/records';
import { createPreviewKeeper, deletionParagraph, deletionWarning, previewLines, showsChoice, type DeletionAction } from './type-deletion';

const intro = 'Ses propriétés et ses vues seront supprimées. ';
const entries = (...names: string[]) => names.map((name) => ({ name, objectCount: 1 }));
const preview = (fields: Partial<TypeDeletionPreview> = {}): TypeDeletionPreview => ({
  objectCount: 2,
  carried: [],
  localized: [],
  emptied: [],
  absorbed: [],
  ...fields
});

describe('type deletion texts', () => {
  it.each([
    { objects: 0, references: 0, lines: [`${intro}Aucun objet n'est de ce Type.`], choice: false },
    { objects: 1, references: 0, lines: [`${intro}1 objet est concerné — choisis quoi en faire.`], choice: true },
    { objects: 2, references: 0, lines: [`${intro}2 objets sont concernés — choisis quoi en faire.`], choice: true },
    {
      objects: 2,
      references: 1,
      lines: [
        `${intro}2 objets sont concernés — choisis quoi en faire.`,
        '1 objet contient une référence vers un objet de ce Type — ces références deviendront des liens morts.'
      ],
      choice: true
    },
    {
      objects: 1,
      references: 2,
      lines: [
        `${intro}1 objet est concerné — choisis quoi en faire.`,
        '2 objets contiennent une référence vers un objet de ce Type — ces références deviendront des liens morts.'
      ],
      choice: true
    },
    // A failed count is not a zero: the user still chooses, and is told what is unknown.
    {
      objects: null,
      references: null,
      lines: [`${intro}Nombre d'objets concernés inconnu — choisis quoi en faire.`, 'Nombre de références vers ses objets inconnu.'],
      choice: true
    },
    { objects: 0, references: null, lines: [`${intro}Aucun objet n'est de ce Type.`, 'Nombre de références vers ses objets inconnu.'], choice: false }
  ])('$objects objects, $references references', ({ objects, references, lines, choice }) => {
    expect(deletionParagraph(objects, references)).toEqual(lines);
    expect(showsChoice(objects)).toBe(choice);
  });

  it.each([
    { name: 'carried only', preview: preview({ carried: entries('Statut', 'Date') }), lines: ['Reprises telles quelles : Statut, Date.'] },
    {
      name: 'all three lists',
      preview: preview({ carried: entries('A'), localized: entries('B', 'C'), absorbed: entries('D'), emptied: entries('E') }),
      lines: [
        'Reprises telles quelles : A.',
        'Deviennent des propriétés de chaque objet concerné, avec leur valeur : B, C.',
        'Propriétés propres aux objets fusionnées avec celles du Type cible, valeur gardée : D.'
      ]
    },
    { name: 'only emptied properties', preview: preview({ emptied: entries('E') }), lines: ["Aucune valeur à reprendre : ce Type n'a que des propriétés vides."] }
  ])('preview lines: $name', ({ preview, lines }) => {
    expect(previewLines(preview)).toEqual(lines);
  });

  const annuler = ' Un bouton « Annuler » restera quelques secondes après la suppression.';
  const kept = 'Le Type et ses propriétés disparaîtront ; les valeurs de ses objets, elles, sont conservées.';
  const plain = 'Le Type et ses propriétés disparaîtront.';
  it.each<{ action: DeletionAction; objects: number | null; warning: string }>([
    { action: 'convert', objects: 3, warning: kept + annuler },
    { action: 'convert', objects: null, warning: kept + annuler },
    { action: 'convert', objects: 0, warning: plain + annuler },
    { action: 'trash', objects: 3, warning: plain + annuler }
  ])('warning for $action with $objects objects', ({ action, objects, warning }) => {
    expect(deletionWarning(action, objects)).toBe(warning);
  });
});

describe('type deletion preview', () => {
  it('a slow answer for an earlier target never replaces the current one', async () => {
    const answers = new Map<string, (value: TypeDeletionPreview) => void>();
    const shown: (TypeDeletionPreview | null)[] = [];
    const keeper = createPreviewKeeper(
      (_type, target) => new Promise((resolve) => answers.set(target, resolve)),
      (value) => shown.push(value)
    );
    const first = keeper.load('t', 'page');
    const second = keeper.load('t', 'note');
    answers.get('note')!(preview({ carried: entries('pour note') }));
    await second;
    answers.get('page')!(preview({ carried: entries('pour page') }));
    await first;
    const last = shown[shown.length - 1];
    expect(last?.carried[0].name).toBe('pour note');
    expect(shown.filter((value) => value?.carried[0]?.name === 'pour page')).toHaveLength(0);
  });

  it('changing the target clears the preview until the new one arrives; a closed dialog keeps nothing', async () => {
    let resolve!: (value: TypeDeletionPreview) => void;
    const shown: (TypeDeletionPreview | null)[] = [];
    const keeper = createPreviewKeeper(
      () => new Promise((done) => (resolve = done)),
      (value) => shown.push(value)
    );
    const load = keeper.load('t', 'page');
    expect(shown).toEqual([null]);
    keeper.forget();
    resolve(preview());
    await load;
    expect(shown).toEqual([null]);
  });
});
