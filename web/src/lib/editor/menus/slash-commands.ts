// The slash commands as one table: the built-in list, which every editor of
// the page may offer, then the page host's own, which open pickers or insert
// media. A command's title is what the user filters on.

import type { Editor } from '@tiptap/core';
import { defaultCalloutColor } from '../nodes/callout';
import { columnCountChoices, insertColumns } from '../nodes/columns';
import { withTableEditing } from '../nodes/table';

export type SlashGroup = 'Texte' | 'Avancé' | 'Média';
export type SlashCommand = { title: string; group: SlashGroup; command: (editor: Editor) => void };

/** What the page host offers to its own commands. */
export type SlashHost = {
  insertImageFromFile(): void;
  insertVideoFromFile(): void;
  openFramePicker(): void;
  openObjectPicker(): void;
  openTypePicker(): void;
  openWorkstreamPicker(): void;
  openObjectViewPicker(): void;
};
export type HostSlashCommand = { title: string; group: SlashGroup; command: (editor: Editor, host: SlashHost) => void };

const headingLevels = [1, 2, 3, 4, 5, 6] as const;

export const slashCommandItems: readonly SlashCommand[] = [
  ...headingLevels.map(
    (level): SlashCommand => ({ title: `Titre H${level}`, group: 'Texte', command: (e) => void e.chain().focus().toggleHeading({ level }).run() })
  ),
  { title: 'Liste à puces', group: 'Texte', command: (e) => void e.chain().focus().setNode('bulletItem', { level: 0 }).run() },
  { title: 'Liste numérotée', group: 'Texte', command: (e) => void e.chain().focus().setNode('numberedItem', { level: 0 }).run() },
  { title: 'Case à cocher', group: 'Texte', command: (e) => void e.chain().focus().toggleTaskList().run() },
  { title: 'Citation', group: 'Texte', command: (e) => void e.chain().focus().toggleBlockquote().run() },
  { title: 'Séparateur', group: 'Texte', command: (e) => void e.chain().focus().setHorizontalRule().run() },
  // A table's commands and keys come with the tables' editing part: the table goes in once it is there.
  {
    title: 'Tableau',
    group: 'Texte',
    command: (e) => withTableEditing(() => void (e.isDestroyed || e.chain().focus().insertTable({ rows: 2, cols: 2, withHeaderRow: true }).run()))
  },
  { title: 'Bloc de code', group: 'Avancé', command: (e) => void e.chain().focus().toggleCodeBlock().run() },
  {
    title: 'Callout',
    group: 'Avancé',
    command: (e) => void e.chain().focus().insertContent({ type: 'callout', attrs: { color: defaultCalloutColor }, content: [{ type: 'paragraph' }] }).run()
  },
  ...columnCountChoices.map(
    (count): SlashCommand => ({
      title: `${count} Colonnes`,
      group: 'Avancé',
      command: (e) => {
        e.view.dispatch(insertColumns(e.state, count));
        e.commands.focus();
      }
    })
  ),
  { title: 'Sommaire', group: 'Avancé', command: (e) => void e.chain().focus().insertContent({ type: 'tableOfContents' }).run() }
];

const collectionView = (title: string, viewType: string): HostSlashCommand => ({
  title,
  group: 'Avancé',
  command: (e) =>
    void e
      .chain()
      .focus()
      .insertContent({ type: 'collectionView', attrs: { viewType, source: viewType === 'kanban' ? 'type' : 'manual' } })
      .run()
});

export const hostSlashCommandItems: readonly HostSlashCommand[] = [
  { title: 'Image', group: 'Média', command: (_e, host) => host.insertImageFromFile() },
  { title: 'Vidéo', group: 'Média', command: (_e, host) => host.insertVideoFromFile() },
  { title: 'Contenu intégré', group: 'Média', command: (e) => void e.chain().focus().insertContent({ type: 'embed' }).run() },
  { title: 'Frame', group: 'Média', command: (_e, host) => host.openFramePicker() },
  { title: 'Mentionner un objet', group: 'Avancé', command: (_e, host) => host.openObjectPicker() },
  { title: 'Mentionner un type', group: 'Avancé', command: (_e, host) => host.openTypePicker() },
  { title: 'Référence chantier', group: 'Avancé', command: (_e, host) => host.openWorkstreamPicker() },
  { title: 'Vue Objet', group: 'Avancé', command: (_e, host) => host.openObjectViewPicker() },
  collectionView('Vue Table', 'table'),
  collectionView('Vue Kanban', 'kanban'),
  collectionView('Vue Galerie', 'gallery'),
  collectionView('Vue Carrousel', 'carousel'),
  collectionView('Vue Liste', 'list')
];

/** The host's full list: the built-in commands first, then its own. */
export function pageSlashCommands(host: SlashHost): SlashCommand[] {
  return [...slashCommandItems, ...hostSlashCommandItems.map((item) => ({ ...item, command: (e: Editor) => item.command(e, host) }))];
}

/** The commands whose title holds the query, case ignored, in list order. */
export function filterSlashCommands<C extends { title: string }>(commands: readonly C[], query: string): C[] {
  const needle = query.toLowerCase();
  return commands.filter((command) => command.title.toLowerCase().includes(needle));
}
