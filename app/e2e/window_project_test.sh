#!/usr/bin/env bash
# The project road in the desktop window with the X server's own keys, every
# project save answered 150 ms late as on a slow disk: a workstream made from
# the sidebar, 20 task titles typed at once in the board's quick creation
# (keys 30 ms apart, Enter between them) all arrive whole; a task renamed
# twice from its panel and its status stepped twice with the arrow keys show
# only newer values, never the one before; after the window is closed the
# workspace's file holds all of it, and the window opened again shows it.
# A probe script in the window leads, as in window_gestures_test.sh.
# Usage: window_project_test.sh <ombrel executable> <ombrel-loopback executable> [screenshot path]
set -euo pipefail
program=$1
loopback=$2  # start_loopback runs it
shot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
window_suite_home

open_new_workspace Chantiers
call pm_enable_module '{}' > /dev/null
kill "$pid"; wait "$pid" || true; pid=

# Runs the window with the probe made of window_probe.js and the body given
# on stdin, until the probe says « fin »; a probe that failed fails the suite.
run_probe() {
  { echo '(() => {'; cat "$here/window_probe.js"; cat; cat <<'JS'; } > "$work/probe.js"
  addEventListener('load', () =>
    run()
      .catch((error) => say('échec sonde : ' + error.message))
      .finally(() => say('fin')));
})();
JS
  run_window_probe "route du projet dans la fenêtre"
  kill "$pid"; wait "$pid" || true; pid=
}

run_probe <<'JS'
  // Every project save answered 150 ms after the program gave it, as on a slow disk.
  const realFetch = window.fetch.bind(window);
  const reads = new Set(['pm_get_state', 'pm_state_revision', 'pm_take_notifications']);
  window.fetch = async (input, init) => {
    const command = String(input instanceof Request ? input.url : input).split('?')[0].split('/').pop();
    const response = await realFetch(input, init);
    if (command.startsWith('pm_') && !reads.has(command)) await new Promise((resolve) => setTimeout(resolve, 150));
    return response;
  };
  const key = (name) => ['key', name];
  const selectAll = ['key-down', 'Control_L', 'key', 'a', 'key-up', 'Control_L'];
  const visible = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.offsetParent && (text === undefined || e.textContent.trim() === text));
  const press = async (element) => act(...click(centre(await settled(element))));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const counts = () => [...document.querySelectorAll('.col-count')].map((e) => e.textContent.trim()).join(',');
  const lastCard = () => [...document.querySelectorAll('.task-card .task-title .text')].at(-1)?.textContent.trim();
  // What `read` gives, every 10 ms until `stop()`, each change once.
  const watch = (read) => {
    const seen = [];
    let on = true;
    (async () => {
      while (on) {
        const value = read();
        if (value !== undefined && seen.at(-1) !== value) seen.push(value);
        await pause(10);
      }
    })();
    return { stop: () => ((on = false), seen) };
  };

  const run = async () => {
    const space = await until(() => visible('.space-switch button', 'Projet'), 90000);
    if (!space) throw new Error('pas d’onglet « Projet »');
    await press(space);
    const plus = await until(() => visible('[title="Nouveau chantier"]'), 10000);
    if (!plus) throw new Error('pas de bouton « Nouveau chantier »');
    await press(plus);
    if (!(await until(() => document.activeElement?.matches('.pm-create-input'), 5000))) throw new Error('le nom du chantier ne prend pas les touches');
    await act('type', 'Refonte⏎');
    const add = await until(() => visible('.add-card-btn'), 10000);
    if (!add) throw new Error('pas de bouton « Tâche » sur le tableau du chantier');
    await press(add);
    await press(await until(() => document.querySelector('.quick-create .date-button'), 5000));
    await press(await until(() => document.querySelector('.date-picker .today-button'), 5000));
    await press(document.querySelector('.quick-create .quick-title'));

    // 20 titles typed at once, Enter between them, while each save answers late.
    const titles = Array.from({ length: 20 }, (_, i) => 'tache' + String(i + 1).padStart(2, '0'));
    await act('type', titles.join('⏎') + '⏎');
    await until(() => counts().startsWith('20,'), 10000);
    check('20 titres tapés vite : 20 tâches', counts().startsWith('20,'), counts());
    check('20 titres tapés vite : le dernier entier', lastCard() === 'tache20', lastCard());
    check('20 titres tapés vite : le champ vide', document.querySelector('.quick-create .quick-title')?.value === '',
      document.querySelector('.quick-create .quick-title')?.value);
    await act(...key('Escape'));

    // The last task renamed twice from its panel, the second Enter before the first answer.
    const card = [...document.querySelectorAll('.task-card')].at(-1);
    card.scrollIntoView({ block: 'center' });
    await press(card.querySelector('.top'));
    const title = await until(() => document.querySelector('.task-panel .panel-title'), 5000);
    if (!title) throw new Error('le panneau de la tâche ne s’ouvre pas');
    await press(title);
    const names = watch(() => lastCard());
    await act(...selectAll, 'type', 'premier⏎', ...selectAll, 'type', 'renommee⏎');
    await until(() => lastCard() === 'renommee', 5000);
    await pause(500);
    check('deux renommages vite : jamais le titre d’avant', JSON.stringify(names.stop()) === JSON.stringify(['tache20', 'premier', 'renommee']), names.stop());

    // The status stepped twice with the arrow keys before the first answer.
    const status = document.querySelector('.task-panel select');
    status.focus();
    const steps = watch(() => document.querySelector('.task-panel select')?.value);
    await act(...key('Down'), ...key('Down'));
    await pause(800);
    check('deux statuts vite : jamais celui d’avant', JSON.stringify(steps.stop()) === JSON.stringify(['todo', 'in_progress', 'in_validation']), steps.stop());
  };
JS

start_loopback "$data"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Chantiers\"}" > /dev/null
stored=$(call pm_get_state '{}' | python3 -c '
import json, sys
state = json.load(sys.stdin)
print(" ".join(sorted(t["title"] + ":" + t["status"] for t in state["tasks"])))')
expected=$(for i in $(seq -w 1 19); do echo "tache$i:todo"; done; echo "renommee:in_validation")
expected=$(echo "$expected" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[[ $stored == "$expected" ]] || { echo "les tâches gardées : $stored au lieu de $expected" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=

# Opened again: the workstream's board holds the 20 tasks and the new name.
run_probe <<'JS'
  const run = async () => {
    const space = await until(() => [...document.querySelectorAll('.space-switch button')].find((e) => e.textContent.trim() === 'Projet'), 90000);
    if (!space) throw new Error('pas d’onglet « Projet »');
    await act(...click(centre(await settled(space))));
    const lane = await until(() => document.querySelector('.lane .lane-count'), 10000);
    check('rouverte : le chantier a ses 20 tâches', lane?.textContent.trim() === '20 tâches', lane?.textContent);
  };
JS
echo "route du projet dans la fenêtre : un chantier, 20 tâches tapées vite, deux renommages et deux statuts vite, réponses en retard ; gardés, et revus à la réouverture"
