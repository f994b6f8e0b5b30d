// The editing part of links, fetched after the page's first load (see
// link.ts): the kit's link plugins (links made while typing, the paste of an
// address over a selection) and its paste rule, with the kit's address
// finder, read from the kit's own link through the page's link mark.

import { getExtensionField, pasteRulesPlugin, type PasteRule } from '@tiptap/core';
import { Link as KitLink } from '@tiptap/extension-link';
import type { Plugin } from '@tiptap/pm/state';
import { provideLinkEditing, type LinkContext, type LinkPlugins } from './link';

const named = (plugins: readonly Plugin[], name: string) => plugins.find((plugin) => (plugin as unknown as { key: string }).key.startsWith(`${name}$`));

function pasteRulesEnabled(context: LinkContext): boolean {
  const enabled = context.editor.options.enablePasteRules;
  return Array.isArray(enabled) ? enabled.some((item) => (typeof item === 'string' ? item : item.name) === context.name) : enabled !== false;
}

/**
 * Whether a pasted text block may hold an address the paste rule links: the
 * rule keeps only addresses with a scheme or a dotted host, so each has a
 * "." or ":" between two characters that are not spaces. The kit's address
 * finder reads every character it is given, and a long paste is mostly
 * prose: the blocks without such a pair are not handed to it.
 */
export const mayHoldPastedAddress = (text: string): boolean => /[^\s][.:][^\s]/.test(text);

/** The rule, looking for addresses only in the text blocks that may hold one. */
function withAddressGuard(rule: PasteRule): PasteRule {
  const find = rule.find;
  if (typeof find !== 'function') return rule;
  rule.find = (text, event) => (mayHoldPastedAddress(text) ? find(text, event) : null);
  return rule;
}

function plugins(context: LinkContext): LinkPlugins {
  const rules = pasteRulesEnabled(context)
    ? (getExtensionField<() => PasteRule[]>(KitLink, 'addPasteRules', context)?.() ?? []).map(withAddressGuard)
    : [];
  const own = getExtensionField<() => Plugin[]>(KitLink, 'addProseMirrorPlugins', context)?.() ?? [];
  return {
    pasteRule: rules.length > 0 ? pasteRulesPlugin({ editor: context.editor, rules })[0] : undefined,
    autolink: named(own, 'autolink'),
    click: named(own, 'handleClickLink'),
    pasteOverSelection: named(own, 'handlePasteLink')
  };
}

provideLinkEditing({ plugins });
