// The page's rich-text host as the bench pages run it: the rooms never
// answer (what is measured is the page's own work), the native commands are
// a table, and a workspace held on a server, "remote", whose documents and
// boards open from the content cache the page hands in.
import type { Editor } from '@tiptap/core';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { configureContentSync, setContentWebSocket } from '$lib/content/sync';
import RichTextEditor from '$lib/screens/editor/RichTextEditor.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';

export const REMOTE_WORKSPACE = 'remote';

/** A room socket that never opens nor answers. */
export class SilentSocket {
  binaryType = 'arraybuffer';
  readyState = 0;
  onopen = null;
  onclose = null;
  onerror = null;
  onmessage = null;
  send() {}
  close() {}
}

/** The cached state of a document or board, by its id (empty when there is none). */
export type CachedContent = (targetId: string) => Uint8Array;

/** Silent rooms, the command table (with `extra` commands) and the remote workspace configured. */
export async function startBenchHost(cached: CachedContent, extra: Record<string, CommandHandler> = {}): Promise<void> {
  setContentWebSocket(SilentSocket as unknown as typeof WebSocket);
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
      local_sync_secret: () => 's',
      app_list_workspaces: () => [
        { id: REMOTE_WORKSPACE, name: 'Serveur', db_path: '', server_url: 'http://127.0.0.1:9', auth_token: 't', last_opened: 1, position: 0 }
      ],
      list_all_objects: () => [],
      get_members: () => ({ owner: 'ana', members: [] }),
      reindex_object: () => null,
      read_cached_content: (payload) => {
        const state = cached(String((payload as { targetId?: unknown } | null)?.targetId ?? ''));
        const reply = new Uint8Array(state.length + 1);
        reply[0] = 2;
        reply.set(state, 1);
        return reply;
      },
      cache_content_update: () => null,
      mark_content_synced: () => null,
      ...extra
    })
  );
  await workspaceRegistry.loadWorkspaces();
  await configureContentSync(REMOTE_WORKSPACE);
  remoteWorkspaceSync.setMyRole(REMOTE_WORKSPACE, 'owner');
}

let nodeCounter = 0;

export type MountedHost = { component: Record<string, unknown>; editor: Promise<Editor>; unmount(): void };

/** The host mounted on a new document of the workspace (or on `nodeId`); `editor` resolves once it is built. */
export function mountRichTextHost(target: HTMLElement, workspaceId: string, nodeId = `n${++nodeCounter}`): MountedHost {
  let resolveEditor: (editor: Editor) => void = () => {};
  const editor = new Promise<Editor>((resolve) => (resolveEditor = resolve));
  const component = mount(RichTextEditor, {
    target,
    props: { nodeId, workspaceId, onEditorChange: (next: Editor | null) => next && resolveEditor(next) }
  });
  flushSync();
  return { component, editor, unmount: () => void unmount(component) };
}

/** Resolves after the frame that follows: the next paint has been made. */
export const nextPaint = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
