// A page leaves the system as a markdown file (its properties as a table
// first) or through the browser's print dialog. The page writes no file
// itself: the native save dialog does, inside the pointer guard.

import { failureText } from '$lib/api/command';
import { getAssetDataUrl } from '$lib/api/commands/assets';
import { saveTextFile } from '$lib/api/commands/export';
import { asList, formatValue, isEmptyValue, valueFor, type PropertyDefinition, type PropertyValue } from '$lib/api/values';
import type { ResolvedRelation } from '$lib/api/records';
import { showToast } from '$lib/ui/toasts.svelte';
import { formatDateValue } from '$lib/ui/values/format';
import { relationBadge } from '$lib/views/values/relations';
import { withPointerRestore } from '$lib/views/values/pointer';
import { htmlToMarkdown } from './writer';

export type DocumentProperties = {
  definitions: readonly PropertyDefinition[];
  values: readonly PropertyValue[];
  relations: readonly ResolvedRelation[];
  /** A user name as the member's display name (the user name when unknown). */
  displayName: (username: string) => string;
};

/** One cell of the table, on one line, with "|" and "\" escaped so that no character of the text ends the cell. */
const cellText = (text: string) => text.replace(/[\\|]/g, '\\$&').replace(/\r?\n/g, ' ');
const present = (items: readonly unknown[]) => items.filter((item) => !isEmptyValue(item));

function propertyText(definition: PropertyDefinition, properties: DocumentProperties): string {
  if (definition.valueKind === 'relation') {
    return properties.relations
      .filter((relation) => relation.propertyDefinitionId === definition.id)
      .sort((a, b) => a.position - b.position)
      .map((relation) => relationBadge(relation, [], () => undefined).label)
      .join(', ');
  }
  if (definition.valueKind === 'image') return '';
  const value = valueFor(properties.values, definition.id);
  if (definition.valueKind === 'person') return present(asList(value)).map((name) => properties.displayName(String(name))).join(', ');
  if (definition.valueKind === 'date') return present(asList(value)).map(formatDateValue).join(', ');
  if (definition.containerKind === 'list') return present(asList(value)).map((item) => formatValue(item, definition.valueKind)).join(', ');
  return formatValue(value, definition.valueKind);
}

/** The object's properties as a two-column table followed by an empty line; nothing without definitions. */
export function propertiesMarkdownTable(properties: DocumentProperties): string {
  if (properties.definitions.length === 0) return '';
  const rows = properties.definitions.map((definition) => `| ${cellText(definition.name)} | ${cellText(propertyText(definition, properties))} |`);
  return `${['| Propriété | Valeur |', '| --- | --- |', ...rows].join('\n')}\n\n`;
}

/** The page as a ".md" file chosen in the save dialog; cancelled is silent, a failure says why. */
export async function exportDocumentMarkdown(html: string, name: string, properties: DocumentProperties | null, workspaceId: string | null): Promise<void> {
  try {
    const page = await htmlToMarkdown(html, { workspaceId, readDataUrl: getAssetDataUrl });
    const text = (properties ? propertiesMarkdownTable(properties) : '') + page;
    const base = name.trim() === '' ? 'document' : name.trim();
    const saved = await withPointerRestore(() => saveTextFile(`${base}.md`, 'md', text));
    if (saved === null || saved === undefined) return;
    showToast('Document exporté en Markdown.', 'success');
  } catch (error) {
    console.warn('[export markdown]', error);
    showToast(`Export Markdown impossible : ${failureText(error)}`, 'error');
  }
}

/** The browser's print dialog with `title` as the document's title, the old one put back after printing. */
export function printDocument(title: string, target: Pick<Window, 'print' | 'addEventListener' | 'removeEventListener'> & { document: { title: string } } = window): void {
  const previous = target.document.title;
  target.document.title = title;
  let restored = false;
  const restore = () => {
    if (restored) return;
    restored = true;
    target.document.title = previous;
    target.removeEventListener('afterprint', restore);
  };
  target.addEventListener('afterprint', restore);
  try {
    target.print();
  } finally {
    // Engines whose print() returns only once printing ended fire no event for a cancelled dialog.
    restore();
  }
}
