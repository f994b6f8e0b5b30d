// The editor extensions of the board's overlays: the small text and table
// schemas, with the link mark's own automatic linking off so that board text
// is linked by one rule only (the board's, which leaves peers' text alone).

import type { AnyExtension } from '@tiptap/core';
import { basicRichTextExtensions, tableRichTextExtensions } from '$lib/editor/schema/small';
import { SafeLink } from '$lib/editor/marks/link';
import { TableCellClickSelection } from '$lib/editor/extensions/table-cell-selection';
import { WhiteboardSyncedChangesWithoutAutolink, WhiteboardUrlWordsLinked } from './auto-links';

const withoutOwnAutolink = (extensions: AnyExtension[]): AnyExtension[] =>
  extensions.map((extension) => (extension === SafeLink ? SafeLink.configure({ autolink: false }) : extension));

const boardLinking = (): AnyExtension[] => [WhiteboardSyncedChangesWithoutAutolink, WhiteboardUrlWordsLinked];

export function overlayTextExtensions(): AnyExtension[] {
  return [...withoutOwnAutolink(basicRichTextExtensions()), ...boardLinking()];
}

export function overlayTableExtensions(): AnyExtension[] {
  return [...withoutOwnAutolink(tableRichTextExtensions()), TableCellClickSelection, ...boardLinking()];
}
