// Headless Chromium (Debian's /usr/bin/chromium) imports a workspace file
// through the page served by ombrel-loopback: the bytes of a workspace file
// the test made are staged, the answered path imported, and the new
// workspace listed and opened; a path that was never staged is refused.
// Usage: node import.test.mjs <ombrel-loopback executable>
import assert from 'node:assert/strict';
import { readFileSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { pageCommands, withLoopbackPage } from './loopback_page.mjs';

const [program] = process.argv.slice(2);
await withLoopbackPage(program, 'import', async ({ page, work }) => {
  const { call } = pageCommands(page);

  // The workspace file: one the program made, copied out of its folder.
  const made = await call('create_local_workspace', { name: 'Source' });
  assert.equal(made[0], 200);
  const source = join(work, 'source.db');
  copyFileSync(made[1].db_path, source);
  const bytes = [...readFileSync(source)];

  const staged = await page.evaluate(async (bytes) => {
    const r = await fetch('/ipc/stage_import_file', { method: 'POST', headers: { 'content-type': 'application/octet-stream' }, body: new Uint8Array(bytes) });
    return [r.status, await r.json()];
  }, bytes);
  assert.equal(staged[0], 200);
  // The bytes are those of one of this machine's workspace files: the import
  // reads that file, with what its log still holds, not the bytes alone.
  assert.equal(staged[1], made[1].db_path);

  const imported = await call('import_workspace_db', { name: 'Importé', srcPath: staged[1] });
  assert.equal(imported[0], 200, JSON.stringify(imported));
  assert.equal(imported[1].name, 'Importé');
  assert.notEqual(imported[1].id, made[1].id);
  const listed = await call('app_list_workspaces');
  assert.deepEqual(listed[1].map((w) => w.name).sort(), ['Importé', 'Source']);
  assert.deepEqual(await call('open_workspace', { workspaceId: imported[1].id, name: 'Importé' }), [200, null]);

  const refused = await call('import_workspace_db', { name: 'Non', srcPath: source });
  assert.deepEqual(refused, [400, "Ce fichier n'a pas été choisi dans la fenêtre d'import."]);
  console.log('loopback: workspace import passes');
});
