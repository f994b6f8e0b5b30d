// The typist of typist.test.mjs in the desktop window, with the X server's
// own keys (one every 30 ms), while Bertrand types in Chromium on a program
// of his own, both at the end of a paragraph of a page of 300 through an
// ombrel-server started here. Alice's program is made a member from her
// page in Chromium, then ended; the window opens her data folder. No key is
// lost or misplaced: the window, Bertrand's page and both programs' copies
// hold the same document, each text once where it was typed, and the
// window's caret stays where its last key left it.
// Run inside an X server by window_typist_test.sh.
// Usage: node window_typist.mjs <ombrel> <ombrel-loopback> [screenshot path] [ombrel-server]
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { settlesTo, startLoopbackHost, storedText, waitUntil } from './loopback_page.mjs';
import { clickAtEnd, editorOf, sharedLongPage, withTwoPeople } from './two_people.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [windowProgram, program, shot, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
const PARAGRAPHS = 300;
const paragraph = (n) => `Paragraphe ${n} du long texte.`;
// The X keys the window is given: letters, capitals, blanks, commas and dots.
const TYPED = ' Alice tape vite dans la fenetre, sans perdre une seule touche, ni en deplacer une seule, jusqu au bout.';
const PEER = ' Bertrand ecrit aussi dans la meme page, plus lentement.';
const expected = Array.from({ length: PARAGRAPHS }, (_, i) => paragraph(i + 1) + (i === 149 ? TYPED : i === 9 ? PEER : '')).join('\n');

// The probe in the window: opens "Long", leaves the caret at the end of
// paragraph 150 and says where to point; after the first Pause (the keys
// given) and the second (the peer done), says what the window shows once it
// settles.
const probe = `(() => {
${readFileSync(join(here, 'window_probe.js'), 'utf8')}
const editor = () => [...document.querySelectorAll('.kept-sheet-host')].find((h) => h.getClientRects().length)?.querySelector('.ProseMirror');
const shown = () => {
  const copy = editor().cloneNode(true);
  for (const drawn of copy.querySelectorAll('.collaboration-cursor__caret')) drawn.remove();
  return [...copy.querySelectorAll('p')].map((p) => p.textContent).join('\\n');
};
const caret = () => {
  const selection = getSelection();
  const node = selection.focusNode;
  const p = (node?.nodeType === Node.TEXT_NODE ? node.parentElement : node)?.closest('p');
  if (!p) return null;
  const before = document.createRange();
  before.setStart(p, 0);
  before.setEnd(node, selection.focusOffset);
  return { collapsed: selection.isCollapsed, paragraph: [...editor().querySelectorAll('p')].indexOf(p), offset: before.toString().length, length: p.textContent.length };
};
runOnLoad(async () => {
  const row = await until(() => [...document.querySelectorAll('aside.sidebar .name')].find((e) => e.textContent.trim() === 'Long'), 90000);
  if (!row) throw new Error('page « Long » absente de la barre latérale');
  row.click();
  if (!(await until(() => editor()?.getAttribute('contenteditable') === 'true' && editor().querySelectorAll('p').length >= ${PARAGRAPHS}, 60000)))
    throw new Error('les ${PARAGRAPHS} paragraphes jamais modifiables');
  // The caret put there as a user does, by a click past the paragraph's
  // end: a selection set from the script and the focus given after it are
  // taken back by the editor when its own read comes late (it then puts
  // back the selection it holds, the document's start).
  const target = editor().querySelectorAll('p')[149];
  target.scrollIntoView({ block: 'center' });
  // Still for a second: the sheet's layout may yet move it once shown.
  let box = target.getBoundingClientRect();
  for (let still = 0, tries = 0; still < 10 && tries < 200; tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = target.getBoundingClientRect();
    still = now.x === box.x && now.y === box.y && now.width === box.width && now.height === box.height ? still + 1 : 0;
    box = now;
  }
  // Just past the text's end on its line.
  const words = document.createRange();
  words.selectNodeContents(target);
  const line = [...words.getClientRects()].at(-1) ?? box;
  say('prêt ' + Math.round(Math.min(line.right + 12, box.right - 2)) + ' ' + Math.round(line.y + line.height / 2));
  if (!(await until(() => given >= 1, 120000))) throw new Error('clic jamais donné');
  const atEnd = () => {
    const at = caret();
    return at && at.collapsed && at.paragraph === 149 && at.offset === at.length;
  };
  if (!(await until(atEnd, 5000))) throw new Error('le clic laisse le curseur ailleurs : ' + JSON.stringify({ caret: caret(), scrolled: target.getBoundingClientRect().y - box.y, zoom: devicePixelRatio, inner: [innerWidth, innerHeight] }));
  say('placé');
  if (!(await until(() => given >= 3, 120000))) throw new Error('touches jamais données');
  let last = null;
  for (let same = 0; same < 20; ) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = JSON.stringify([shown(), caret()]);
    same = now === last ? same + 1 : 0;
    last = now;
  }
  // A log line of the window is kept short: the paragraphs that differ
  // from the pasted ones, one a line, then the count and the caret.
  const [text, at] = JSON.parse(last);
  const lines = text.split('\\n');
  lines.forEach((line, i) => {
    if (line !== 'Paragraphe ' + (i + 1) + ' du long texte.') say('lu paragraphe ' + i + ' ' + JSON.stringify(line));
  });
  say('lu fin ' + JSON.stringify({ count: lines.length, caret: at }));
});
})();
`;

