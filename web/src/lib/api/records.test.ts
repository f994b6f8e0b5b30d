import { describe, expect, it } from 'vitest';
import { buildTree, canHoldChildren, contentKindOf, hasOwnSurface, historyRefusal, isBuiltInTypeId, typeCapabilities, typeDisplayPlural, visibleTypes } from './model';
import {
  assetIconRef,
  fromNewObject,
  fromObjectTypeUpdate,
  fromPropertyDefinition,
  libraryIconRef,
  parseIconRef,
  toObject,
  toObjectType,
  toPropertyDefinition,
  toTreeListEntries,
  toWorkspace,
  validIconRef,
  viewConfigWithTemplate,
  viewTemplateOf,
  type TreeListEntry
} from './records';

describe('icon references', () => {
  it.each([
    ['reicon:star', { kind: 'library', name: 'star' }],
    ['asset:a-1', { kind: 'image', assetId: 'a-1' }],
    ['🙂', { kind: 'emoji', text: '🙂' }],
    ['lucide:star', null],
    ['reicon:', null],
    ['asset:', null],
    ['', null],
    [null, null]
  ] as const)('%j', (text, parsed) => {
    expect(parseIconRef(text)).toEqual(parsed);
    expect(validIconRef(text)).toBe(parsed ? text : null);
  });

  it('builds the two prefixed forms', () => {
    expect(libraryIconRef('star')).toBe('reicon:star');
    expect(assetIconRef('a1')).toBe('asset:a1');
  });
});

describe('record mapping', () => {
  it('reads an object type without description and with a retired icon', () => {
    const type = toObjectType({ id: 't', name: 'Livre', plural_name: 'Livres', icon: 'lucide:book', color: null, is_built_in: false, position: 2, created_at: 1, updated_at: 2, created_by: null });
    expect(type.description).toBe('');
    expect(type.icon).toBeNull();
    expect(toObjectType({ id: 't', icon: 'reicon:book' }).icon).toBe('reicon:book');
  });

  it('reads a record given as an array of its fields, and ignores unknown keys', () => {
    const positional = toObject(['o1', 'page', 'Note', null, true, 'page', 1, 2, null, 'p-2']);
    expect(positional).toMatchObject({ id: 'o1', objectTypeId: 'page', isTemplate: true, templateTargetTypeId: 'page', updatedBy: 'p-2' });
    expect(toObject({ id: 'o1', extra: 1 })).not.toHaveProperty('extra');
    expect(toObject({ id: 'o1' }).createdBy).toBeNull();
  });

  it('sends empty option lists as null and reads them back empty', () => {
    const definition = toPropertyDefinition({ id: 'd', name: 'Lien', value_kind: 'relation', container_kind: 'list', select_options: null, allowed_object_type_ids: null, position: 0 });
    expect(definition.selectOptions).toEqual([]);
    expect(definition.allowedObjectTypeIds).toEqual([]);
    const sent = fromPropertyDefinition(definition);
    expect(sent.select_options).toBeNull();
    expect(sent.allowed_object_type_ids).toBeNull();
    expect(Object.keys(sent)).toHaveLength(12);
    expect(toPropertyDefinition(sent)).toEqual(definition);
    expect(fromPropertyDefinition({ ...definition, allowedObjectTypeIds: ['page'] }).allowed_object_type_ids).toEqual(['page']);
  });

  it('round-trips an object and its new-object record', () => {
    const native = { id: 'o', object_type_id: 'page', name: 'N', icon: '🙂', is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: 'p', updated_by: 'q' };
    expect(toObject(native)).toEqual({ id: 'o', objectTypeId: 'page', name: 'N', icon: '🙂', isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 2, createdBy: 'p', updatedBy: 'q' });
    expect(fromNewObject({ objectTypeId: 'page', name: 'N' })).toEqual({ object_type_id: 'page', name: 'N', icon: null, created_by: null, placement: null, template_id: null });
  });

  it('sends only the given fields of a type change', () => {
    expect(fromObjectTypeUpdate({ pluralName: 'Livres', icon: null })).toEqual({ plural_name: 'Livres', icon: null });
    expect(fromObjectTypeUpdate({})).toEqual({});
  });

  it('reads a workspace without a server address as serverUrl null', () => {
    expect(toWorkspace({ id: 'w', name: 'A', db_path: '/w.db', server_url: null, auth_token: null, last_opened: 3 })).toEqual({ id: 'w', name: 'A', serverUrl: null, dbPath: '/w.db', lastOpened: 3 });
    expect(toWorkspace({ id: 'w', name: 'A', db_path: '', last_opened: 3 }).serverUrl).toBeNull();
    expect(toWorkspace({ id: 'w', server_url: 'wss://s/' }).serverUrl).toBe('wss://s/');
  });
});

