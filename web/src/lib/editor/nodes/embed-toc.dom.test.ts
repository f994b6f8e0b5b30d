import { Editor, type JSONContent } from '@tiptap/core';
import { flushSync } from 'svelte';
import { selectNodeBackward } from '@tiptap/pm/commands';
import { NodeSelection, TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { toastStore } from '$lib/ui/toasts.svelte';
import { richTextExtensions } from '../schema/rich-text';
import { embedBlockView } from './LazyEmbedBlockView.svelte';

const editors: Editor[] = [];
const calls: [string, unknown][] = [];
// The embed's frame arrives on first use; these check it once there.
beforeAll(async () => void (await embedBlockView.load()));

beforeEach(() => {
  calls.length = 0;
  setTransport(
    tableTransport({
      resolve_embed_url: (args) => {
        calls.push(['resolve_embed_url', args]);
        return { final_url: String((args as { url: string }).url), frameable: false };
      },
      ensure_asset_cached: (args) => {
        calls.push(['ensure_asset_cached', args]);
        return (args as { assetId: string }).assetId !== 'absent';
      }
    })
  );
});
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
  activeWorkspace.markClosed();
});

function open(content: JSONContent[]): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: richTextExtensions(), content: { type: 'doc', content } });
  editors.push(editor);
  flushSync();
  return editor;
}
const h = (level: number, text: string, numbered = false): JSONContent => ({
  type: 'heading',
  attrs: { level, numbered },
  content: text ? [{ type: 'text', text }] : []
});
const toc: JSONContent = { type: 'tableOfContents' };
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

describe('HTML forms', () => {
  it('the contents block writes its marker and hidden text, and reads back from a paste', () => {
    const editor = open([toc]);
    const html = editor.getHTML();
    const written = new DOMParser().parseFromString(html, 'text/html').body.firstElementChild!;
    expect([written.getAttribute('data-toc'), written.textContent, written.firstElementChild!.getAttribute('aria-hidden')]).toEqual(['', 'sommaire', 'true']);
    expect((written.firstElementChild as HTMLElement).style.display).toBe('none');
    const other = open([]);
    other.commands.setContent(html);
    expect(other.state.doc.firstChild!.type.name).toBe('tableOfContents');
  });

  it('an embed writes its source attributes only when set and its height always', () => {
    const editor = open([
      { type: 'embed', attrs: { src: 'https://a.fr/x?y=1&z=2' } },
      { type: 'embed', attrs: { assetId: 'as-1', fileName: 'doc.pdf', height: 320 } }
    ]);
    const html = editor.getHTML();
    expect(html).toContain('<div data-embed="" data-embed-src="https://a.fr/x?y=1&amp;z=2" data-embed-height="480"></div>');
    expect(html).toContain('<div data-embed="" data-embed-asset="as-1" data-embed-name="doc.pdf" data-embed-height="320"></div>');
    const other = open([]);
    other.commands.setContent('<div data-embed data-embed-src="" data-embed-height="abc"></div><div data-embed data-embed-asset="a" data-embed-height="200"></div>');
    expect([other.state.doc.child(0).attrs, other.state.doc.child(1).attrs]).toEqual([
      { src: null, assetId: null, fileName: null, height: 480 },
      { src: null, assetId: 'a', fileName: null, height: 200 }
    ]);
  });
});

describe('the contents block', () => {
  const rows = (editor: Editor) => [...editor.view.dom.querySelectorAll('.toc-row')].map((row) => row.textContent!.replace(/\s+/g, ' ').trim());

  it('is selected whole from the start of the paragraph after it', () => {
    const editor = open([toc, { type: 'paragraph', content: [{ type: 'text', text: 'x' }] }]);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2)));
    expect(selectNodeBackward(editor.state, editor.view.dispatch)).toBe(true);
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    expect((editor.state.selection as NodeSelection).node.type.name).toBe('tableOfContents');
  });

  it('says so when the page has no heading', () => {
    const editor = open([toc, { type: 'paragraph' }]);
    const block = editor.view.dom.querySelector('.toc-block')!;
    expect(block.querySelector('.toc-title')!.textContent).toBe('Sommaire');
    expect(block.querySelector('.toc-empty')!.textContent).toBe('Aucun titre dans ce document.');
  });

  it('lists the headings with their numbers, an empty one as "Sans titre", and follows the document', async () => {
    const editor = open([toc, h(1, 'Intro', true), h(2, 'Détail', true), h(2, ''), h(3, 'Fin')]);
    expect(rows(editor)).toEqual(['1. Intro', '1.1 Détail', 'Sans titre', 'Fin']);
    expect(editor.view.dom.querySelector('.toc-link.toc-l2')!.getAttribute('title')).toBe('Détail');
    editor.commands.insertContentAt(editor.state.doc.content.size, h(1, 'Annexe', true));
    await settle();
    expect(rows(editor).at(-1)).toBe('2. Annexe');
  });

  it('a folded row stays folded while another heading is edited, and unfolds when its heading is renamed', async () => {
    const editor = open([toc, h(1, 'A'), h(2, 'A1'), h(1, 'B'), h(2, 'B1')]);
    const wrapper = editor.view.dom.querySelector('.toc-embed-wrapper');
    const toggle = editor.view.dom.querySelector<HTMLButtonElement>('.toc-toggle')!;
    expect(toggle.getAttribute('aria-label')).toBe('Replier');
    toggle.click();
    flushSync();
    expect(rows(editor)).toEqual(['A', 'B', 'B1']);
    expect(editor.view.dom.querySelector('.toc-toggle')!.getAttribute('aria-label')).toBe('Déplier');
    let b1 = -1;
    editor.state.doc.descendants((node, pos) => {
      if (node.textContent === 'B1' && node.type.name === 'heading') b1 = pos;
    });
    editor.commands.insertContentAt(b1 + 3, ' bis');
    await settle();
    expect(rows(editor)).toEqual(['A', 'B', 'B1 bis']);
    expect(editor.view.dom.querySelector('.toc-embed-wrapper')).toBe(wrapper);
    editor.commands.insertContentAt(editor.state.doc.child(0).nodeSize + 2, 'Z');
    await settle();
    expect(rows(editor)).toEqual(['AZ', 'A1', 'B', 'B1 bis']);
  });
});

