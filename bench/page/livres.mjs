// The Type "Livre" of the benches at size: five properties (made through
// the commands, `ok` being pageCommands' caller), and the name and values
// of its i-th object among `count`.

const genres = ['Roman', 'Essai', 'Poésie', 'Théâtre', 'Conte'];
export const livreName = (i, count) => `Livre ${String((i * 7919) % count).padStart(5, '0')}`;
export const livreValues = (i) => ({ author: `Auteur ${i % 97}`, year: 1900 + ((i * 31 + 7) % 125), read: i % 3 === 1, rating: (i * 13) % 10, genre: genres[i % 5] });

/** A plain page of the Type's `count` names and values as one table, drawn by the browser alone (the baseline of the benches). */
const livreTableHtml = (count) => `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Table</title><style>
body { margin: 0; font: 13px sans-serif; } .box { height: 100vh; overflow: auto; }
table { border-collapse: collapse; width: 100%; } th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; white-space: nowrap; }
</style></head><body><div class="box"><table><thead><tr><th>Nom</th><th>Auteur</th><th>Année</th><th>Lu</th><th>Note</th><th>Genre</th></tr></thead><tbody>${Array.from({ length: count }, (_, i) => {
  const r = { name: livreName(i, count), ...livreValues(i) };
  return `<tr><td>${r.name}</td><td>${r.author}</td><td>${r.year}</td><td>${r.read ? 'Oui' : 'Non'}</td><td>${r.rating}</td><td>${r.genre}</td></tr>`;
}).join('')}</tbody></table></div></body></html>`;

/** The ms from `page`'s navigation to the plain table of `count` Livres (served at `origin`) until its rows are drawn. */
export async function plainLivreTableOpening(browser, page, origin, count) {
  await browser.route(`${origin}/__livres-plain.html`, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: livreTableHtml(count) }));
  await page.goto(`${origin}/__livres-plain.html`, { waitUntil: 'commit' });
  const handle = await page.waitForFunction((n) => document.querySelectorAll('tbody tr').length >= n && performance.now(), count, { polling: 'raf', timeout: 60_000 });
  return handle.jsonValue();
}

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
