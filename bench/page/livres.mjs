// The Type "Livre" of the benches at size: five properties (made through
// the commands, `ok` being pageCommands' caller), and the name and values
// of its i-th object among `count`.

const genres = ['Roman', 'Essai', 'Poésie', 'Théâtre', 'Conte'];
export const livreName = (i, count) => `Livre ${String((i * 7919) % count).padStart(5, '0')}`;
export const livreValues = (i) => ({ author: `Auteur ${i % 97}`, year: 1900 + ((i * 31 + 7) % 125), read: i % 3 === 1, rating: (i * 13) % 10, genre: genres[i % 5] });

/** The Type and the ids of its definitions by key (author, year, read, rating, genre). */
export async function createLivreType(ok) {
  const livre = await ok('create_object_type', { name: 'Livre' });
  const kinds = [['author', 'Auteur', 'text'], ['year', 'Année', 'number'], ['read', 'Lu', 'checkbox'], ['rating', 'Note', 'number'], ['genre', 'Genre', 'text']];
  const definitions = {};
  for (const [position, [key, name, kind]] of kinds.entries()) {
    const definition = await ok('upsert_property_definition', {
      definition: {
        id: `${livre.id}-${key}`, object_type_id: livre.id, owner_object_id: null, name, value_kind: kind, container_kind: 'single', is_required: false,
        is_shown_in_header: true, default_value: null, select_options: null, allowed_object_type_ids: null, position
      },
      changedBy: null
    });
    definitions[key] = definition.id;
  }
  return { livre, definitions };
}

/**
 * Makes `count` objects of the Type with their values through the commands,
 * `batch` at a time from the page (many requests in flight, no round trip
 * of the driver between them).
 */
export async function makeLivres(page, livre, definitions, count, batch = 250) {
  for (let from = 0; from < count; from += batch) {
    const calls = Array.from({ length: Math.min(batch, count - from) }, (_, k) => ({
      name: livreName(from + k, count),
      values: Object.entries(livreValues(from + k)).map(([key, value]) => ({ property_definition_id: definitions[key], value: JSON.stringify(value) }))
    }));
    await page.evaluate(
      async ([typeId, calls]) => {
        const call = async (name, args) => {
          const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
          return r.json();
        };
        await Promise.all(
          calls.map(async ({ name, values }) => {
            const made = await call('create_object', { object: { object_type_id: typeId, name } });
            await call('replace_property_values', { objectId: made.id, values: values.map((v) => ({ ...v, object_id: made.id })), changedBy: null });
          })
        );
      },
      [livre.id, calls]
    );
  }
}
