// The sidebar in Chromium, run by run.mjs on harness/sidebar.html: the tree,
// types, views and favourites over an in-memory command table.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage, nextFrames, settlesTo } from './page-setup.mjs';

export async function sidebarChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  await atViewport(page, { width: 900, height: 700 }, async () => {
    const h = (fn, ...args) => page.evaluate(fn, ...args);
    const calls = (command) => h((command) => window.sidebar.calls(command), command);
    const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
    const row = (name) => page.locator('li.node > .row', { has: page.locator(`.name:text-is("${name}")`) });
    const centre = async (locator, share = 0.5) => {
      const box = await locator.boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height * share };
    };
    const check = (name, body) => report(name, async () => {
      await page.goto(`${origin}/sidebar.html`);
      await page.waitForSelector('body[data-ready="true"]');
      await page.waitForSelector('li.node');
      // The sidebar slides in when it appears.
      await animationsDone(page);
      await body();
    });

    await check('a name carrying markup shows its characters', async () => {
      assert.equal(await row('<img src=x onerror=alert(1)>').count(), 1);
      assert.equal(await h(() => document.querySelectorAll('.sidebar img').length), 0);
      assert.equal(await h(() => window.sidebar.alerted()), false);
      assert.equal(await h(() => document.body.innerHTML.includes('javascript:')), false);
    });

    await check('a type expanded shows its views', async () => {
      await page.locator('li.type-item').first().hover();
      await page.locator('.type-expand-btn').first().click();
      await page.waitForSelector('.view-item');
      assert.deepEqual(await page.locator('.view-name').allTextContents(), ['Tous les livres', 'Lus']);
      await shot('sidebar-type-expanded');
    });

    await check('a row dragged into the middle of a folder moves under it', async () => {
      const from = await centre(row('Notes'));
      const to = await centre(row('Projets'));
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x, from.y + 8, { steps: 2 });
      await page.mouse.move(to.x, to.y, { steps: 5 });
      assert.equal(await page.locator('li.node.drop-into').count(), 1);
      assert.equal(await page.locator('.drag-ghost').count(), 1);
      await shot('tree-dragging');
      await page.mouse.up();
      await settlesTo(() => calls('move_tree_entry'), [{ id: 'notes', parentEntryId: 'projets' }]);
      assert.equal(await h(() => window.sidebar.surface().kind), 'none');
    });

    await check('a row dragged before a sibling is reordered, not moved', async () => {
      const from = await centre(row('Tableau'));
      const to = await centre(row('Notes'), 0.1);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 6 });
      await page.mouse.up();
      await settlesTo(() => calls('reorder_tree_entries'), [{ orderedIds: ['projets', 'tableau', 'notes', 'xss'] }]);
      assert.deepEqual(await calls('move_tree_entry'), []);
    });

    await check('a row dropped on the whiteboard sends it a card', async () => {
      const from = await centre(row('Notes'));
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(600, 300, { steps: 6 });
      await page.mouse.up();
      await settlesTo(() => h(() => window.sidebar.drops), [{ id: 'notes', clientX: 600, clientY: 300 }]);
    });

    await check('Ctrl+N creates a page at the root and opens it', async () => {
      await page.locator('#board').click();
      await page.keyboard.press('Control+KeyN');
      await settlesTo(() => h(() => window.sidebar.surface().kind), 'object');
      const created = await calls('create_object');
      assert.equal(created.length, 1);
      assert.equal(created[0].object.name, 'Nouvelle page');
    });

    // A fast typist's keys right after the click, before the page is made: all
    // of them go to the new title, none to the page whose title was focused.
    await check('keys typed at once after « Nouvelle page » name the new page', async () => {
      const title = page.locator('.title-input');
      await page.locator('button[title="Nouvelle page"]').click();
      await page.keyboard.type('Rapide0');
      await settlesTo(() => h(() => document.activeElement?.classList.contains('title-input') ?? false), true);
      await settlesTo(() => title.inputValue(), 'Rapide0');
      const first = await h(() => window.sidebar.surface().id);
      // Its title still focused, a second page at once, by the keyboard.
      await page.keyboard.press('Control+KeyN');
      await page.keyboard.type('Titre800');
      await settlesTo(() => h((first) => window.sidebar.surface().id !== first, first), true);
      await settlesTo(() => title.inputValue(), 'Titre800');
      await page.keyboard.press('Enter');
      await settlesTo(async () => (await calls('rename_object')).map((call) => call.name), ['Rapide0', 'Titre800']);
      assert.deepEqual((await calls('rename_object')).map((call) => call.id === first), [true, false]);
    });

    await check('a type dragged above another is reordered', async () => {
      const from = await centre(page.locator('li.type-item').nth(1));
      const to = await centre(page.locator('li.type-item').nth(0), 0.2);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 6 });
      assert.equal(await page.locator('.type-drag-ghost').count(), 1);
      await page.mouse.up();
      await settlesTo(() => calls('reorder_object_types'), [{ orderedIds: ['t-auteur', 't-livre'] }]);
      await settlesTo(() => page.locator('.type-name').allTextContents(), ['Auteur', 'Livre']);
    });

    await check('favourites are reordered by dragging', async () => {
      const items = page.locator('.favorites .favorite');
      const from = await centre(items.nth(0));
      const to = await centre(items.nth(2), 0.8);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 6 });
      assert.equal(await page.locator('.favorite-ghost').count(), 1);
      await page.mouse.up();
      await settlesTo(() => calls('reorder_favorites'), [{ workspaceId: 'ws', objectIds: ['plan', 'tableau', 'notes'] }]);
      await settlesTo(() => page.locator('.favorites .name').allTextContents(), ['Plan', 'Tableau', 'Notes']);
    });

    await check('a view is created, renamed and deleted', async () => {
      // Accepted here only: the page is shared with the other harness pages.
      const accept = (dialog) => dialog.accept();
      page.once('dialog', accept);
      try {
        const typeRow = page.locator('li.type-item').first();
        await typeRow.hover();
        await typeRow.locator('button[title="Options du Type"]').click();
        await page.locator('[role="menuitem"]', { hasText: 'Nouvelle vue' }).click();
        await page.locator('.view-create-row input').fill('À lire');
        await page.keyboard.press('Enter');
        await page.waitForSelector('.view-name:text-is("À lire")');
        const view = page.locator('li.view-item', { has: page.locator('.view-name:text-is("À lire")') });
        await view.hover();
        await view.locator('button[title="Options de la vue"]').click();
        await page.locator('[role="menuitem"]', { hasText: 'Renommer' }).click();
        await page.locator('.view-rename-input').fill('Pile à lire');
        await page.keyboard.press('Enter');
        await page.waitForSelector('.view-name:text-is("Pile à lire")');
        const renamed = page.locator('li.view-item', { has: page.locator('.view-name:text-is("Pile à lire")') });
        await renamed.hover();
        await renamed.locator('button[title="Options de la vue"]').click();
        await page.locator('[role="menuitem"]', { hasText: 'Supprimer' }).click();
        await page.locator('.view-name:text-is("Pile à lire")').waitFor({ state: 'detached' });
        await settlesTo(async () => (await calls('delete_object_type_view')).length, 1);
      } finally {
        page.off('dialog', accept);
      }
    });

    await check('the deletion dialog keeps the preview of the current target', async () => {
      await page.locator('li.type-item').first().hover();
      await page.locator('button[title="Options du Type"]').first().click();
      await page.locator('[role="menuitem"]', { hasText: 'Supprimer' }).click();
      await page.waitForSelector('[role="alertdialog"]');
      // The page preview answers slowly; the later target's answer is the one kept.
      await settlesTo(async () => (await calls('preview_type_deletion')).length, 1);
      await page.locator('.delete-choice select').selectOption('t-auteur');
      await settlesTo(async () => (await calls('preview_type_deletion')).length, 2);
      // Both answers in, the slow one last, and drawn.
      await page.waitForFunction(() => window.sidebar.previewsAnswered() === 2);
      await nextFrames(page);
      assert.equal(await page.locator('.delete-choice-hint p').first().textContent(), 'Reprises telles quelles : Nom.');
      assert.ok(await h(() => document.querySelector('[role="alertdialog"]').contains(document.activeElement)));
      await shot('type-deletion-dialog');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('[role="alertdialog"]').count(), 0);
      assert.equal(await h(() => document.activeElement?.getAttribute('title')), 'Options du Type');
    });
  });
}
