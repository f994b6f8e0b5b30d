// The menus page: the object picker over many objects, popovers, drag and
// drop, the icon picker over a recording transport, and callouts in an
// editor (see menus-checks.mjs).
import { mount } from 'svelte';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';
import { mountFloating, type Floating } from '$lib/ui/floating';
import IconPicker from '$lib/ui/icon-picker/IconPicker.svelte';
import { setIconWorkspaceSource } from '$lib/ui/icons/workspace';
import type { PickerItem } from '$lib/ui/menu';
import ObjectPicker from '$lib/ui/ObjectPicker.svelte';
import MenusDemo from './MenusDemo.svelte';

const transport = tableTransport({
  insert_asset_from_bytes: () => `asset-${transport.calls.length}`,
  ensure_asset_cached: () => false
});
setTransport(transport);
setIconWorkspaceSource(() => 'w1');

const events: unknown[] = [];
const log = (entry: unknown) => events.push(entry);
mount(MenusDemo, { target: document.getElementById('menus')!, props: { log } });

const typeNames = ['Page', 'Tableau blanc', 'Tâche', 'Contact'];
const objects = (n: number): PickerItem[] =>
  Array.from({ length: n }, (_, i) => ({ id: `o${i}`, slug: i === 7 ? '<img src=x onerror="window.__ran=1">' : `Objet ${i}`, db_name: typeNames[i % 4], db_path: `t${i % 4}` }));

let layer: Floating<Record<string, unknown>> | null = null;
const close = () => {
  layer?.close();
  layer = null;
};

const editors = new Map<string, ReturnType<typeof openRichTextEditor>>();

(window as unknown as { menus: unknown }).menus = {
  events,
  /** Opens the object picker below a rectangle; resolves once it is drawn. */
  openObjectPicker(n: number): number {
    close();
    const items = objects(n);
    const start = performance.now();
    layer = mountFloating(
      ObjectPicker as never,
      { items, onSelect: (item: PickerItem) => (log({ pick: item.id }), close()), onCreate: (name: string) => (log({ create: name }), close()), onClose: close },
      { getRect: () => ({ top: 60, bottom: 80, left: 300, right: 400 }) }
    );
    return performance.now() - start;
  },
  openIconPicker(icon: string | null = null): void {
    close();
    layer = mountFloating(
      IconPicker as never,
      { icon, workspaceId: 'w1', onPick: (ref: string | null) => log({ icon: ref }), onPickColor: (c: string | null) => log({ color: c }), onClose: close },
      { getRect: () => ({ top: 40, bottom: 60, left: 20, right: 60 }) }
    );
  },
  close,
  uploads: () => transport.calls.filter((c) => c.command === 'insert_asset_from_bytes').map((c) => c.payload),
  async pastePng(width: number, height: number): Promise<void> {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#3b82f6';
    context.fillRect(0, 0, width, height);
    const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'coller.png', { type: 'image/png' }));
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  },
  async imageSize(bytes: number[], type: string): Promise<[number, number]> {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type }));
    return [bitmap.width, bitmap.height];
  },
  mountEditor(id: string, editable: boolean, content: unknown): void {
    editors.get(id)?.editor.destroy();
    const element = document.createElement('div');
    element.id = id;
    document.getElementById('editors')!.append(element);
    const host = openRichTextEditor({ element, document: new Y.Doc(), editable });
    host.editor.commands.setContent(content as never);
    editors.set(id, host);
  },
  calloutAttrs: (id: string) => editors.get(id)!.editor.getJSON().content?.[0]?.attrs
};
document.body.dataset.ready = 'true';
