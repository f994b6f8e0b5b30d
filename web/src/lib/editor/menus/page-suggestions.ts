// The three suggestions of a page's editor: "/" commands, "@" members and
// "[[" objects, with what each choice inserts.

import type { Editor } from '@tiptap/core';
import type { MemberRecord } from '$lib/api/username';
import type { NotificationInput } from '$lib/api/commands/pm';
import { memberStore } from '$lib/stores/members.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { insertReference } from './insertions';
import { filterSlashCommands, pageSlashCommands, type SlashCommand, type SlashHost } from './slash-commands';
import { createSuggestionExtension } from './suggestion';
import {
  memberMentionItems,
  memberMenuItems,
  objectSuggestionItems,
  objectSuggestionMenuItems,
  type ObjectCandidate,
  type ObjectSuggestionRow
} from './suggestion-items';

/** Where the editor stands, read at each choice (the host's properties change). */
export type PageContext = { nodeId(): string; workspaceId(): string; mentionContext(): string | undefined };

export type PageMenuDeps = {
  members(workspaceId: string): readonly MemberRecord[];
  localUsername(workspaceId: string): string;
  pmEnabled(): boolean;
  createNotification(input: NotificationInput): Promise<unknown>;
  schedulePush(workspaceId: string): void;
  nameOfAny(id: string): string;
  typeNameOf(typeId: string): string;
  candidates(): Promise<readonly ObjectCandidate[]>;
  createPage(name: string): Promise<{ id: string } | null>;
};

export const pageMenuDeps: PageMenuDeps = {
  members: (workspaceId) => memberStore.forWorkspace(workspaceId)?.members ?? [],
  localUsername: (workspaceId) => memberStore.usernameIn(workspaceId),
  pmEnabled: () => pmState.enabled,
  createNotification: (input) => pmState.createNotification(input),
  schedulePush: (workspaceId) => remoteWorkspaceSync.schedulePush(workspaceId),
  nameOfAny: (id) => objectTypeStore.nameOfAny(id),
  typeNameOf: (typeId) => objectTypeStore.nameOf(typeId),
  candidates: async () => {
    await workspaceStore.ensureAllLoaded();
    return workspaceStore.mentionables();
  },
  createPage: (name) => workspaceStore.create('page', name)
};

export function slashCommands(host: SlashHost) {
  const commands = pageSlashCommands(host);
  return createSuggestionExtension<SlashCommand>({
    name: 'slashCommands',
    char: '/',
    // Titles hold spaces ("Vue Table", "Titre H2"): the menu stays while some title still holds the query.
    allowSpaces: (query) => filterSlashCommands(commands, query).length > 0,
    items: (query) => filterSlashCommands(commands, query),
    menu: (items) => ({ items: items.map((c) => ({ id: c.title, label: c.title, group: c.group })), minWidth: '180px', maxHeight: '300px' }),
    select: (editor, range, item) => {
      editor.chain().focus().deleteRange(range).run();
      item.command(editor);
    },
    clearOnOutsidePress: true
  });
}

/** Tells a mentioned member, when project management is on and it is not oneself; failures only reach the log. */
export async function notifyMention(member: MemberRecord, context: PageContext, deps: PageMenuDeps = pageMenuDeps): Promise<void> {
  const workspaceId = context.workspaceId();
  if (!deps.pmEnabled()) return;
  const self = deps.localUsername(workspaceId);
  if (member.username === self) return;
  const nodeId = context.nodeId();
  try {
    await deps.createNotification({
      kind: 'mention',
      target: member.username,
      actor: self,
      taskId: null,
      nodeId,
      context: context.mentionContext() ?? deps.nameOfAny(nodeId)
    });
    deps.schedulePush(workspaceId);
  } catch (error) {
    console.warn('[mention] notification impossible :', error);
  }
}

export function mentionCommands(context: PageContext, deps: PageMenuDeps = pageMenuDeps) {
  return createSuggestionExtension<MemberRecord>({
    name: 'mentionCommands',
    char: '@',
    items: (query) => memberMentionItems(deps.members(context.workspaceId()), query),
    menu: (items) => ({ items: memberMenuItems(items), emptyMessage: 'Aucun membre trouvé', minWidth: '180px' }),
    select: (editor, range, member) => {
      editor
        .chain()
        .focus()
        .deleteRange(range)
        .insertContent({ type: 'mention', attrs: { username: member.username, displayName: member.display_name } })
        .run();
      void notifyMention(member, context, deps);
    }
  });
}

export async function chooseObjectRow(editor: Editor, row: ObjectSuggestionRow, deps: Pick<PageMenuDeps, 'createPage'> = pageMenuDeps): Promise<void> {
  if (row.kind === 'object') {
    insertReference(editor, row.object.id);
    return;
  }
  const created = await deps.createPage(row.name);
  if (created) insertReference(editor, created.id);
}

export function objectSuggestion(deps: PageMenuDeps = pageMenuDeps) {
  return createSuggestionExtension<ObjectSuggestionRow>({
    name: 'objectSuggestion',
    char: '[[',
    allowSpaces: true,
    items: async (query) => objectSuggestionItems(await deps.candidates(), query),
    menu: (items) => ({
      items: objectSuggestionMenuItems(items, deps.typeNameOf),
      emptyMessage: 'Aucun objet trouvé',
      minWidth: '220px',
      maxHeight: '240px'
    }),
    select: (editor, range, row) => {
      editor.chain().focus().deleteRange(range).run();
      void chooseObjectRow(editor, row, deps);
    }
  });
}
