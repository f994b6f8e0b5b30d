// A typist beside a peer on a page of 300 paragraphs, each on a program of
// their own through an ombrel-server started here: Bertrand types fast (a
// key every 30 ms) at the end of paragraph 150 while Alice types at the end
// of paragraph 10. No key is lost or misplaced: each paragraph holds its
// writer's text once, both pages and both programs' copies hold the same
// document, and Bertrand's caret stays where his last key left it.
// Usage: node typist.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { settlesTo, storedText } from './loopback_page.mjs';
import { clickAtEnd, editorOf, sharedLongPage, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const PARAGRAPHS = 300;
const paragraph = (n) => `Paragraphe ${n} du long texte.`;
const FAST = ' Bertrand tape vite, sans perdre une seule touche, ni en deplacer une seule, jusqu au bout.';
const SLOW = ' Alice ecrit aussi dans la meme page, plus lentement.';

await withTwoPeople('typist', { program, serverProgram, deadlineMs: 240000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const [a, b] = [alice.page, bertrand.page];
  try {
    const long = await sharedLongPage(alice, bertrand, remote, Array.from({ length: PARAGRAPHS }, (_, i) => paragraph(i + 1)));
    await clickAtEnd(b, 150);
    await clickAtEnd(a, 10);
    await Promise.all([b.keyboard.type(FAST, { delay: 30 }), a.keyboard.type(SLOW, { delay: 45 })]);

    const expected = Array.from({ length: PARAGRAPHS }, (_, i) =>
      paragraph(i + 1) + (i === 149 ? FAST : i === 9 ? SLOW : '')).join('\n');
    // The text drawn, without the other person's named caret.
    const shownText = (page) =>
      editorOf(page).evaluate((editor) => {
        const copy = editor.cloneNode(true);
        for (const drawn of copy.querySelectorAll('.collaboration-cursor__caret')) drawn.remove();
        return [...copy.querySelectorAll('p')].map((p) => p.textContent).join('\n');
      });
    for (const [who, page] of [['Alice', a], ['Bertrand', b]]) await settlesTo(() => shownText(page), expected, `la page de ${who}`, 20000);
    await settlesTo(() => storedText(a, long), expected, 'la copie du programme d’Alice', 20000);
    await settlesTo(() => storedText(b, long), expected, 'la copie du programme de Bertrand', 20000);

    // His caret where his last key left it: the end of paragraph 150.
    const caret = await editorOf(b).evaluate((editor) => {
      const selection = getSelection();
      const at = selection.focusNode?.nodeType === Node.TEXT_NODE ? selection.focusNode.parentElement : selection.focusNode;
      const p = at?.closest('p');
      const before = document.createRange();
      before.setStart(p, 0);
      before.setEnd(selection.focusNode, selection.focusOffset);
      return { collapsed: selection.isCollapsed, paragraph: [...editor.querySelectorAll('p')].indexOf(p), offset: before.toString().length, length: p.textContent.length };
    });
    assert.deepEqual(caret, { collapsed: true, paragraph: 149, offset: caret.length, length: (paragraph(150) + FAST).length }, 'le curseur de Bertrand');
  } catch (error) {
    if (shots) for (const [name, page] of [['alice', a], ['bertrand', b]]) await page.screenshot({ path: join(shots, `typist-${name}.png`) });
    throw error;
  }
});
console.log('typist : 300 paragraphes, deux personnes tapent en même temps, aucune touche perdue ni déplacée, le curseur laissé où il était');
