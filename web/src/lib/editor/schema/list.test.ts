// @vitest-environment happy-dom
import { Editor } from '@tiptap/core';
import { describe, expect, it } from 'vitest';
import { richTextExtensions } from './rich-text';

describe('the schema list', () => {
  it('is built afresh at each call', () => {
    const [a, b] = [richTextExtensions(), richTextExtensions()];
    expect(a.map((e) => e.name)).toEqual(b.map((e) => e.name));
    expect(a.some((e, i) => e === b[i] && e.name === 'taskItem')).toBe(false);
  });

  it('keeps the kit without its link, lists, heading and undo, with links that do not open on click', () => {
    const editor = new Editor({ element: document.createElement('div'), extensions: richTextExtensions() });
    const names = editor.extensionManager.extensions.map((e) => e.name);
    for (const name of ['bold', 'blockquote', 'code', 'codeBlock', 'doc', 'dropCursor', 'gapCursor', 'hardBreak', 'horizontalRule', 'italic', 'listKeymap', 'paragraph', 'strike', 'text', 'underline', 'trailingNode']) {
      expect(names, name).toContain(name);
    }
    for (const name of ['bulletList', 'orderedList', 'listItem', 'undoRedo']) expect(names, name).not.toContain(name);
    expect(names.filter((name) => name === 'heading' || name === 'link').sort()).toEqual(['heading', 'link']);
    const option = (name: string) => editor.extensionManager.extensions.find((e) => e.name === name)!.options as Record<string, unknown>;
    expect(option('link')).toMatchObject({ openOnClick: false, autolink: true });
    expect(option('taskItem')).toMatchObject({ nested: true });
    expect(option('table')).toMatchObject({ resizable: true });
    expect(names.slice(names.indexOf('objectRef'), names.indexOf('objectRef') + 6)).toEqual(['objectRef', 'databaseView', 'objectInlineView', 'toc', 'workstreamRef', 'toggle']);
    editor.destroy();
  });
});
