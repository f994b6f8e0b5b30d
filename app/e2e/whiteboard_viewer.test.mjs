// A whiteboard seen by a reader, in headless Chromium: Alice makes a board
// in a workspace on an ombrel-server started here and draws a note on it;
// Bertrand, a reader, opens it while the server is away and is told it is
// not on his computer yet, until the server returns. He sees the note, the header
// with the name and "Lecture seule", the zoom control and the panel
// bubble, and no dock, style pill or drop picker; a click selects nothing.
// Usage: node whiteboard_viewer.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { nextFrames, storedElements, waitUntil } from './loopback_page.mjs';
import { createOnServer, inviteAndJoin, sidebar, startFresh, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-viewer-${name}.png`), animations: 'disabled' });
};
const elementCount = (page) => page.evaluate(() => window.Konva?.stages?.find((s) => s.container().isConnected)?.find('.wb-element').length ?? -1);

await withTwoPeople('whiteboard_viewer', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;
  for (const page of [a, b]) await page.setViewportSize({ width: 1280, height: 800 });

  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier partagé');
  await inviteAndJoin(alice, 'Atelier partagé', atelier, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });

  // His page's rooms stay closed until the server goes away, so the board
  // Alice makes now never reaches his computer before he opens it.
  let closing = true;
  await b.routeWebSocket(/\/sync\//, (ws) => {
    if (!closing) ws.connectToServer();
    else ws.close();
  });
  const board = await alice.call('create_whiteboard', { name: 'Tableau commun', parentEntryId: null, createdBy: null });
  const boardId = board.object_id ?? board.id;
  await sidebar(a).getByText('Tableau commun').click();
  const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
  await dock(a).waitFor({ timeout: 30000 });
  await dock(a).getByRole('button', { name: /^Note \(N\)/ }).click();
  const box = await a.locator('.wb-canvas').boundingBox();
  await a.mouse.click(box.x + 400, box.y + 300);
  await a.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === 1), null, { timeout: 10000 });
  // Her program holds the note and has sent it to the server.
  await waitUntil('the note stored and sent', async () =>
    (await storedElements(a, boardId)).length === 1 &&
    (await alice.call('list_content_targets', { workspaceId: atelier })).some((row) => row.id === boardId && row.synced_at !== null && !row.dirty), 30000);
  await sidebar(b).getByText('Tableau commun').waitFor({ timeout: 30000 });

  // Opened while the server is away: the offline notice, until the content arrives.
  await remote.halt();
  closing = false;
  await sidebar(b).getByText('Tableau commun').click();
  const notice = b.locator('.wb-unavailable');
  await notice.waitFor({ timeout: 15000 });
  assert.equal(await notice.innerText(), "Hors ligne — ce whiteboard n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion.");
  await shot(b, 'offline');
  await remote.resume();
  const canvas = b.locator('.wb-canvas');
  await canvas.locator('canvas').first().waitFor({ timeout: 30000 });
  await b.waitForFunction(() => window.Konva?.stages?.some((s) => s.container().isConnected && s.find('.wb-element').length === 1), null, { timeout: 30000 });
  await notice.waitFor({ state: 'detached', timeout: 15000 });

  const header = b.getByRole('toolbar', { name: 'Whiteboard' });
  await header.locator('.wb-name', { hasText: 'Tableau commun' }).waitFor({ timeout: 10000 });
  assert.equal(await header.locator('.wb-ro').innerText(), 'Lecture seule');
  assert.equal(await header.locator('.wb-name-input').count(), 0, 'no name field for a reader');
  assert.equal(await dock(b).count(), 0, 'no dock');
  await b.getByRole('toolbar', { name: 'Zoom' }).waitFor({ timeout: 5000 });
  await b.getByRole('toolbar', { name: 'Présentation et panneau latéral' }).waitFor({ timeout: 5000 });
  assert.equal(await b.locator('.wb-empty-hint').count(), 0, 'no hint to create');
  // A click on the note selects nothing, so no pill shows.
  const cb = await canvas.boundingBox();
  const note = await b.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const r = stage.find('.wb-element')[0].getClientRect();
    const o = stage.container().getBoundingClientRect();
    return { x: r.x + o.left + r.width / 2, y: r.y + o.top + r.height / 2 };
  });
  await b.mouse.click(note.x, note.y);
  // A pill or a picker shows on the frame after the click that calls it.
  await nextFrames(b);
  assert.equal(await b.getByRole('toolbar', { name: 'Style' }).count(), 0, 'no style pill');
  assert.equal(await b.locator('.wb-drop-picker').count(), 0, 'no drop picker');
  assert.ok(cb.width > 0 && (await elementCount(b)) === 1);
  await shot(b, 'reader');
  await b.getByRole('button', { name: 'Options du whiteboard' }).click();
  await b.getByRole('dialog', { name: 'Options du whiteboard' }).getByRole('menuitem', { name: 'Molette : zoomer' }).waitFor({ timeout: 5000 });
  await shot(b, 'reader-options');
  console.log('whiteboard viewer: the reader sees the board, its header and zoom, and no dock, pill or picker');
});
