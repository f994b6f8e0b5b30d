// The page editor host in Chromium, run by run.mjs on harness/rte.html: the
// room never answers, the objects and members come from memory.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage } from './page-setup.mjs';

export async function rteChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  await atViewport(page, { width: 900, height: 700 }, async () => {
    const h = (fn, ...args) => page.evaluate(fn, ...args);
    const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
    const labels = () => h(() => [...document.querySelectorAll('.suggestion-menu [role="menuitem"]')].map((b) => b.textContent.replace(/\s+/g, ' ').trim()));
    // The drag handle, shown beside the block under the pointer once its place has settled.
    const handleBeside = async (line) => {
      await page.mouse.move(line.x + 20, line.y + Math.min(line.height / 2, 10));
      const handle = page.locator('.drag-handle-wrapper');
      await handle.waitFor({ state: 'visible' });
      await animationsDone(page);
      return handle;
    };
    const texts = async () => JSON.parse(await h(() => window.rte.json())).content.map((block) => block.content?.[0]?.text ?? '');
    const check = (name, body) => report(name, async () => {
      await page.goto(`${origin}/rte.html`);
      await page.waitForSelector('body[data-ready="true"]');
      await page.click('.ProseMirror');
      await body();
    });

    await check('a local page is editable at once with the room unreachable, and undoes', async () => {
      assert.equal(await h(() => window.rte.editable()), true);
      await page.keyboard.type('Bonjour');
      // Time-based: the editor's history joins changes made within 500 ms into one undo step.
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+b');
      await page.keyboard.type(' gras');
      assert.match(await h(() => window.rte.html()), /Bonjour<strong> gras<\/strong>/);
      await page.keyboard.press('Control+z');
      assert.equal(await h(() => window.rte.html()), '<p>Bonjour</p>');
      await page.keyboard.press('Control+y');
      assert.match(await h(() => window.rte.html()), /gras/);
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+Shift+z');
      assert.match(await h(() => window.rte.html()), /gras/);
    });

    await check('"/co" shows the slash menu by groups, Enter runs the highlighted command', async () => {
      await page.keyboard.type('/co');
      await page.waitForSelector('.suggestion-menu');
      assert.deepEqual(await labels(), ['Case à cocher', 'Bloc de code', '2 Colonnes', '3 Colonnes', '4 Colonnes', '5 Colonnes', 'Contenu intégré']);
      const box = await page.locator('.suggestion-menu').boundingBox();
      assert.ok(box && box.width >= 180 && box.height > 50, JSON.stringify(box));
      await shot('slash-menu');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.suggestion-menu').count(), 0);
      assert.match(await h(() => window.rte.json()), /"codeBlock"/);
      assert.doesNotMatch(await h(() => window.rte.json()), /\/co/);
    });

    await check('a slash query with a space keeps the menu while a title holds it, then lets Enter go to the text', async () => {
      await page.keyboard.type('/titre h2');
      await page.waitForSelector('.suggestion-menu');
      assert.deepEqual(await labels(), ['Titre H2']);
      await page.keyboard.type('x');
      await page.waitForSelector('.suggestion-menu', { state: 'detached' });
      await page.keyboard.press('Enter');
      assert.match(await h(() => window.rte.html()), /^<p>\/titre h2x<\/p><p><\/p>$/);
    });

    await check('"@" lists members as text, "[[" lists objects and inserts a reference', async () => {
      await page.keyboard.type('@bo');
      await page.waitForSelector('.suggestion-menu');
      assert.deepEqual(await labels(), ['Bob <b>Martin</b> @bob']);
      await page.keyboard.press('Enter');
      assert.match(await h(() => window.rte.json()), /"username":"bob"/);
      await page.keyboard.type(' [[proj');
      await page.waitForSelector('.suggestion-menu [role="menuitem"]');
      assert.deepEqual(await labels(), ['Projet Alpha', 'Créer « proj » Nouvelle page']);
      await shot('object-suggestion');
      await page.keyboard.press('Enter');
      assert.match(await h(() => window.rte.json()), /"type":"reference","attrs":\{"objectId":"o2"\}/);
    });

    await check('a hostile HTML clipboard keeps only schema content', async () => {
      await h(() => {
        const data = new DataTransfer();
        data.setData('text/html', '<p onclick="alert(1)">collé<script>alert(2)</script><a href="javascript:alert(3)">lien</a><img src="x" onerror="alert(4)"></p><iframe src="javascript:alert(5)"></iframe>');
        data.setData('text/plain', 'collé');
        document.querySelector('.ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await page.waitForFunction(() => window.rte.html().includes('collé'));
      const html = await h(() => window.rte.html());
      assert.match(html, /collé/);
      assert.doesNotMatch(html, /onclick|onerror|<script|<iframe|javascript:/i);
      assert.equal(await h(() => document.querySelectorAll('.ProseMirror iframe, .ProseMirror script').length), 0);
      assert.equal(await h(() => window.rte.alerted()), false);
    });

    await check('clicking under a table adds a paragraph to type in', async () => {
      await page.keyboard.type('/Tableau');
      await page.keyboard.press('Enter');
      // The table comes in once the tables' editing part has arrived.
      await page.locator('.ProseMirror table').waitFor();
      const bottom = await h(() => document.querySelector('.ProseMirror').getBoundingClientRect().bottom);
      await page.mouse.click(450, bottom - 5);
      await page.keyboard.type('après');
      const json = JSON.parse(await h(() => window.rte.json()));
      assert.equal(json.content.at(-1).type, 'paragraph');
      assert.equal(json.content.at(-1).content[0].text, 'après');
    });

    await check('an empty page shows the hint; a block under the pointer gets its handle', async () => {
      assert.equal(await h(() => document.querySelector('.empty-block-hint')?.textContent), 'Appuyez sur / pour insérer un bloc…');
      await h(() => document.activeElement.blur());
      assert.equal(await page.locator('.empty-block-hint').isVisible(), true);
      await page.click('.ProseMirror');
      await page.keyboard.type('Un paragraphe');
      assert.equal(await page.locator('.empty-block-hint').count(), 0);
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.empty-block-hint').isVisible(), true);
      await h(() => document.activeElement.blur());
      assert.equal(await page.locator('.empty-block-hint').isVisible(), false);
      const line = await page.locator('.ProseMirror p').first().boundingBox();
      await page.mouse.move(line.x + 20, line.y + line.height / 2);
      const handle = page.locator('.drag-handle-wrapper');
      await handle.waitFor({ state: 'visible' });
      await animationsDone(page);
      assert.equal(await handle.textContent(), '⠿');
      // Only a heading's handle stands further left.
      assert.equal(await handle.evaluate((element) => element.classList.contains('is-heading')), false);
      const box = await handle.boundingBox();
      assert.ok(box && box.x + box.width <= line.x + 1, JSON.stringify({ box, line }));
      await shot('hint-and-handle');
    });

    await check("a click on a heading's handle opens the block menu, a second one closes it", async () => {
      await page.keyboard.type('## Partie');
      const line = await page.locator('.ProseMirror h2').boundingBox();
      await page.mouse.move(line.x + 20, line.y + line.height / 2);
      const handle = page.locator('.drag-handle-wrapper');
      await handle.waitFor({ state: 'visible' });
      await animationsDone(page);
      assert.equal(await handle.evaluate((element) => element.classList.contains('is-heading')), true);
      // Level with the middle of the title, left of it.
      const box = await handle.boundingBox();
      assert.ok(Math.abs(box.y + box.height / 2 - (line.y + line.height / 2)) < 3 && box.x + box.width <= line.x + 1, JSON.stringify({ box, line }));
      await handle.click();
      const menu = page.locator('.block-menu[aria-label="Actions du bloc"]');
      await menu.waitFor({ state: 'visible' });
      assert.match(await menu.textContent(), /Transformer en/);
      // The menu knows the block it came from: its type is the one ticked.
      await menu.locator('button', { hasText: 'Transformer en' }).click();
      const ticked = page.locator('.block-menu-transform-panel [role="menuitemradio"][aria-checked="true"] .label');
      await ticked.waitFor({ state: 'visible' });
      assert.deepEqual(await ticked.allTextContents(), ['Titre 2']);
      await handle.click();
      await menu.waitFor({ state: 'detached' });
    });

    await check("a task holding others has its handle beside its own line", async () => {
      await page.keyboard.type('/Case à cocher');
      await page.waitForSelector('.suggestion-menu');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Courses');
      for (const sub of ['pain', 'lait', 'œufs']) {
        await page.keyboard.press('Enter');
        if (sub === 'pain') await page.keyboard.press('Tab');
        await page.keyboard.type(sub);
      }
      assert.equal(await page.locator('.ProseMirror ul[data-type="taskList"] ul[data-type="taskList"] li').count(), 3);
      const line = await page.locator('.ProseMirror ul[data-type="taskList"] > li p').first().boundingBox();
      await page.mouse.move(line.x + 20, line.y + line.height / 2);
      const handle = page.locator('.drag-handle-wrapper');
      await handle.waitFor({ state: 'visible' });
      await animationsDone(page);
      const box = await handle.boundingBox();
      const middle = box.y + box.height / 2;
      assert.ok(middle > line.y - 2 && middle < line.y + line.height + 2, JSON.stringify({ box, line }));
    });

    await check('a quote of several lines has its handle level with its middle, not with its first line', async () => {
      await page.keyboard.type('/Citation');
      await page.waitForSelector('.suggestion-menu');
      await page.keyboard.press('Enter');
      for (const [at, text] of ['un', 'deux', 'trois'].entries()) {
        if (at > 0) await page.keyboard.press('Enter');
        await page.keyboard.type(text);
      }
      assert.equal(await page.locator('.ProseMirror blockquote p').count(), 3);
      const quote = await page.locator('.ProseMirror blockquote').boundingBox();
      const box = await (await handleBeside(await page.locator('.ProseMirror blockquote p').first().boundingBox())).boundingBox();
      assert.ok(Math.abs(box.y + box.height / 2 - (quote.y + quote.height / 2)) < 3, JSON.stringify({ box, quote }));
    });

    await check('a block dragged by its handle below the next one lands there, a line showing where meanwhile, and one undo puts it back', async () => {
      for (const [at, text] of ['un', 'deux', 'trois'].entries()) {
        if (at > 0) await page.keyboard.press('Enter');
        await page.keyboard.type(text);
      }
      // Typed apart from the drop: the undo below takes back the move alone.
      await page.waitForTimeout(600);
      const lines = page.locator('.ProseMirror > p');
      const second = await lines.nth(1).boundingBox();
      const last = await lines.nth(2).boundingBox();
      const box = await (await handleBeside(second)).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(second.x + second.width / 2, last.y + last.height * 0.8, { steps: 8 });
      const line = page.locator('.column-drop-line');
      await line.waitFor({ state: 'visible' });
      // Across the blocks, at the bottom of the last one.
      const drawn = await line.boundingBox();
      assert.ok(drawn.width > drawn.height && Math.abs(drawn.y - (last.y + last.height)) < 8, JSON.stringify({ drawn, last }));
      await page.mouse.up();
      assert.equal(await line.isVisible(), false);
      assert.deepEqual(await texts(), ['un', 'trois', 'deux']);
      await page.keyboard.press('Control+z');
      assert.deepEqual(await texts(), ['un', 'deux', 'trois']);
    });

    await check('a click on a handle before the block menu has arrived opens it once it has', async () => {
      // The menu's part held on its way: the page asked for it as the user came into the text.
      let release = () => {};
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/assets/BlockActionMenu-*.js', async (route) => {
        await held;
        await route.continue();
      });
      try {
        await page.goto(`${origin}/rte.html`);
        await page.waitForSelector('body[data-ready="true"]');
        await page.click('.ProseMirror');
        await page.keyboard.type('Un paragraphe');
        const handle = await handleBeside(await page.locator('.ProseMirror p').first().boundingBox());
        await handle.click();
        const menu = page.locator('.block-menu[aria-label="Actions du bloc"]');
        assert.equal(await menu.count(), 0);
        release();
        await menu.waitFor({ state: 'visible' });
        assert.match(await menu.textContent(), /Transformer en/);
      } finally {
        release();
        await page.unroute('**/assets/BlockActionMenu-*.js');
      }
    });

    await check('reindexes after the last change', async () => {
      await page.keyboard.type('x');
      await page.waitForFunction(() => window.rte.calls('reindex_object') > 0, null, { timeout: 10000 });
      assert.equal(await h(() => window.rte.calls('reindex_object')), 1);
    });
  });
}
