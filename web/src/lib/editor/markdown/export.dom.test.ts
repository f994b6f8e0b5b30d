import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchTransport, NO_ANSWER_TEXT, setTransport, tableTransport } from '$lib/api/bridge';
import type { ResolvedRelation } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { exportDocumentMarkdown, printDocument, propertiesMarkdownTable, type DocumentProperties } from './export';

afterEach(() => {
  setTransport(null);
  for (const toast of toastStore.toasts) dismissToast(toast.id);
  vi.restoreAllMocks();
});

const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind'], containerKind: PropertyDefinition['containerKind'] = 'single'): PropertyDefinition => ({
  id, objectTypeId: 't', ownerObjectId: null, name, valueKind, containerKind, isRequired: false, isShownInHeader: false, defaultValue: null, selectOptions: [],
  allowedObjectTypeIds: [], position: 0
});
const relation = (position: number, target: ResolvedRelation['target']): ResolvedRelation => ({ objectId: 'o', propertyDefinitionId: 'rel', targetObjectId: `x${position}`, position, target });

describe('propertiesMarkdownTable', () => {
  it('writes every kind of value and escapes the table', () => {
    const properties: DocumentProperties = {
      definitions: [
        definition('rel', 'Liens', 'relation', 'list'),
        definition('who', 'Qui', 'person', 'list'),
        definition('when', 'Quand', 'date'),
        definition('odd', 'Date libre', 'date'),
        definition('days', 'Jours', 'date', 'list'),
        definition('img', 'Photo', 'image'),
        definition('done', 'Fait', 'checkbox'),
        definition('tags', 'Étiquettes', 'text', 'list'),
        definition('note', 'Note | brève', 'text'),
        definition('path', 'Chemin', 'text')
      ],
      values: [
        { objectId: 'o', propertyDefinitionId: 'who', value: '["marie","inconnu"]' },
        { objectId: 'o', propertyDefinitionId: 'when', value: '"2025-03-03"' },
        { objectId: 'o', propertyDefinitionId: 'odd', value: '"bientôt"' },
        { objectId: 'o', propertyDefinitionId: 'days', value: '["2025-03-03","2025-03-04"]' },
        { objectId: 'o', propertyDefinitionId: 'img', value: '"asset:a1"' },
        { objectId: 'o', propertyDefinitionId: 'done', value: 'true' },
        { objectId: 'o', propertyDefinitionId: 'tags', value: '["a","","b"]' },
        { objectId: 'o', propertyDefinitionId: 'note', value: '"un|deux\\r\\ntrois"' },
        // A backslash before a "|" would otherwise escape the "\\" written for it, and end the cell.
        { objectId: 'o', propertyDefinitionId: 'path', value: '"C:\\\\|D:\\\\x"' }
      ],
      relations: [relation(2, null), relation(1, { name: 'Dune', icon: null, objectTypeId: null, isTrashed: true }), relation(0, { name: 'Alien', icon: null, objectTypeId: null, isTrashed: false })],
      displayName: (name) => (name === 'marie' ? 'Marie Curie' : name)
    };
    expect(propertiesMarkdownTable(properties)).toBe(
      [
        '| Propriété | Valeur |',
        '| --- | --- |',
        '| Liens | Alien, Dune (supprimé), (objet supprimé) |',
        '| Qui | Marie Curie, inconnu |',
        '| Quand | 3 mars 2025 |',
        '| Date libre | bientôt |',
        '| Jours | 3 mars 2025, 4 mars 2025 |',
        '| Photo |  |',
        '| Fait | Oui |',
        '| Étiquettes | a, b |',
        '| Note \\| brève | un\\|deux trois |',
        '| Chemin | C:\\\\\\|D:\\\\x |'
      ].join('\n') + '\n\n'
    );
  });

  it('writes nothing for an object without definitions', () => {
    expect(propertiesMarkdownTable({ definitions: [], values: [], relations: [], displayName: (n) => n })).toBe('');
  });
});

describe('exportDocumentMarkdown', () => {
  it('saves the properties then the page as <name>.md and says so', async () => {
    const transport = tableTransport({ save_text_file: () => '/tmp/Plan.md', restore_pointer_visibility: () => null });
    setTransport(transport);
    const properties = { definitions: [definition('done', 'Fait', 'checkbox')], values: [], relations: [], displayName: (n: string) => n };
    await exportDocumentMarkdown('<h1 data-numbered>Titre</h1><p>Texte</p>', ' Plan ', properties, null);
    expect(transport.calls.find((call) => call.command === 'save_text_file')?.payload).toEqual({
      fileName: 'Plan.md',
      extension: 'md',
      contents: '| Propriété | Valeur |\n| --- | --- |\n| Fait |  |\n\n# 1\\. Titre\n\nTexte\n'
    });
    expect(toastStore.toasts.map((t) => [t.message, t.type])).toEqual([['Document exporté en Markdown.', 'success']]);
  });

  it('is silent when cancelled, names a nameless page "document", and reports a failure', async () => {
    const cancelled = tableTransport({ save_text_file: () => null, restore_pointer_visibility: () => null });
    setTransport(cancelled);
    await exportDocumentMarkdown('<p>x</p>', '', null, null);
    expect(cancelled.calls.find((call) => call.command === 'save_text_file')?.payload).toMatchObject({ fileName: 'document.md', contents: 'x\n' });
    expect(toastStore.toasts).toEqual([]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setTransport(tableTransport({ save_text_file: () => { throw 'Disque plein'; }, restore_pointer_visibility: () => null }));
    await exportDocumentMarkdown('<p>x</p>', 'Plan', null, null);
    expect(toastStore.toasts.map((t) => [t.message, t.type])).toEqual([['Export Markdown impossible : Disque plein', 'error']]);
    expect(warn.mock.calls[0][0]).toBe('[export markdown]');
  });

  it('reads a call that got no answer in French, not in the engine\'s words', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setTransport(fetchTransport({ protocol: 'ombrel:', fetch: () => Promise.reject(new TypeError('Failed to fetch')) }));
    await exportDocumentMarkdown('<p>x</p>', 'Plan', null, null);
    expect(toastStore.toasts.map((t) => t.message)).toEqual([`Export Markdown impossible : ${NO_ANSWER_TEXT}`]);
  });
});

describe('printDocument', () => {
  it('prints under the given title and puts the old one back', () => {
    const listeners = new Map<string, () => void>();
    const target = {
      document: { title: 'Ombrel' },
      print: vi.fn(() => {
        expect(target.document.title).toBe('Plan');
        listeners.get('afterprint')?.();
      }),
      addEventListener: (name: string, listener: () => void) => listeners.set(name, listener),
      removeEventListener: (name: string) => listeners.delete(name)
    };
    printDocument('Plan', target as never);
    expect(target.print).toHaveBeenCalledOnce();
    expect(target.document.title).toBe('Ombrel');
    expect(listeners.size).toBe(0);
  });
});