describe('the embed block', () => {
  const frame = (editor: Editor) => editor.view.dom.querySelector('iframe');

  it('frames a trusted video at once, without asking the native side', async () => {
    const editor = open([{ type: 'embed', attrs: { src: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s' } }]);
    await settle();
    expect(frame(editor)!.getAttribute('src')).toBe('https://www.youtube.com/embed/dQw4w9WgXcQ?start=90');
    expect(frame(editor)!.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-popups allow-forms allow-presentation');
    expect(calls).toEqual([]);
  });

  it('asks before loading an unknown site; "Charger" asks the native side, which refuses it', async () => {
    const editor = open([{ type: 'embed', attrs: { src: 'https://docs.exemple.org/page' } }]);
    await settle();
    const panel = editor.view.dom.querySelector('.embed-panel')!;
    expect(panel.textContent).toContain('Contenu externe');
    expect(panel.textContent).toContain("Cette page vient d'un autre site. La charger lui fait connaître ton adresse IP.");
    expect([...panel.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Charger', 'Toujours charger docs.exemple.org']);
    panel.querySelector('button')!.click();
    await settle();
    expect(calls).toEqual([['resolve_embed_url', { url: 'https://docs.exemple.org/page' }]]);
    expect(editor.view.dom.querySelector('.embed-panel')!.textContent).toContain('Intégration impossible');
    expect(frame(editor)).toBeNull();
  });

  it('"Ouvrir dans le navigateur" that the program cannot do says so, with its reason', async () => {
    setTransport(
      tableTransport({
        'plugin:opener|open_url': (args) => {
          calls.push(['open_url', args]);
          return Promise.reject('adresse non ouverte par le système');
        }
      })
    );
    const editor = open([{ type: 'embed', attrs: { src: 'https://docs.exemple.org/page' } }]);
    await settle();
    (editor.view.dom.querySelector('button[title="Ouvrir dans le navigateur"]') as HTMLButtonElement).click();
    await settle();
    expect(calls).toEqual([['open_url', { url: 'https://docs.exemple.org/page' }]]);
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual([
      ['error', 'Le lien n’a pas pu être ouvert : adresse non ouverte par le système']
    ]);
  });

  it.each([
    ['rapport.pdf', null],
    ['page.html', '']
  ])('a stored %s is framed with sandbox %j', async (fileName, sandbox) => {
    activeWorkspace.markReady('ws-1');
    const editor = open([{ type: 'embed', attrs: { assetId: 'as-1', fileName } }]);
    await settle();
    expect(frame(editor)!.getAttribute('sandbox')).toBe(sandbox);
    expect(frame(editor)!.getAttribute('src')).toContain(encodeURIComponent('ws-1/as-1'));
  });

  it('a stored file that cannot be made available says so', async () => {
    activeWorkspace.markReady('ws-1');
    const editor = open([{ type: 'embed', attrs: { assetId: 'absent', fileName: 'x.pdf' } }]);
    await settle();
    expect(editor.view.dom.querySelector('.embed-panel')!.textContent).toBe('Fichier introuvable');
  });

  it("an empty block's flyout closes on Escape and on a press outside it", async () => {
    for (const close of [
      () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })),
      () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    ]) {
      open([{ type: 'embed' }]);
      await settle();
      expect(document.querySelector('.embed-flyout')).not.toBeNull();
      close();
      await settle();
      expect(document.querySelector('.embed-flyout')).toBeNull();
      for (const editor of editors.splice(0)) editor.destroy();
    }
  });

  it('an empty block opens its flyout; an invalid address says so, a single word is taken with https', async () => {
    const editor = open([{ type: 'embed' }]);
    await settle();
    const flyout = document.querySelector('.embed-flyout')!;
    expect([...flyout.querySelectorAll('[role=tab]')].map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['Link', 'true'],
      ['Upload', 'false']
    ]);
    const input = flyout.querySelector('input')!;
    const submit = [...flyout.querySelectorAll('button')].find((b) => b.textContent === 'Embed link')!;
    submit.click();
    flushSync();
    expect(flyout.querySelector('.embed-error')!.textContent).toBe('Entrez une URL valide (https://…)');
    input.value = 'exemple';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(flyout.querySelector('.embed-error')).toBeNull();
    submit.click();
    await settle();
    expect(editor.state.doc.firstChild!.attrs.src).toBe('https://exemple');
    expect(document.querySelector('.embed-flyout')).toBeNull();
  });
});
