// The plain nodes and marks of the page's rich text, as the starter kit
// configures them for it (less the heading, lists, link and undo that the
// schema brings itself), named one by one and each from its own module: the
// starter kit's module brings the kit's link, and with it its address
// finder, and the lists' and the extensions' modules all their lists and
// extensions, into the page's first load.

import type { AnyExtension } from '@tiptap/core';
import { Blockquote } from '@tiptap/extension-blockquote';
import { Bold } from '@tiptap/extension-bold';
import { Code } from '@tiptap/extension-code';
import { CodeBlock } from '@tiptap/extension-code-block';
import { Document } from '@tiptap/extension-document';
import { HardBreak } from '@tiptap/extension-hard-break';
import { HorizontalRule } from '@tiptap/extension-horizontal-rule';
import { Italic } from '@tiptap/extension-italic';
import { ListKeymap } from '@tiptap/extension-list/keymap';
import { Paragraph } from '@tiptap/extension-paragraph';
import { Strike } from '@tiptap/extension-strike';
import { Text } from '@tiptap/extension-text';
import { Underline } from '@tiptap/extension-underline';
import { Dropcursor } from '@tiptap/extensions/drop-cursor';
import { Gapcursor } from '@tiptap/extensions/gap-cursor';
import { TrailingNode } from '@tiptap/extensions/trailing-node';

/** In the starter kit's order, which decides the order of their plugins. */
export function textKit(): AnyExtension[] {
  return [Bold, Blockquote, Code, CodeBlock, Document, Dropcursor, Gapcursor, HardBreak, HorizontalRule, Italic, ListKeymap, Paragraph, Strike, Text, Underline, TrailingNode];
}
