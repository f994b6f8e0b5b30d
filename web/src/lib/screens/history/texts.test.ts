import { describe, expect, it } from 'vitest';
import type { HistoryEvent } from '$lib/stores/history';
import {
  changeCountText,
  changeLineText,
  eventLineText,
  groupLineText,
  historyValueText,
  nameFromJson,
  nothingToRestore,
  pointRestoreConfirmText,
  readPointPlan,
  RESTORATION_NOTE,
  restorationLineText,
  restorationScopeOf,
  revertConfirmText,
  revertLabel,
  skippedText,
  truncateHistoryText,
  type PlanChange,
  type TextInfo
} from './texts';

const event = (fields: Partial<HistoryEvent>): HistoryEvent => ({
  id: 'e', object_id: 'o', event_kind: 'property', property_definition_id: 'd', property_name: 'Statut', element_id: null,
  previous_value: null, next_value: null, changed_at_ms: 0, ordinal: 0, changed_by: null, is_baseline: false, caused_by: null,
  ...fields
});
const kinds: Record<string, string> = { d: 'text', n: 'number', img: 'image', box: 'checkbox' };
const kindOf = (id: string) => kinds[id];
const json = (value: unknown) => JSON.stringify(value);
const a = (n: number) => 'a'.repeat(n);

describe('truncateHistoryText', () => {
  it.each([
    ['60 characters stay whole', a(60), a(60)],
    ['61 characters keep 59 and an ellipsis', a(61), a(59) + '…'],
    // The cut counts code points: an emoji at the limit is kept whole or dropped whole, never halved.
    ['an emoji at the cut', a(58) + '😀' + 'bb', a(58) + '😀…'],
    ['60 code points of which one emoji', a(59) + '😀', a(59) + '😀']
  ])('%s', (_, input, expected) => {
    const out = truncateHistoryText(input);
    expect(out).toBe(expected);
    expect(out).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

describe('values and names', () => {
  it.each([
    [null, 'x', 'x'],
    [json({ name: 'Dune' }), 'x', 'Dune'],
    [json({ name: '' }), 'x', 'x'],
    [json(['Dune']), 'x', 'x'],
    ['{not json', 'x', 'x'],
    [json({ name: 42 }), 'x', 'x']
  ])('nameFromJson(%s)', (input, fallback, expected) => expect(nameFromJson(input, fallback)).toBe(expected));

  it.each([
    [null, undefined, ''],
    [json(''), 'text', ''],
    [json([]), undefined, ''],
    [json('photo.png'), 'image', 'image'],
    [json(true), 'checkbox', 'Oui'],
    [json(3), 'number', '3'],
    // Written before the property's kind changed: shown as stored.
    [json(412), 'checkbox', '412'],
    [json(2.5), 'number', '2,5'],
    [json(['a', 'b']), 'number', 'a, b'],
    [json('412'), 'number', '412'],
    [json(412), 'date', '412'],
    [json('2024-03-05'), 'date', '05/03/2024'],
    [json(false), 'checkbox', 'Non'],
    // A kind this page does not know (a newer peer's) reads as no kind; a known one through its own form.
    [json(['a', { name: 'B' }]), 'rating', 'a, B'],
    [json([1, 2]), 'multi_select', '1, 2'],
    [json('bonjour'), undefined, 'bonjour'],
    [json(['a', { name: 'B' }, {}]), undefined, 'a, B, ?'],
    [json({ x: 1 }), undefined, '{"x":1}'],
    [json(a(70)), undefined, a(59) + '…'],
    ['<img src=x onerror=alert(1)>', undefined, '<img src=x onerror=alert(1)>']
  ])('historyValueText(%s, %s)', (input, kind, expected) => expect(historyValueText(input, kind)).toBe(expected));
});

describe('eventLineText', () => {
  it.each([
    ['both values empty', event({}), 'Statut : '],
    ['a first value', event({ next_value: json('Ouvert') }), 'Statut : Ouvert'],
    ['a value emptied', event({ previous_value: json('Ouvert') }), 'Statut : vidé (était Ouvert)'],
    ['a value changed', event({ previous_value: json('Ouvert'), next_value: json('Fermé') }), 'Statut : Ouvert → Fermé'],
    ['a deleted property', event({ property_name: null, property_definition_id: null, next_value: json('x') }), 'Propriété supprimée : x'],
    ['an image value', event({ property_definition_id: 'img', next_value: json('p.png') }), 'Statut : image'],
    ['an image removed', event({ property_definition_id: 'img', previous_value: json('p.png'), next_value: json('') }), 'Statut : vidé (était image)'],
    ['a relation added', event({ event_kind: 'relation', element_id: 't', next_value: json({ name: 'Dune' }) }), 'Statut : ajouté Dune'],
    ['a relation removed, target gone', event({ event_kind: 'relation', element_id: 't', previous_value: json({}) }), 'Statut : retiré objet supprimé'],
    ['a tag added', event({ event_kind: 'tag', property_definition_id: null, next_value: json({ name: 'Idée' }) }), 'Tag ajouté : Idée'],
    ['a tag removed, gone', event({ event_kind: 'tag', property_definition_id: null, previous_value: 'oops' }), 'Tag retiré : tag supprimé'],
    ['a rename', event({ event_kind: 'name', previous_value: json('A'), next_value: json('B') }), 'Renommé : A → B'],
    ['a type change', event({ event_kind: 'type_change', previous_value: json({ name: 'Page' }), next_value: null }), 'Type changé : Page → Type supprimé'],
    ['a type change from a removed type', event({ event_kind: 'type_change', previous_value: null, next_value: json({ name: 'Livre' }) }), 'Type changé : Type supprimé → Livre'],
    ['a rekey', event({ event_kind: 'rekey' }), 'Propriété reprise : Statut'],
    ['an erased tag', event({ event_kind: 'erasure', property_definition_id: null, element_id: 't', previous_value: json({ name: 'Idée' }) }), 'Tag supprimé : Idée'],
    ['an erased link', event({ event_kind: 'erasure', element_id: 't', previous_value: json({ name: 'Dune' }) }), 'Statut : lien effacé vers Dune'],
    ['an erased tag, gone', event({ event_kind: 'erasure', property_definition_id: null, element_id: 't', previous_value: json({}) }), 'Tag supprimé : tag supprimé'],
    ['an erased link, target gone', event({ event_kind: 'erasure', element_id: 't', previous_value: json({}) }), 'Statut : lien effacé vers objet supprimé'],
    ['an erased value', event({ event_kind: 'erasure', previous_value: json('Ouvert') }), 'Valeur effacée : Statut (Ouvert)'],
    ['a restoration', event({ event_kind: 'restoration', next_value: 'not json' }), 'Restauration'],
    ['a text change has no line', event({ event_kind: 'text' }), null]
  ])('%s', (_, input, expected) => expect(eventLineText(input, kindOf)).toBe(expected));

  it('keeps markup in a value as characters', () => {
    expect(eventLineText(event({ next_value: json('<img src=x onerror=alert(1)>') }), kindOf)).toBe('Statut : <img src=x onerror=alert(1)>');
  });
});

describe('group and restoration lines', () => {
  it.each([
    [[{ event_kind: 'property' }], 'Ana a modifié 1 propriété'],
    [[{ event_kind: 'property' }, { event_kind: 'property' }], 'Ana a modifié 2 propriétés'],
    [[{ event_kind: 'tag' }], 'Ana a modifié 1 élément'],
    [[{ event_kind: 'property' }, { event_kind: 'tag' }], 'Ana a modifié 2 éléments']
  ])('groupLineText %#', (events, expected) => expect(groupLineText(events, 'Ana')).toBe(expected));

  const time = (ms: number) => `T${ms}`;
  it.each([
    [json({ scope: 'point', at_ms: 5 }), { scope: 'point', at_ms: 5 }, 'Restauré à l’état du T5'],
    [json({ scope: 'event', event_id: 'x' }), { scope: 'event', event_id: 'x' }, 'Changement annulé'],
    [json({ scope: 'restoration', event_id: 'x' }), { scope: 'restoration', event_id: 'x' }, 'Restauration annulée'],
    [json({ scope: 'point', at_ms: 'soon' }), null, 'Restauration'],
    [json({ scope: 'other' }), null, 'Restauration'],
    [json({ scope: 'other', at_ms: 5 }), null, 'Restauration'],
    ['{unreadable', null, 'Restauration'],
    [null, null, 'Restauration']
  ])('restoration scope of %s', (next, scope, line) => {
    expect(restorationScopeOf({ next_value: next })).toEqual(scope);
    expect(restorationLineText({ next_value: next }, time)).toBe(line);
  });
});

describe('plan texts', () => {
  const changes: PlanChange[] = [
    { kind: 'name', current_value: 'B', restored_value: '' },
    { kind: 'property', property_name: 'Note', value_kind: 'number', current_value: json(3), restored_value: null },
    { kind: 'property', property_name: null, value_kind: null, current_value: null, restored_value: json('x') },
    { kind: 'relation', property_name: 'Auteur', element_name: 'Ana', present: true },
    { kind: 'relation', property_name: null, element_name: null, present: false },
    { kind: 'tag', element_name: 'Idée', present: true },
    { kind: 'tag', element_name: null, present: false },
    { kind: 'name', current_value: null, restored_value: 'A' }
  ];
  it('reads each change', () => {
    expect(changes.map(changeLineText)).toEqual([
      'Nom : B → Sans titre',
      'Note : 3 → vide',
      'Propriété : vide → x',
      'Auteur : Ana revient',
      'Relation : objet supprimé retiré',
      'Tag remis : Idée',
      'Tag retiré : tag supprimé',
      'Nom : Sans titre → A'
    ]);
    // A change of a kind this page does not know tells nothing rather than something wrong.
    expect(changeLineText({ kind: 'order' } as unknown as PlanChange)).toBe('');
  });

  it.each([
    [{ kind: 'property', name: 'Note', reason: 'kind_changed' }, 'Note (nature changée depuis)'],
    [{ kind: 'property', name: null, reason: 'definition_deleted' }, 'Propriété supprimée (propriété supprimée depuis)'],
    [{ kind: 'relation', name: null, property_name: null, reason: 'target_gone' }, 'Relation : objet supprimé (objet lié supprimé ou à la corbeille)'],
    [{ kind: 'relation', name: 'Ana', property_name: 'Auteur', reason: 'replaced' }, 'Auteur : Ana (valeur remplacée depuis)'],
    [{ kind: 'tag', name: null, reason: 'tag_deleted' }, 'tag supprimé (tag supprimé depuis)'],
    [{ kind: 'tag', name: 'Idée', reason: 'other_type' }, 'tag Idée (propriété d’un autre Type)'],
    // A reason this page has no words for is given as sent; none at all, no empty brackets.
    [{ kind: 'tag', name: 'Idée', reason: 'archived' }, 'tag Idée (archived)'],
    [{ kind: 'tag', name: 'Idée', reason: 'constructor' }, 'tag Idée (constructor)'],
    [{ kind: 'property', name: 'Note' }, 'Note'],
    [{ kind: 'relation', name: 'Ana', property_name: 'Auteur' }, 'Auteur : Ana'],
    [{ kind: 'tag', name: 'Idée' }, 'tag Idée']
  ])('skippedText %#', (entry, expected) => expect(skippedText(entry)).toBe(expected));

  it.each([
    [[changes[5]], 'Rétablir — Tag remis : Idée'],
    [changes.slice(0, 3), 'Rétablir — 3 éléments']
  ])('revertLabel %#', (list, expected) => expect(revertLabel({ changes: list })).toBe(expected));

  it('confirms a revert with the note', () => {
    expect(revertConfirmText({ changes: [changes[5]] })).toEqual({ title: 'Rétablir — l’objet a changé depuis cette ligne.', lines: ['Tag remis : Idée'], notes: [RESTORATION_NOTE] });
  });

  it.each([
    [0, 'aucune propriété ne change.'],
    [1, '1 élément change.'],
    [4, '4 éléments changent.']
  ])('changeCountText(%i)', (n, expected) => expect(changeCountText(n)).toBe(expected));

  const plan = readPointPlan({
    at_ms: 1000,
    changes: [changes[5]],
    skipped: [{ kind: 'tag', name: 'Vieux', reason: 'tag_deleted' }, { kind: 'property', name: 'Note', reason: 'kind_changed' }],
    untouched_properties: ['A', 'B'],
    past_type_name: 'Livre',
    relation_order_not_restored: true,
    beyond_history_depth: true,
    fingerprint: 'f'
  });
  const version: TextInfo = { kind: 'version', dateLabel: 'D' };
  it('gives every note in its order, the text first and the restoration last', () => {
    expect(pointRestoreConfirmText(plan, version, (ms) => `T${ms}`)).toEqual({
      title: 'Tout restaurer à l’état du T1000 — 1 élément change.',
      lines: ['Tag remis : Idée'],
      notes: [
        'Le texte actuel sera remplacé par celui du D.',
        'Ne peuvent pas revenir : tag Vieux (tag supprimé depuis) ; Note (nature changée depuis).',
        'Restent telles quelles, faute d’équivalent à cette date : A, B.',
        'Le Type ne change pas : l’objet était alors « Livre ».',
        'Un lien remis se place en fin de liste.',
        'Au-delà de la profondeur d’historique, cet état n’est exact qu’à la journée près.',
        `${RESTORATION_NOTE} Le texte d’avant reste dans la version « Avant restauration ».`
      ]
    });
  });
  it.each([
    [{ kind: 'not_viewable' } as TextInfo, ['Le texte ne change pas : il n’est pas consultable à cette date.', RESTORATION_NOTE]],
    [{ kind: 'no_text' } as TextInfo, [RESTORATION_NOTE]]
  ])('a bare plan with text %o', (info, notes) => {
    const bare = readPointPlan({ at_ms: 1, changes: [], fingerprint: 'f' });
    const text = pointRestoreConfirmText(bare, info, () => 'T');
    expect(text.notes).toEqual(notes);
    expect(text.title).toBe('Tout restaurer à l’état du T — aucune propriété ne change.');
  });

  it.each([
    [[], { kind: 'no_text' }, true],
    [[], { kind: 'not_viewable' }, true],
    [[], { kind: 'version', dateLabel: 'D' }, false],
    [[changes[0]], { kind: 'no_text' }, false]
  ] as [PlanChange[], TextInfo, boolean][])('nothingToRestore %#', (list, info, expected) => expect(nothingToRestore({ changes: list }, info)).toBe(expected));

  it('reads a malformed plan as an empty one', () => {
    expect(readPointPlan({ changes: 'x', skipped: [null, 3], untouched_properties: [1, 'A'] })).toMatchObject({ changes: [], skipped: [], untouched_properties: ['A'], past_type_name: null });
  });
});
