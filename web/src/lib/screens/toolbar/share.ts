// The share menu's two choices for the shown object: its page as a markdown
// file, or printed. A whiteboard exports from its own menu; without an open
// editor (the sheet not mounted yet) nothing happens.

import type { Editor } from '@tiptap/core';
import type { DocumentProperties } from '$lib/editor/markdown/export';
import { showToast } from '$lib/ui/toasts.svelte';

export type ShareChoice = 'md' | 'pdf';

export const shareMenuItems = [
  { id: 'md', label: 'Exporter en Markdown…', icon: '↓' },
  { id: 'pdf', label: 'Exporter en PDF…', icon: '⎙' }
] as const;

export type ShareContext = {
  objectId: string;
  typeId: string | null;
  editor: Editor | null;
  name: string;
  workspaceId: string | null;
  properties: () => DocumentProperties;
};

type ExportModule = typeof import('$lib/editor/markdown/export');
export type ShareActions = {
  exportMarkdown: ExportModule['exportDocumentMarkdown'];
  print: (...args: Parameters<ExportModule['printDocument']>) => void | Promise<void>;
};

// The markdown writer comes with the first export, not with the page.
export const loadExports = (): Promise<ExportModule> => import('$lib/editor/markdown/export');
const defaultActions: ShareActions = {
  exportMarkdown: async (...args) => (await loadExports()).exportDocumentMarkdown(...args),
  print: async (...args) => (await loadExports()).printDocument(...args)
};

export async function shareDocument(choice: ShareChoice, context: ShareContext, actions: ShareActions = defaultActions): Promise<void> {
  if (context.typeId === 'whiteboard') {
    showToast("Un whiteboard s'exporte en PNG depuis son propre menu.", 'error');
    return;
  }
  if (!context.editor || context.objectId === '') return;
  const name = context.name.trim() === '' ? 'document' : context.name;
  if (choice === 'pdf') return actions.print(name);
  await actions.exportMarkdown(context.editor.getHTML(), name, context.properties(), context.workspaceId);
}