describe('view config template', () => {
  it.each([
    ['{"template":"t1"}', 't1'],
    ['{"template":3}', ''],
    ['not json', ''],
    ['', ''],
    ['["template"]', ''],
    [null, '']
  ] as const)('%j reads %j', (config, template) => expect(viewTemplateOf(config)).toBe(template));

  it.each([
    [null, '{"template":"t"}'],
    ['not json', '{"template":"t"}'],
    ['[1]', '{"template":"t"}'],
    ['{"template":"old","cards":{"size":"small"},"order":2}', '{"template":"t","cards":{"size":"small"},"order":2}']
  ] as const)('writes the template into %j, keeping its other members', (config, written) => {
    expect(viewConfigWithTemplate('t', config)).toBe(written);
    expect(viewTemplateOf(viewConfigWithTemplate('t', config))).toBe('t');
  });
});

describe('built-in types', () => {
  it.each([
    ['page', true, 'richText', false],
    ['whiteboard', true, 'canvas', true],
    ['task', true, 'richText', true],
    ['t-user', false, 'richText', false]
  ] as const)('%s', (id, builtIn, kind, own) => {
    expect(isBuiltInTypeId(id)).toBe(builtIn);
    expect(contentKindOf(id)).toBe(kind);
    expect(hasOwnSurface(id)).toBe(own);
    const caps = typeCapabilities(id);
    expect(caps.changeObjectType).toBe(!own);
    expect(caps.createFromTypePage).toBe(!own);
    expect(caps.editSchema).toBe(!builtIn);
  });

  it('refuses whiteboard history, hides tasks unless enabled, names plurals', () => {
    expect(historyRefusal('whiteboard')).toBe("L'historique d'un whiteboard n'est pas encore consultable.");
    expect(historyRefusal('page')).toBeNull();
    const types = [{ id: 'page' }, { id: 'task' }];
    expect(visibleTypes(types, false)).toEqual([{ id: 'page' }]);
    expect(visibleTypes(types, true)).toEqual(types);
    expect(typeDisplayPlural({ pluralName: '', name: 'Livre' })).toBe('Livre');
    expect(typeDisplayPlural(null)).toBe('');
    expect(canHoldChildren({ objectTypeId: null })).toBe(true);
    expect(canHoldChildren({ objectTypeId: 'whiteboard' })).toBe(false);
  });
});

describe('buildTree', () => {
  const e = (id: string, parent: string | null, position: number, name = id, type: string | null = 'page'): TreeListEntry => ({
    id, name, entryKind: type === null ? 'folder' : type === 'whiteboard' ? 'whiteboard' : 'object', parentEntryId: parent, position, icon: null, objectTypeId: type, isTemplate: false
  });
  const shape = (nodes: ReturnType<typeof buildTree>): unknown => nodes.map((node) => (node.children.length ? { [node.id]: shape(node.children) } : node.id));

  it('nests entries, orders by position then name, puts children of a whiteboard and orphans at the root', () => {
    const tree = buildTree([
      e('f', null, 1, 'Dossier', null), e('b', 'f', 0, 'Beta'), e('a', 'f', 0, 'Alpha'), e('w', null, 0, 'Tableau', 'whiteboard'),
      e('under-w', 'w', 5), e('orphan', 'gone', 3)
    ]);
    expect(shape(tree)).toEqual(['w', { f: ['a', 'b'] }, 'orphan', 'under-w']);
    expect(tree[0].children).toEqual([]);
  });

  it.each([
    ['its own parent', [e('r', null, 0), e('self', 'self', 1), e('kid', 'self', 0)], ['r', { self: ['kid'] }]],
    ['A under B under A', [e('r', null, 1), e('A', 'B', 0), e('B', 'A', 2), e('c', 'A', 0)], [{ A: ['c'] }, 'r', 'B']]
  ] as const)('keeps an entry whose parent chain loops (%s) at the root', (_name, entries, expected) => {
    const tree = buildTree(entries as unknown as TreeListEntry[]);
    expect(shape(tree)).toEqual(expected);
  });

  it('reads tree list entries from the native records', () => {
    expect(toTreeListEntries([{ id: 'e', name: 'x', entry_kind: 'folder', parent_entry_id: null, position: 0, icon: null, object_type_id: null, is_template: false }])[0].entryKind).toBe('folder');
  });
});
