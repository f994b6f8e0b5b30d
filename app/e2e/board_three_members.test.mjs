// Three members on one board, in headless Chromium, each on a program of
// their own, on an ombrel-server started here: Alice (owner) and Chloé move
// shapes and type in notes, Chloé part of it away (her road to the server
// cut) and then back; Bertrand, away too, drags a shape while Alice lowers
// him to reader, and back drags on until his board stops taking the drags. He is told once why, his
// refused moves go back to the server's; nothing Alice or Chloé did is lost;
// every program's board and every page end as the server's board.
// Usage: node board_three_members.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { boardHits, boardNodes, nextFrames, settlesTo, storedElements, waitUntil } from './loopback_page.mjs';
import { createOnServer, joinThroughRoad, sidebar, startFresh, toast, withThreeMembers, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
};

// The board's elements, sorted by id, as plain values.
const byId = (elements) => Object.fromEntries(elements.map((e) => [e.id, e]).sort(([x], [y]) => (x < y ? -1 : 1)));
// The board as the server's file holds it: its updates applied in order.
const serverElements = (dbPath, boardId) => {
  const rows = execFileSync('sqlite3', [dbPath, `SELECT hex(update_bytes) FROM object_content_updates WHERE object_id = '${boardId}' ORDER BY id`])
    .toString().trim().split('\n').filter(Boolean);
  const doc = new Y.Doc();
  for (const row of rows) Y.applyUpdate(doc, Buffer.from(row, 'hex'));
  return byId(Object.values(doc.getMap('elements').toJSON()));
};
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const drag = async (page, from, by) => {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + (by.x * i) / 8, from.y + (by.y * i) / 8);
  await page.mouse.up();
  await nextFrames(page);
};
const nodeOf = async (page, id) => (await boardNodes(page)).find((n) => n.id === id);
// The shape `id` dragged 200 px down, then a note made at `place` with `text` in it.
const moveAndNote = async (page, id, place, text) => {
  const shape = await nodeOf(page, id);
  await boardHits(page, id, centre(shape.client));
  await drag(page, centre(shape.client), { x: 0, y: 200 });
  await page.keyboard.press('Escape');
  await page.keyboard.press('n');
  await page.mouse.click(place.x, place.y);
  await page.keyboard.type(text);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
};

