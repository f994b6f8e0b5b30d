// A picture its server refuses, in headless Chromium: Alice shares a
// workspace on an ombrel-server started here with a storage quota smaller
// than any picture; Bertrand, an editor, drops a PNG on a board. His page
// shows it, his program's upload is refused (507), and his page tells him,
// once, which file could not be sent and why, until he closes the message.
// Usage: node asset_quota.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { dropOnBoard, twoColourPicture } from './loopback_page.mjs';
import { createOnServer, inviteAndJoin, sidebar, startFresh, toast, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `asset-quota-${name}.png`), animations: 'disabled' });
};

await withTwoPeople('asset_quota', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin], ['--asset-quota', '100']);
  const b = bertrand.page;

  await startFresh(alice.page, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier partagé');
  await inviteAndJoin(alice, 'Atelier partagé', atelier, bertrand, 'Bertrand', 'Éditeur');

  await bertrand.call('create_whiteboard', { name: 'Tableau de Bertrand', parentEntryId: null, createdBy: null });
  await sidebar(b).getByText('Tableau de Bertrand').click();
  await b.getByRole('toolbar', { name: 'Outils whiteboard' }).waitFor({ timeout: 30000 });
  const box = await b.locator('.wb-canvas').boundingBox();
  await dropOnBoard(b, { x: Math.round(box.x + 400), y: Math.round(box.y + 300) }, twoColourPicture);
  await b.waitForFunction(() => window.Konva?.stages?.some((s) => s.container().isConnected && s.find('.wb-element').length === 1), null, { timeout: 15000 });

  // His page's own rounds send the picture; the server's refusal reaches him.
  const refused = toast(b, '« deux-couleurs.png »');
  await refused.waitFor({ timeout: 30000 });
  const text = await refused.innerText();
  assert.match(
    text,
    /^Le fichier « deux-couleurs\.png » \(\d+ octets\) n'a pas pu être envoyé au serveur du workspace « Atelier partagé » : l'espace de fichiers de ce workspace est plein sur le serveur\. Il reste sur cet ordinateur, mais les autres membres ne le verront pas\.$/,
    text
  );
  const message = b.locator('.toast', { has: refused });
  assert.equal(await message.getAttribute('role'), 'alert');
  await shot(b, 'light');
  await b.emulateMedia({ colorScheme: 'dark' });
  await shot(b, 'dark');
  await b.emulateMedia({ colorScheme: 'light' });

  // It stays until closed, and is said once: the rounds that follow send
  // nothing more.
  await b.waitForTimeout(4000);
  assert.equal(await toast(b, '« deux-couleurs.png »').count(), 1);
  await message.getByRole('button', { name: 'Fermer' }).click();
  await refused.waitFor({ state: 'detached', timeout: 5000 });
  await b.waitForTimeout(3000);
  assert.equal(await toast(b, '« deux-couleurs.png »').count(), 0);
  const logged = bertrand.log.filter((line) => line.includes('refusé par le serveur (HTTP 507'));
  assert.equal(logged.length, 1, logged.join('\n'));
});
console.log('asset_quota: ok');
