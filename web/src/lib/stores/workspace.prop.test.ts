import { freshPage, heldAnswers, prng, propertySuite, receivedOnceAndRefusalsTold, releaseAfter, settleAll, type Run, type Step } from './testing/property-run';

// A fast user against a slow native side, drawn from a seed: renames, value
// edits of each kind, creations, trash moves and restores, and refreshes of
// a sync round bringing another member's change, issued through the real
// workspace store while the native side answers late and in any order. The
// native side here keeps the rows and applies each command when it arrives,
// as the real one does for the fields used, and refuses what it would refuse.
//
// A failing seed is printed with the shortest list of steps that still
// fails (testing/property-run.ts).

type Payload = Record<string, any>;

const KINDS = ['pause', 'rename', 'text', 'number', 'date', 'select', 'clear', 'unknownProperty', 'tagOn', 'tagOff', 'create', 'trash', 'restore', 'refresh'] as const;
const TAGS = ['tg-bleu', 'tg-urgent', 'tg-gone'];
const DEFINITION = { text: 'd-text', number: 'd-number', date: 'd-date', select: 'd-select' } as const;
const OPTIONS = ['Haute', 'Moyenne', 'Basse'];

/** The native side's rows, applying each command on arrival and answering when the run lets it. */
function nativeSide() {
  type Row = { name: string; updatedAt: number };
  const rows = new Map<string, Row>();
  // The objects with an entry in the tree: a creation without a place has none.
  const placed = new Set<string>(['a', 'b', 'c', 'd']);
  const values = new Map<string, Map<string, string>>();
  const trash = new Map<string, { objectId: string; name: string; values: Map<string, string>; placed: boolean }>();
  const carried = new Map<string, Set<string>>();
  // Who wrote a field last: the user's op (by its number) or another member.
  const lastWriter = new Map<string, number | 'other'>();
  const answers = heldAnswers();
  const later = answers.later;
  const received: string[] = [];
  let clock = 1;
  let made = 0;

  for (const id of ['a', 'b', 'c', 'd']) {
    rows.set(id, { name: id.toUpperCase(), updatedAt: clock });
    values.set(id, new Map());
  }
  const object = (id: string) => {
    const row = rows.get(id)!;
    return {
      id, object_type_id: 'page', name: row.name, icon: null, is_template: false, template_target_type_id: null,
      created_at: 1, updated_at: row.updatedAt, created_by: 'p-1', updated_by: 'p-1'
    };
  };
  const entries = () =>
    [...rows.keys()].filter((id) => placed.has(id)).map((id, position) => ({
      id, name: rows.get(id)!.name, entry_kind: 'object', parent_entry_id: null, position, icon: null, object_type_id: 'page', is_template: false
    }));
  const valueRows = (objectId: string) =>
    [...(values.get(objectId) ?? new Map()).entries()].map(([definition, value]) => ({ object_id: objectId, property_definition_id: definition, value }));
  const refused: string[] = [];
  const refuse = (text: string) => {
    refused.push(text);
    return text;
  };
  const unknownObject = (id: string) => refuse(`Objet inconnu : ${id}`);

  const opOf = (text: string) => Number(/#(\d+)$/.exec(text)?.[1] ?? -1);
  const write = (command: string, key: string, text: string) => {
    received.push(`${command} ${key} ${text}`);
    lastWriter.set(key, opOf(text));
  };

  const table: Record<string, (payload: Payload) => unknown> = {
    get_profile: () => ({ id: 'p-1' }),
    list_all_objects: () => later(() => [...rows.keys()].sort((x, y) => (rows.get(x)!.name < rows.get(y)!.name ? -1 : 1)).map(object)),
    list_tree_entries: () => later(entries),
    list_trash_entries: () =>
      later(() =>
        [...trash.entries()].map(([id, held]) => ({
          id, original_entry_id: held.objectId, name: held.name, entry_kind: 'object', content_state: null, deleted_at: 1, deleted_by: 'p-1'
        }))
      ),
    get_object: ({ id }) => later(() => (rows.has(id) ? object(id) : null)),
    list_property_values: ({ objectId }) => later(() => valueRows(objectId)),
    is_object_incomplete: () => later(() => false),
    list_relations_resolved_for_object: () => later(() => []),
    list_tags: () => later(() => TAGS.slice(0, 2).map((id) => ({ id, name: id.slice(3), color: null }))),
    list_tags_by_object: () => later(() => Object.fromEntries([...carried].filter(([id]) => rows.has(id)).map(([id, set]) => [id, [...set]]))),
    attach_tag: ({ objectId, tagId }) =>
      later(() => {
        if (!rows.has(objectId)) throw unknownObject(objectId);
        if (!TAGS.slice(0, 2).includes(tagId)) throw refuse(`Tag inconnu : ${tagId}`);
        received.push(`attach_tag ${objectId} ${tagId}`);
        carried.set(objectId, (carried.get(objectId) ?? new Set()).add(tagId));
        return null;
      }),
    detach_tag: ({ objectId, tagId }) =>
      later(() => {
        if (!rows.has(objectId)) throw unknownObject(objectId);
        received.push(`detach_tag ${objectId} ${tagId}`);
        carried.get(objectId)?.delete(tagId);
        return null;
      }),
    rename_object: ({ id, name }) =>
      later(() => {
        const row = rows.get(id);
        if (!row) throw unknownObject(id);
        write('rename_object', `${id} name`, name);
        row.name = name;
        row.updatedAt = ++clock;
        return null;
      }),
    set_property_value: ({ objectId, propertyDefinitionId, value }) =>
      later(() => {
        if (!rows.has(objectId)) throw unknownObject(objectId);
        if (!Object.values(DEFINITION).includes(propertyDefinitionId)) throw refuse(`Propriété inconnue : ${propertyDefinitionId}`);
        const parsed = JSON.parse(value);
        write('set_property_value', `${objectId} ${propertyDefinitionId}`, typeof parsed === 'number' ? `#${parsed}` : parsed);
        values.get(objectId)!.set(propertyDefinitionId, value);
        rows.get(objectId)!.updatedAt = ++clock;
        return null;
      }),
    clear_property_value: ({ objectId, propertyDefinitionId }) =>
      later(() => {
        if (!rows.has(objectId)) throw unknownObject(objectId);
        received.push(`clear_property_value ${objectId} ${propertyDefinitionId}`);
        lastWriter.set(`${objectId} ${propertyDefinitionId}`, -1);
        values.get(objectId)!.delete(propertyDefinitionId);
        rows.get(objectId)!.updatedAt = ++clock;
        return null;
      }),
    create_object: ({ object: input }) =>
      later(() => {
        const id = `n${++made}`;
        received.push(`create_object ${input.name}`);
        rows.set(id, { name: input.name, updatedAt: ++clock });
        if (input.placement) placed.add(id);
        values.set(id, new Map());
        return object(id);
      }),
    move_tree_entry_to_trash: ({ entryId }) =>
      later(() => {
        const row = rows.get(entryId);
        if (!row) throw unknownObject(entryId);
        received.push(`move_tree_entry_to_trash ${entryId}`);
        trash.set(`t-${entryId}-${++clock}`, { objectId: entryId, name: row.name, values: values.get(entryId)!, placed: placed.delete(entryId) });
        rows.delete(entryId);
        values.delete(entryId);
        return null;
      }),
    restore_trash_entry: ({ trashId }) =>
      later(() => {
        const held = trash.get(trashId)!;
        received.push(`restore_trash_entry ${trashId}`);
        trash.delete(trashId);
        rows.set(held.objectId, { name: held.name, updatedAt: ++clock });
        values.set(held.objectId, held.values);
        if (held.placed) placed.add(held.objectId);
        return held.objectId;
      })
  };

  return {
    table,
    rows,
    placed,
    carried,
    values,
    trash,
    received,
    refused,
    lastWriter,
    answers,
    /** Another member's change, as a sync round brings it: applied at once. */
    otherChange(id: string, kind: 'name' | 'value' | 'tag', text: string) {
      if (!rows.has(id)) return;
      if (kind === 'tag') {
        const set = carried.get(id) ?? new Set<string>();
        if (!set.delete(TAGS[0])) set.add(TAGS[0]);
        carried.set(id, set);
      } else if (kind === 'name') {
        rows.get(id)!.name = text;
        lastWriter.set(`${id} name`, 'other');
      } else {
        values.get(id)!.set(DEFINITION.text, JSON.stringify(text));
        lastWriter.set(`${id} ${DEFINITION.text}`, 'other');
      }
      rows.get(id)!.updatedAt = ++clock;
    }
  };
}

async function run(steps: readonly Step[], seed: number): Promise<Run> {
  const native = nativeSide();
  const page = await freshPage(native.table);
  const mod = await import('./workspace.svelte');
  const tagsModule = await import('./tags.svelte');
  const { systemClock } = await import('./clock');
  const store = mod.createWorkspaceStore({
    guardReadOnly: () => false,
    schedulePush: () => {},
    recordOpening: () => {},
    hideHome: () => {},
    clock: systemClock
  });
  const tagStore = tagsModule.createTagStore({ noteLocalModification: () => {}, schedulePush: () => {}, guardReadOnly: () => false });
  const failures: string[] = [];
  const trace: string[] = [];
  const collectToasts = page.collectToasts;
  // The answers of the user's ops, checked once all are settled.
  const outcomes: Promise<void>[] = [];
  const acceptedByField = new Map<string, number>();
  const valuesRead = new Set<string>(['a', 'b', 'c', 'd']);
  const restoring = new Set<string>();
  const restoredEver = new Set<string>();
  const next = prng(seed ^ 0x9e3779b9);

  const init = Promise.all([store.reloadTree(), store.reloadAll(), tagStore.load(), ...['a', 'b', 'c', 'd'].map((id) => store.loadValuesOf(id))]);
  await settleAll(native.answers, next, failures, collectToasts);
  await init;

  const shownIds = () => store.allObjects().map((object) => object.id);
  const pick = <T>(list: readonly T[], at: number): T | undefined => (list.length ? list[Math.floor(at * list.length)] : undefined);
  const expectAnswer = (op: number, field: string | null, promise: Promise<boolean>, accepted: () => boolean) =>
    outcomes.push(
      promise.then((saved) => {
        const shouldBe = accepted();
        if (saved !== shouldBe) failures.push(`op ${op} answered ${saved}, the native side ${shouldBe ? 'took' : 'refused'} it`);
        if (saved && field) acceptedByField.set(field, Math.max(acceptedByField.get(field) ?? -1, op));
      })
    );
  const tookWrite = (mark: string) => () => native.received.some((line) => line.endsWith(` ${mark}`));

  for (const [op, step] of steps.entries()) {
    const kind = KINDS[step.kind];
    const target = pick(shownIds(), step.a);
    const mark = `#${op}`;
    trace.push(`${op}: ${kind} ${kind === 'restore' || kind === 'create' ? '' : (target ?? '-')}`);
    if (kind === 'pause') {
      // The user stops: once every answer is in, what was done so far holds.
      await settleAll(native.answers, next, failures, collectToasts);
      await Promise.all(outcomes);
      check(`after step ${op}`);
    } else if (kind === 'rename' && target) {
      const name = `Nom ${mark}`;
      expectAnswer(op, `${target} name`, store.renameTreeEntry(target, name), tookWrite(mark));
    } else if ((kind === 'text' || kind === 'number' || kind === 'date' || kind === 'select') && target) {
      const value =
        kind === 'text' ? `texte ${mark}` : kind === 'number' ? op : kind === 'date' ? `2026-${String((op % 12) + 1).padStart(2, '0')}-01 ${mark}` : `${pick(OPTIONS, step.b)} ${mark}`;
      const definition = DEFINITION[kind];
      valuesRead.add(target);
      expectAnswer(op, `${target} ${definition}`, store.setValue(target, definition, value), tookWrite(mark));
    } else if (kind === 'clear' && target) {
      const definition = pick(Object.values(DEFINITION), step.b)!;
      valuesRead.add(target);
      outcomes.push(store.setValue(target, definition, null).then(() => {}));
    } else if (kind === 'unknownProperty' && target) {
      expectAnswer(op, null, store.setValue(target, 'd-gone', `rien ${mark}`), () => false);
    } else if ((kind === 'tagOn' || kind === 'tagOff') && target) {
      // Mostly on the object the user has open: a chip clicked on and off again.
      const on = step.a < 0.7 ? shownIds()[0] : target;
      const tagId = pick(kind === 'tagOn' ? TAGS : TAGS.slice(0, 2), step.b)!;
      outcomes.push(kind === 'tagOn' ? tagStore.attach(on, tagId) : tagStore.detach(on, tagId));
    } else if (kind === 'create') {
      outcomes.push(
        store.create('page', `Nouveau ${mark}`, step.b < 0.5 ? { parentEntryId: null, position: null } : null).then((created) => {
          if (!created) failures.push(`op ${op}: the creation answered nothing`);
          // Its values were read empty when it was made, unless it went to the trash and came back since.
          else if (!restoredEver.has(created.id)) valuesRead.add(created.id);
        })
      );
    } else if (kind === 'trash' && target) {
      outcomes.push(store.moveToTrash(target).then(() => {}));
    } else if (kind === 'restore') {
      const entry = pick([...native.trash.keys()].filter((id) => !restoring.has(id)), step.a);
      if (entry) {
        restoring.add(entry);
        // A restore reads the objects and the tree again, not the values: those of the object come with its next read.
        valuesRead.delete(native.trash.get(entry)!.objectId);
        restoredEver.add(native.trash.get(entry)!.objectId);
        expectAnswer(op, null, store.restoreFromTrash(entry), () => true);
      }
    } else if (kind === 'refresh') {
      // A sync round brings another member's change; the refresh cycle reads the tree, the objects, the tags, then one object's values.
      const changed = pick([...native.rows.keys()], step.a);
      if (changed) {
        native.otherChange(changed, step.b < 0.33 ? 'name' : step.b < 0.66 ? 'value' : 'tag', `Autre #${op}`);
        valuesRead.add(changed);
      }
      outcomes.push(
        (async () => {
          await store.reloadTree();
          await store.reloadAll();
          await tagStore.load();
          if (changed) await store.loadValuesOf(changed);
        })()
      );
    }
    await releaseAfter(step, native.answers);
    collectToasts();
  }
  await settleAll(native.answers, next, failures, collectToasts);
  await Promise.all(outcomes);
  collectToasts();

  check('once all is answered');
  return { failures, trace };

  /** What must hold once every answer is in; `when` names the moment in what it reports. */
  function check(when: string) {
    if (failures.length > 0) return;
    // What the native side ends with is what the store shows.
    const nameOf = (id: string) => native.rows.get(id)!.name;
    const held = new Map(store.allObjects().map((object) => [object.id, object.name]));
    const kept = new Map([...native.rows.keys()].map((id) => [id, nameOf(id)]));
    if (JSON.stringify([...held].sort()) !== JSON.stringify([...kept].sort()))
      failures.push(`${when}: objects shown ${JSON.stringify([...held].sort())}, held natively ${JSON.stringify([...kept].sort())}`);
    for (const id of native.placed) {
      const entry = store.treeNodeOf(id);
      if (entry?.name !== nameOf(id)) failures.push(`${when}: tree entry ${id} shows ${entry?.name}, held natively ${nameOf(id)}`);
    }
    for (const id of [...native.rows.keys(), ...[...native.trash.values()].map((held) => held.objectId)]) {
      if (!native.placed.has(id) && store.treeNodeOf(id)) failures.push(`${when}: tree entry ${id} shown, none held natively`);
    }
    for (const id of valuesRead) {
      if (!native.rows.has(id)) continue;
      const shown = store
        .valuesOf(id)
        .map((value) => `${value.propertyDefinitionId}=${value.value}`)
        .sort();
      const stored = [...native.values.get(id)!].map(([definition, value]) => `${definition}=${value}`).sort();
      if (JSON.stringify(shown) !== JSON.stringify(stored)) failures.push(`${when}: values of ${id} shown ${JSON.stringify(shown)}, held natively ${JSON.stringify(stored)}`);
    }
    for (const id of native.rows.keys()) {
      if (restoredEver.has(id)) continue;
      const shown = tagStore.tagsOf(id).map((tag) => tag.id).sort();
      const stored = [...(native.carried.get(id) ?? [])].sort();
      if (JSON.stringify(shown) !== JSON.stringify(stored)) failures.push(`${when}: tags of ${id} shown ${JSON.stringify(shown)}, held natively ${JSON.stringify(stored)}`);
    }
    // The last intent the native side took of a field is the one it ends with.
    for (const [field, op] of acceptedByField) {
      const writer = native.lastWriter.get(field);
      if (typeof writer === 'number' && writer >= 0 && writer !== op)
        failures.push(`${when}: ${field} ends with the write of op ${writer}, the newest taken is op ${op}`);
    }
    failures.push(...receivedOnceAndRefusalsTold(when, native.received, native.refused, page.told()));
  }
}

propertySuite(
  'the workspace store under a slow native side answering in any order',
  'what the native side took is what the store shows, every refusal told',
  KINDS,
  300,
  run
);