const xInput = (...args) => new Promise((resolve, reject) => {
  const child = spawn('python3', [join(here, 'x11_input.py'), ...args], { stdio: 'inherit' });
  child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`x11_input ${args[0]} : code ${code}`))));
});
const windowOrigin = () => {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const id = /^\s*(0x[0-9a-f]+) "Ombrel": \("ombrel" "Ombrel"\)/m.exec(tree)?.[1];
  if (!id) return null;
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  return [/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1], /Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]].map(Number);
};

await withTwoPeople('window_typist', { program, serverProgram, deadlineMs: 280000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const [a, b] = [alice.page, bertrand.page];
  const long = await sharedLongPage(alice, bertrand, remote, Array.from({ length: PARAGRAPHS }, (_, i) => paragraph(i + 1)));
  await waitUntil('the 300 paragraphs in her program', async () => (await storedText(a, long)).split('\n').length >= PARAGRAPHS, 30000);
  // Her program ended, the window opens her folder.
  await a.goto('about:blank');
  await alice.stop();

  const home = mkdtempSync(join(tmpdir(), 'ombrel-e2e-window-typist-'));
  let windowRun;
  try {
    writeFileSync(join(home, 'probe.js'), probe);
    windowRun = spawn(windowProgram, [], {
      env: {
        ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'),
        OMBREL_DATA_DIR: alice.dataDir, OMBREL_SERVER_PORT: String(alice.serverPort), OMBREL_WINDOW_PROBE: join(home, 'probe.js')
      },
      stdio: ['ignore', 'inherit', 'pipe']
    });
    const ended = new Promise((resolve) => windowRun.once('exit', (code, signal) => resolve(code ?? signal)));
    const said = [];
    const heard = [];
    createInterface({ input: windowRun.stderr }).on('line', (line) => {
      process.stderr.write(line + '\n');
      const at = line.indexOf('[sonde] ');
      if (at < 0) return;
      said.push(line.slice(at + 8));
      for (const wait of heard.splice(0)) wait();
    });
    const hear = (pattern, ms) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`la sonde n'a pas dit ${pattern} : ${JSON.stringify(said)}`)), ms);
      const look = () => {
        const found = said.find((line) => pattern.test(line) || line.startsWith('échec') || line === 'fin');
        if (!found) return heard.push(look);
        clearTimeout(timer);
        if (!pattern.test(found)) reject(new Error(`la sonde : ${JSON.stringify(said)}`));
        else resolve(found);
      };
      look();
      void ended.then((how) => reject(new Error(`la fenêtre s'est arrêtée (${how}) : ${JSON.stringify(said)}`)));
    });

    const [, x, y] = /^prêt (-?\d+) (-?\d+)$/.exec(await hear(/^prêt /, 180000)).map(Number);
    const origin = windowOrigin();
    assert.ok(origin, 'fenêtre « Ombrel » introuvable');
    console.error(`window_typist : fenêtre à ${origin}, clic à ${x} ${y}`);
    await xInput('do', String(origin[0]), String(origin[1]), 'move', String(x), String(y), 'down', '1', 'up', '1', 'key', 'Pause');
    await hear(/^placé$/, 30000);
    await clickAtEnd(b, 10);
    // Both at once: the window's X keys and Bertrand's in Chromium.
    await Promise.all([
      xInput('do', String(origin[0]), String(origin[1]), 'rush', '30', TYPED, 'key', 'Pause'),
      b.keyboard.type(PEER, { delay: 45 })
    ]);
    await xInput('do', '0', '0', 'key', 'Pause');
    const { count, caret } = JSON.parse((await hear(/^lu fin /, 60000)).slice('lu fin '.length));
    const lines = Array.from({ length: count }, (_, i) => paragraph(i + 1));
    for (const line of said) {
      const changed = /^lu paragraphe (\d+) (.*)$/.exec(line);
      if (changed) lines[Number(changed[1])] = JSON.parse(changed[2]);
    }
    const shownText = lines.join('\n');
    if (shot) execFileSync('import', ['-window', 'root', shot]);
    assert.equal(shownText, expected, 'la page dans la fenêtre');
    assert.deepEqual(caret, { collapsed: true, paragraph: 149, offset: (paragraph(150) + TYPED).length, length: (paragraph(150) + TYPED).length },
      'le curseur dans la fenêtre');
    await settlesTo(() => editorOf(b).evaluate((editor) => {
      const copy = editor.cloneNode(true);
      for (const drawn of copy.querySelectorAll('.collaboration-cursor__caret')) drawn.remove();
      return [...copy.querySelectorAll('p')].map((p) => p.textContent).join('\n');
    }), expected, 'la page de Bertrand', 20000);
    await settlesTo(() => storedText(b, long), expected, 'la copie du programme de Bertrand', 20000);
    assert.deepEqual(said.filter((line) => line.startsWith('échec')), []);

    // The window ended, her program opened again on her folder keeps it all.
    windowRun.kill('SIGTERM');
    await ended;
    const again = await startLoopbackHost(program, alice.dataDir, { OMBREL_SERVER_PORT: String(alice.serverPort) });
    try {
      await a.goto(again.entry);
      await settlesTo(async () => {
        try {
          return await storedText(a, long);
        } catch {
          return null;
        }
      }, expected, 'la copie du programme d’Alice', 30000);
    } finally {
      await a.goto('about:blank');
      await again.stop();
    }
  } finally {
    if (windowRun && windowRun.exitCode === null && windowRun.signalCode === null) {
      windowRun.kill('SIGTERM');
      await new Promise((resolve) => windowRun.once('exit', resolve));
    }
    // The window's web processes may still write in its home as it goes.
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 500 });
  }
});
console.log('frappe dans la fenêtre à côté d’un pair : 300 paragraphes, les touches X à 30 ms et celles du pair, aucune perdue ni déplacée, le curseur laissé où il était, les copies gardées');
