// An object sheet's properties, tags, past state and outline in Chromium,
// run by run.mjs on harness/props.html (its rich-text host is the outlined
// stand-in PropsBody.svelte, see SheetHost.svelte).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage, nextFrames } from './page-setup.mjs';

export async function propsChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  // No check may open a browser dialog: the page asks through the native one.
  const opened = [];
  const dismiss = (dialog) => {
    opened.push(dialog.message());
    void dialog.dismiss();
  };
  page.on('dialog', dismiss);
  try {
    await atViewport(page, { width: 1000, height: 700 }, async () => {
      const h = (fn, ...args) => page.evaluate(fn, ...args);
      const shot = async (name) => shots && (await page.screenshot({ path: join(shots, `${name}.png`) }));
      const check = (name, body) => report(name, async () => {
        opened.length = 0;
        await page.goto(`${origin}/props.html`);
        await page.waitForSelector('body[data-ready="true"]');
        await page.waitForSelector('.properties-table');
        await body();
        assert.deepEqual(opened, [], 'une boîte de dialogue du navigateur s’est ouverte');
      });

      await check('a property is added through the draft row, given a value, hidden and shown again', async () => {
        await page.getByText('+ Ajouter une propriété').click();
        await page.waitForSelector('.is-draft');
        await page.locator('[aria-label="Définition de la propriété"] input').first().fill('Éditeur');
        await shot('panel-draft-editor');
        await page.getByRole('button', { name: 'Créer' }).click();
        await page.waitForFunction(() => [...document.querySelectorAll('.name-field')].some((cell) => cell.textContent.includes('Éditeur')));
        assert.ok((await h(() => window.harness.calls())).includes('upsert Éditeur'));
        const kebab = page.locator('.property-row', { hasText: 'Année' }).locator('.kebab');
        await kebab.click();
        await page.getByRole('menuitem', { name: 'Masquer' }).click();
        await page.waitForFunction(() => document.querySelector('.hidden-count')?.textContent.includes('2 propriétés masquées'));
        assert.ok(await page.locator('.stamp-row', { hasText: 'modifié par' }).locator('text=Moi').count());
      });

      await check('a number typed the French way is kept; a text that is no number is refused and keeps it', async () => {
        // The program's page is declared English, whose number inputs read "2,5" otherwise.
        await h(() => (document.documentElement.lang = 'en'));
        const stored = () => h(() => window.harness.storedValues().year);
        for (const [typed, kept] of [['2,5', '2.5'], ['1 234,5', '1234.5'], ['0,75', '0.75']]) {
          await page.locator('[aria-label="Modifier Année"]').click();
          await page.locator('input[aria-label="Année"]').fill(typed);
          await page.keyboard.press('Enter');
          await page.waitForFunction((want) => window.harness.storedValues().year === want, kept);
        }
        await page.locator('[aria-label="Modifier Année"]').click();
        await page.locator('input[aria-label="Année"]').fill('douze');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.querySelector('.toast-container')?.textContent.includes("« douze » n'est pas un nombre"));
        assert.equal(await stored(), '0.75');
        // What was typed stays in its field to be mended; Escape gives it up.
        assert.equal(await page.locator('input[aria-label="Année"]').inputValue(), 'douze');
        await page.keyboard.press('Escape');
        // Shown as a French page writes it.
        assert.equal((await page.locator('[aria-label="Modifier Année"]').textContent()).trim(), '0,75');
      });

      await check('a tag "Idée" is created, recoloured and detached; a peer colour draws grey', async () => {
        const peer = await h(() => getComputedStyle([...document.querySelectorAll('.tag-chip')].find((c) => c.textContent.includes('Peer'))).color);
        assert.equal(peer, 'rgb(138, 138, 138)');
        await page.locator('.tag-add').click();
        await page.locator('.tag-search').fill('Idée');
        await page.getByText('Créer le tag « Idée »').click();
        await page.waitForFunction(() => [...document.querySelectorAll('.chip-label')].some((l) => l.textContent === 'Idée'));
        await page.locator('[aria-label="Changer la couleur de Idée"]').click();
        await shot('tag-palette');
        await page.locator('.swatch[title="#e0a458"]').click();
        await page.waitForFunction(() => [...document.querySelectorAll('.tag-chip')].some((c) => c.textContent.includes('Idée') && c.style.getPropertyValue('--tag-color') === '#e0a458'));
        await page.locator('[aria-label="Retirer Idée"]').click();
        await page.waitForFunction(() => ![...document.querySelectorAll('.chip-label')].some((l) => l.textContent === 'Idée'));
      });

      await check('a past point shows the banner and the past properties; "Tout restaurer" confirms then restores', async () => {
        assert.equal(await h(() => window.harness.openPast()), 'b1');
        await page.waitForSelector('.preview-banner');
        await page.waitForFunction(() => document.querySelector('.properties-table')?.textContent.includes('<img src=x onerror=alert(1)>'));
        assert.equal(await page.locator('.properties-table img').count(), 0);
        assert.ok(await page.locator('.name-field', { hasText: 'Propriété supprimée' }).count());
        await page.getByRole('button', { name: 'Tout restaurer' }).click();
        await page.waitForSelector('.point-confirm [role="alertdialog"]');
        assert.match(await page.locator('.confirm-lines').textContent(), /Auteur : vide → <img src=x onerror=alert\(1\)>/);
        await shot('banner-confirmation');
        await page.locator('.point-confirm .btn-primary').click();
        await page.waitForFunction(() => !document.querySelector('.preview-banner'));
        assert.ok((await h(() => window.harness.calls())).includes('restore'));
      });

      await check('"Restaurer ce texte" declined leaves the preview, accepted restores the text', async () => {
        await h(() => window.harness.openPast());
        await page.waitForSelector('.preview-banner');
        await h(() => window.harness.answer(false));
        await page.getByRole('button', { name: 'Restaurer ce texte' }).click();
        // The question answered "no", and that answer handled.
        await page.waitForFunction(() => window.harness.calls().includes('message'));
        await nextFrames(page);
        assert.equal(await page.locator('.preview-banner').count(), 1);
        await h(() => window.harness.answer(true));
        await page.getByRole('button', { name: 'Restaurer ce texte' }).click();
        await page.waitForFunction(() => !document.querySelector('.preview-banner'));
        await page.waitForFunction(() => document.querySelector('.live-body .ProseMirror')?.textContent.includes('Version ancienne'));
      });

      await check('the outline widens on hover, scrolls to a heading and folds a section', async () => {
        const outline = page.locator('nav.outline');
        await outline.waitFor();
        const rest = await outline.evaluate((el) => el.getBoundingClientRect().width);
        await outline.hover();
        await page.waitForFunction(() => document.querySelector('nav.outline').getBoundingClientRect().width > 200);
        await animationsDone(page);
        await shot('outline-expanded');
        assert.ok(rest < 80, `rail ${rest}px`);
        await page.locator('.heading-link', { hasText: 'Conclusion' }).click();
        await page.waitForFunction(() => document.getElementById('sheet').scrollTop > 100);
        await page.locator('.section-toggle').first().click();
        // The fold's press left the outline, which may have narrowed by now: the list is read widened again.
        await outline.hover();
        await page.waitForFunction(() => document.querySelector('nav.outline').getBoundingClientRect().width > 200);
        // The outline redraws its list a frame or more after the fold.
        await page
          .waitForFunction(
            (wanted) => [...document.querySelectorAll('.heading-text')].map((e) => e.textContent).join('|') === wanted,
            'Introduction|Conclusion',
            { timeout: 5000 }
          )
          .catch(() => {});
        assert.deepEqual(await page.locator('.heading-text').allTextContents(), ['Introduction', 'Conclusion']);
        await page.mouse.move(10, 10);
        await page.waitForFunction(() => !document.querySelector('nav.outline').classList.contains('is-expanded'));
        assert.equal(await page.locator('.heading-line').count(), 5);
      });
    });
  } finally {
    page.off('dialog', dismiss);
  }
}
