// Collection view settings checks in Chromium, run by run.mjs on harness/views.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export async function viewsChecks(page, origin, check, shots) {
  const h = (fn, ...args) => page.evaluate(fn, ...args);
  const attributes = () => h(() => window.viewsHarness.attributes());
  const row = (name) => page.locator(`[data-row="${name}"]`);
  const back = () => page.getByRole('button', { name: 'Retour aux réglages' }).click();

  await check('the settings panel: automatic list, then a type sorted by name descending, 5 then 12 shown', async () => {
    await page.goto(`${origin}/views.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await h(() => window.viewsHarness.settle());
    assert.equal(await row('source').locator('.value').textContent(), 'Tous les objets');
    if (shots) await page.locator('[data-view-settings]').screenshot({ path: join(shots, 'views-settings-root.png') });

    await row('source').click();
    await page.getByRole('radio', { name: /^Automatique/ }).click();
    await page.locator('[data-list="recent"]').click();
    let held = await attributes();
    assert.equal(held.source, 'auto');
    assert.equal(held.autoSource, 'recent');
    assert.equal(held.limit, '10');
    assert.deepEqual(await h(() => window.viewsHarness.settle()), ['Abri', 'Élan 2', 'Ada Lovelace']);
    // Lists needing the project module are not offered while it is off.
    assert.equal(await page.locator('[data-list="stragglers"]').count(), 0);

    await back();
    await page.getByRole('radio', { name: /^Type/ }).click();
    const search = page.getByLabel('Rechercher un type');
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    await search.fill('liv');
    await search.press('Enter');
    held = await attributes();
    assert.equal(held.source, 'type');
    assert.equal(held.objectTypeId, 'book');
    assert.equal(held.limit, '', 'the list default limit goes with the list');
    assert.equal(await page.locator('[data-type-row="book"] input').isChecked(), true);

    await back();
    await back();
    await row('sort').click();
    await page.locator('[data-sort-key="name"]').click();
    await page.getByRole('radio', { name: 'Décroissant ↓' }).click();
    assert.equal((await attributes()).sort, '{"by":"name","direction":"descending"}');
    assert.equal(await page.getByRole('radio', { name: 'Nom' }).getAttribute('aria-checked'), 'true');
    if (shots) await page.locator('[data-view-settings]').screenshot({ path: join(shots, 'views-settings-sort.png') });

    await back();
    await row('limit').click();
    await page.getByRole('radio', { name: '5 premiers' }).click();
    assert.equal((await attributes()).limit, '5');
    assert.deepEqual(await h(() => window.viewsHarness.settle()), ['Zèbre', 'Gare', 'Forêt', 'élan 10', 'Élan 2']);
    const other = page.getByLabel('Autre');
    await other.fill('0');
    assert.equal((await attributes()).limit, '5', 'zero is ignored');
    await other.fill('12');
    assert.equal((await attributes()).limit, '12');
    // Typing 5 on the way to 50 does not empty the field.
    await other.fill('');
    await other.pressSequentially('50');
    assert.equal((await attributes()).limit, '50');
    assert.equal(await other.inputValue(), '50');
    await other.fill('12');
    assert.equal(await page.locator('[role="radiogroup"][aria-label="Nombre affiché"] [aria-checked="true"]').count(), 0);
    await back();
    assert.equal(await row('limit').locator('.value').textContent(), '12');
    assert.equal(await row('sort').locator('.value').textContent(), 'Nom ↓');
  });

  await check('the filter menu: a relation clause chooses an object, then the current object', async () => {
    await page.goto(`${origin}/views.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await row('source').click();
    await page.getByRole('radio', { name: /^Type/ }).click();
    await page.getByLabel('Rechercher un type').fill('livre');
    await page.getByLabel('Rechercher un type').press('Enter');
    await back();
    await back();
    await row('filters').click();
    await page.getByLabel('Ajouter un filtre de propriété').selectOption('author');
    const filters = async () => JSON.parse((await attributes()).filters).properties;
    assert.deepEqual(await filters(), [{ propertyDefinitionId: 'author', value: { kind: 'current_object' } }]);
    const target = page.locator('[data-clause="author"] .target');
    assert.equal(await target.textContent(), "L'objet courant");
    await target.click();
    await page.getByPlaceholder('Rechercher un objet…').fill('alan');
    assert.equal(await page.locator('.candidate').count(), 1);
    await page.locator('.candidate', { hasText: 'Alan Turing' }).click();
    assert.deepEqual(await filters(), [{ propertyDefinitionId: 'author', value: { kind: 'literal', value: 'p2' } }]);
    assert.equal(await target.textContent(), 'Alan Turing');
    await target.click();
    await page.locator('.chooser .current').click();
    assert.deepEqual(await filters(), [{ propertyDefinitionId: 'author', value: { kind: 'current_object' } }]);
    assert.equal(await page.locator('.chooser').count(), 0);
    // A click outside the relation editor closes its chooser.
    await target.click();
    await page.locator('h4', { hasText: 'Autres filtres' }).click();
    assert.equal(await page.locator('.chooser').count(), 0);
    // A number clause: letters change nothing, an emptied field is 0.
    await page.getByLabel('Ajouter un filtre de propriété').selectOption('price');
    const price = page.locator('[data-clause="price"] input');
    const priceValue = async () => (await filters()).find((clause) => clause.propertyDefinitionId === 'price').value;
    await price.fill('7');
    assert.deepEqual(await priceValue(), { kind: 'literal', value: '7' });
    await price.press('End');
    await page.keyboard.type('abc');
    // "7e" is not a number: the field reads as empty but invalid, which changes nothing.
    await page.keyboard.type('e');
    assert.deepEqual(await priceValue(), { kind: 'literal', value: '7' });
    await price.fill('');
    assert.deepEqual(await priceValue(), { kind: 'literal', value: '0' });
    // The added properties are no longer offered.
    const offered = await page.getByLabel('Ajouter un filtre de propriété').locator('option').allTextContents();
    assert.deepEqual(offered, ['+ Ajouter un filtre de propriété…', 'Statut']);
  });
}
