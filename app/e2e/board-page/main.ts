// A board as a user opens it, without the whiteboard screen: the workspace
// opened through the page's stores, a whiteboard made by the real command,
// its session (the host's room), a few elements and the controller on the
// whole window. board.test.mjs serves this page at the loopback host's
// origin and drives it with the mouse, the wheel and the keyboard.
import { switchToWorkspace } from '$lib/stores/active.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { createWhiteboard } from '$lib/api/commands/tree';
import { acquireWhiteboardSession, releaseWhiteboardSession } from '$lib/whiteboard/model/sessions';
import { elementSnapshot, insertElement } from '$lib/whiteboard/model/document';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';

async function open() {
  await fetch('/ipc/save_preferences', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ prefs: { profile: { name: 'Chromie', username: 'chromie', email: '' }, onboarding_completed: true } })
  });
  await preferencesStore.load();
  const workspace = await workspaceRegistry.createWorkspace('Tableau e2e');
  await switchToWorkspace(workspace.id);
  const board = await createWhiteboard('Atelier', null, null);
  const entry = acquireWhiteboardSession(workspace.id, board.id, false);
  await entry.session.whenReady;
  const { doc } = entry.session;
  insertElement(doc, { id: 'note', type: 'note', x: 80, y: 80, width: 200, height: 160, color: '#fff3b0', text: 'Idées du jour' });
  insertElement(doc, { id: 'rect', type: 'shape', shape: 'rect', x: 420, y: 100, width: 160, height: 100, fill: '#cfe8ff', stroke: '#1d4ed8' });
  insertElement(doc, { id: 'ellipse', type: 'shape', shape: 'ellipse', x: 420, y: 320, width: 140, height: 90, fill: '#d9f99d', stroke: '#3f6212' });
  insertElement(doc, { id: 'link', type: 'connector', from: 'note', to: 'rect', x1: 0, y1: 0, x2: 0, y2: 0 });

  const controller = new WhiteboardController({
    doc,
    provider: entry.session.provider,
    history: entry.history,
    stageContainer: document.getElementById('board')!,
    cursorsLayerEl: document.getElementById('cursors'),
    boardId: board.id
  });
  const element = (id: string) => {
    const map = entry.session.elements.get(id);
    return map ? elementSnapshot(map) : null;
  };
  // What the room holds, seen by a second session of the same board.
  const stored = async () => {
    const other = acquireWhiteboardSession(workspace.id, board.id, true);
    try {
      // A local board counts as loaded before its room answers: wait for the room.
      const { provider } = other.session;
      if (!provider.synced) await new Promise<void>((resolve) => provider.once('sync', () => resolve()));
      return [...other.session.elements.keys()].sort();
    } finally {
      releaseWhiteboardSession(other);
    }
  };
  Object.assign(window, { board: { controller, doc, element, stored, synced: () => entry.session.provider.synced } });
  document.body.dataset.ready = 'true';
}

open().catch((error) => {
  console.error(error);
  document.body.dataset.failed = String(error);
});
