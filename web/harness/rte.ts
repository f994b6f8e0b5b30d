// The page editor host over a fake local workspace: the room never answers
// (a local page must be editable at once with the server stopped), the
// objects, members and asset dialog answer from memory.
import '../src/app.css';
import type { Editor } from '@tiptap/core';
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { setContentWebSocket } from '$lib/content/sync';
import RichTextEditor from '$lib/screens/editor/RichTextEditor.svelte';
import { memberStore } from '$lib/stores/members.svelte';

class SilentSocket {
  binaryType = 'arraybuffer';
  readyState = 0;
  onopen = null;
  onclose = null;
  onerror = null;
  onmessage = null;
  send() {}
  close() {}
}

const object = (id: string, name: string, type = 'page') => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
const transport = tableTransport({
  get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
  local_sync_secret: () => 's',
  local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
  list_all_objects: () => [object('o1', 'Compte rendu'), object('o2', 'Projet Alpha'), object('o3', 'Roadmap', 'whiteboard')],
  get_members: () => ({
    owner: 'ana',
    members: [
      { username: 'ana', display_name: 'Ana Lopez', email: 'a@x', role: 'owner', profile_id: 'p-1' },
      { username: 'bob', display_name: 'Bob <b>Martin</b>', email: 'b@x', role: 'editor', profile_id: null }
    ]
  }),
  reindex_object: () => null,
  pick_and_insert_asset: () => ({ asset_id: 'as-1', file_name: 'photo.png' }),
  restore_pointer_visibility: () => null
});
setTransport(transport);
setContentWebSocket(SilentSocket as unknown as typeof WebSocket);

// The page loads the open workspace's members; the host only reads them.
void memberStore.load('w1');

let editor: Editor | null = null;
let alerted = false;
window.alert = () => void (alerted = true);
mount(RichTextEditor, {
  target: document.getElementById('page')!,
  props: { nodeId: 'n1', workspaceId: 'w1', onEditorChange: (next: Editor | null) => (editor = next) }
});

declare global {
  interface Window {
    rte: { json(): string; html(): string; editable(): boolean; calls(command: string): number; alerted(): boolean };
  }
}
window.rte = {
  json: () => JSON.stringify(editor?.getJSON() ?? null),
  html: () => editor?.getHTML() ?? '',
  editable: () => editor?.isEditable ?? false,
  calls: (command) => transport.calls.filter((call) => call.command === command).length,
  alerted: () => alerted
};
const ready = () => (editor ? document.body.setAttribute('data-ready', 'true') : requestAnimationFrame(ready));
ready();
