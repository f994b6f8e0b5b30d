// @vitest-environment happy-dom
import { Editor } from '@tiptap/core';
import { StarterKit } from '@tiptap/starter-kit';
import { describe, expect, it } from 'vitest';
import { textKit } from './kit';

describe('the text kit', () => {
  it('is the starter kit as the page configures it, in its order, without the kit itself', () => {
    const names = (editor: Editor) => editor.extensionManager.extensions.map((extension) => `${extension.name}:${JSON.stringify(extension.options)}`);
    const kit = new Editor({ extensions: [StarterKit.configure({ heading: false, link: false, bulletList: false, orderedList: false, listItem: false, undoRedo: false })] });
    const ours = new Editor({ extensions: textKit() });
    expect(names(ours)).toEqual(names(kit).filter((name) => !name.startsWith('starterKit:')));
    expect(Object.keys(ours.schema.nodes)).toEqual(Object.keys(kit.schema.nodes));
    expect(Object.keys(ours.schema.marks)).toEqual(Object.keys(kit.schema.marks));
    kit.destroy();
    ours.destroy();
  });
});