await withTwoPeople('board_three_members', { program, serverProgram, deadlineMs: 240000 }, (room) => withThreeMembers(room, async ({ alice, bertrand, chloe, remote, remotePort, roads, people }) => {
  const [a, b, c] = people.map(([, page]) => page);
  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  const board = (await alice.call('create_whiteboard', { name: 'Plan', parentEntryId: null, createdBy: null })).id;
  for (const [guest, name] of [[bertrand, 'Bertrand'], [chloe, 'Chloé']])
    await joinThroughRoad(alice, 'Atelier', atelier, guest, name, roads[guest.name], remotePort);
  for (const [, page] of people) {
    await sidebar(page).locator('.row .name', { hasText: 'Plan' }).first().click({ timeout: 30000 });
    await page.locator('.wb-canvas').waitFor({ timeout: 30000 });
  }
  const at = async (page, x, y) => {
    const box = await page.locator('.wb-canvas').boundingBox();
    return { x: box.x + x, y: box.y + y };
  };

  // Alice draws three rectangles; every board shows them.
  await a.mouse.click(...Object.values(await at(a, 20, 20)));
  for (const [x, y] of [[200, 150], [450, 150], [700, 150]]) {
    await a.keyboard.press('r');
    await a.mouse.click(...Object.values(await at(a, x, y)));
    await a.keyboard.press('Escape');
    // Two clicks of the stage within the double-click window would open a text.
    await a.waitForTimeout(450);
  }
  for (const [one, page] of people)
    await waitUntil(`${one.name} sees the three shapes`, async () => (await boardNodes(page)).length === 3, 30000);
  const [first, second, third] = (await boardNodes(a)).sort((x, y) => x.client.x - y.client.x).map((n) => n.id);
  await waitUntil('her program holds the three shapes', async () => (await storedElements(a, board)).length === 3, 15000);
  const drawn = byId(await storedElements(a, board));

  // Chloé away: she moves the second shape and writes a note.
  roads.chloe.cut();
  await moveAndNote(c, second, await at(c, 450, 500), 'Note de Chloé');
  // Alice moves the first shape and writes a note too.
  await moveAndNote(a, first, await at(a, 200, 500), 'Note d’Alice');

  // Bertrand away drags the third shape; Alice lowers him; back, he drags on until his board stops taking it.
  roads.bertrand.cut();
  const his = await nodeOf(b, third);
  await drag(b, centre(his.client), { x: 60, y: 40 });
  await b.keyboard.press('Escape');
  const access = (await alice.call('list_workspace_accesses', { workspaceId: atelier })).find((x) => x.display_name === 'Bertrand');
  assert.ok(access, 'his access is listed');
  const lowered = alice.call('set_workspace_access_role', { workspaceId: atelier, accessId: access.id, role: 'viewer' });
  roads.bertrand.mend();
  for (let i = 0; i < 60 && (await b.locator('.wb-ro').count()) === 0; i++) {
    const shape = await nodeOf(b, third);
    // His board may be drawn anew as it turns read-only.
    if (!shape) {
      await b.waitForTimeout(100);
      continue;
    }
    await drag(b, centre(shape.client), { x: i % 2 === 0 ? 30 : -20, y: 15 });
    await b.keyboard.press('Escape');
  }
  await lowered;
  await b.locator('.wb-ro', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  await toast(b, READ_ONLY).first().waitFor({ timeout: 15000 });
  await nextFrames(b);
  await shot(b, 'board-three-members-lowered');

  // Chloé back: every copy's board is the server's, and holds what Alice and Chloé did.
  roads.chloe.mend();
  await waitUntil('every copy sent', async () => {
    for (const [one] of people) if ((await one.call('count_unsent_changes', { workspaceId: atelier })) !== 0) return false;
    return true;
  }, 60000);
  const server = join(remote.dataDir, `${atelier}.db`);
  await waitUntil('the server holds the three shapes and two notes', () => Object.keys(serverElements(server, board)).length === 5, 30000);
  const onServer = serverElements(server, board);
  const texts = Object.values(onServer).filter((e) => e.type === 'note').map((e) => String(e.text).replace(/<[^>]*>/g, '')).sort();
  assert.deepEqual(texts, ['Note de Chloé', 'Note d’Alice'], 'both notes kept');
  for (const [one, page] of people) {
    await settlesTo(async () => byId(await storedElements(page, board)), onServer, `${one.name}: the program's board is the server's`, 30000);
    await settlesTo(async () => (await boardNodes(page)).map((n) => n.id).sort(), Object.keys(onServer), `${one.name}: the page draws the server's elements`, 30000);
  }
  // Nothing moved by Alice or Chloé went back; his drags, refused, left the third shape where the server has it.
  // Where each page draws each shape, in the board's units (each page's view may be panned its own way).
  const shown = (page, id) =>
    page.evaluate((id) => {
      const node = window.Konva.stages.find((s) => s.container().isConnected).findOne('#' + id);
      return node ? [Math.round(node.x()), Math.round(node.y())] : null;
    }, id);
  for (const id of [first, second, third]) {
    const where = await shown(a, id);
    assert.deepEqual(where, [Math.round(onServer[id].x), Math.round(onServer[id].y)], `Alice's page draws ${id} where the server has it`);
    for (const [one, page] of people.slice(1)) await settlesTo(() => shown(page, id), where, `${one.name}: ${id} drawn where Alice's page draws it`, 15000);
  }
  for (const [id, who] of [[first, 'Alice'], [second, 'Chloé']]) assert.ok(onServer[id].y > drawn[id].y + 100, `${who}'s move kept`);
  assert.equal(await toast(b, READ_ONLY).count(), 1, 'told once, not once for each of his refused moves');
  console.log('board_three_members: three members on one board, one away and back, one lowered while dragging, end with every board the server’s');
}));
