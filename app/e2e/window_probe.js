// What the window suites' probes share, put inside each probe's own function
// by the suite: the probe says on stderr ("[sonde] faire ...") the X inputs
// it wants, and the suite gives them through x11_input.py followed by a
// Pause key, which the probe takes as "all given" and the page never sees.
const say = (text) => console.log('[sonde] ' + text);
const until = async (check, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
// Runs the probe's `run` once the page has loaded, then says « fin »; a
// failure of its own is said as « échec sonde ».
const runOnLoad = (run) =>
  addEventListener('load', () =>
    run()
      .catch((error) => say('échec sonde : ' + error.message))
      .finally(() => say('fin')));
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
let given = 0;
for (const type of ['keydown', 'keyup'])
  addEventListener(type, (event) => {
    if (event.key !== 'Pause') return;
    if (type === 'keydown') given += 1;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
const act = async (...steps) => {
  const before = given;
  say('faire ' + steps.map((s) => (typeof s === 'number' ? Math.round(s) : s)).join(' '));
  if (!(await until(() => given > before, 60000))) throw new Error('entrées jamais reçues : ' + steps.join(' '));
  await frames();
  await frames();
};
// The box of an element once it stops moving (a section or a menu opening slides in): a click aimed
// at an earlier box of it can land beside it.
const settled = async (element) => {
  let last = element.getBoundingClientRect();
  for (let tries = 0; tries < 100; tries += 1) {
    await frames();
    const box = element.getBoundingClientRect();
    if (box.x === last.x && box.y === last.y && box.width === last.width && box.height === last.height) return box;
    last = box;
  }
  return last;
};
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const click = (p) => ['move', p.x, p.y, 'down', 1, 'up', 1];
const check = (what, ok, seen) => say((ok ? 'ok ' : 'échec ') + what + (ok ? '' : ' : ' + JSON.stringify(seen)));
// A board's stage on screen, and the label of the dock's pressed tool.
const stage = () => (window.Konva?.stages ?? []).find((s) => s.container().isConnected);
const pressedTool = () =>
  document.querySelector('[aria-label="Outils whiteboard"] button[aria-pressed="true"]')?.getAttribute('aria-label') ?? '';
