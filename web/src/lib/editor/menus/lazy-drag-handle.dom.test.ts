import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { Document } from '@tiptap/extension-document';
import { Paragraph } from '@tiptap/extension-paragraph';
import { Text } from '@tiptap/extension-text';
import { dragHandlePart, LazyDragHandle, loadDragHandle } from './lazy-drag-handle';

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('the block handle before its part has arrived', () => {
  it('a pointer moved over the text then shows the handle beside the block under it, once the part is there', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const shown: (string | null)[] = [];
    const handle = document.createElement('div');
    handle.className = 'drag-handle-wrapper';
    handle.style.visibility = 'hidden';
    const editor = new Editor({
      element: host,
      extensions: [Document, Paragraph, Text, LazyDragHandle.configure({ render: () => handle, onNodeChange: ({ node }) => void shown.push(node?.textContent ?? null) })],
      content: '<p>un</p><p>deux</p>'
    });
    expect(dragHandlePart()).toBeNull();
    expect(handle.isConnected).toBe(false);

    // The page has no layout here: each block takes a row, and the point under the pointer is the second block.
    const [first, second] = [...editor.view.dom.children] as HTMLElement[];
    vi.spyOn(first, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 400, 50));
    vi.spyOn(second, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 50, 400, 50));
    Object.defineProperty(document, 'elementsFromPoint', { configurable: true, value: () => [second] });
    onTestFinished(() => void delete (document as { elementsFromPoint?: unknown }).elementsFromPoint);
    editor.view.dom.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 40, clientY: 60 }));
    await loadDragHandle();
    await new Promise((resolve) => requestAnimationFrame(resolve));

    expect(dragHandlePart()).not.toBeNull();
    expect(handle.parentElement?.parentElement).toBe(host);
    expect(shown).toEqual(['deux']);
    expect(handle.style.visibility).toBe('');
    editor.destroy();
    expect(handle.isConnected).toBe(false);
  });
});
