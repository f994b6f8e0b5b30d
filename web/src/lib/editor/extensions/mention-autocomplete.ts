// Offers to turn the last words typed into a reference chip when they name an
// object or a type of the workspace: no trigger character, a pause in typing
// opens a small menu at the caret with the best name's rest as ghost text,
// Tab or Enter accepts, one Backspace takes the chip back.
//
// The lookup, the ranking and the menu (mention-autocomplete-part.ts) arrive
// when an editor is first focused, or with the preload; the plugin is here
// from the editor's start and gives each of its views its part once it is
// there.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { pluginPart } from '../later-part';
import type { AutocompleteView } from './mention-autocomplete-part';
import type { MentionCandidate, RankedCandidate } from './mention-ranking';

const autocompletePart = pluginPart(() => import('./mention-autocomplete-part'));

/** Fetches the autocomplete's part once; resolves when it is there (or has failed, said on the console). */
export const loadMentionAutocomplete = autocompletePart.load;

export type MentionAutocompleteSettings = {
  enabled(): boolean;
  delayMs(): number;
  candidates(): readonly MentionCandidate[];
  /** Makes ahead, while the typing goes on, what ranking the candidates needs. */
  prepare?(): void;
  /** Whether what `prepare` makes is there; a pause's lookup waits for it. */
  ready?(): boolean;
  typeNameOf(typeId: string): string;
  typeIconOf(typeId: string): string | null;
};

export const storeMentionSettings: MentionAutocompleteSettings = {
  enabled: () => preferencesStore.mentionAutocompleteEnabled,
  delayMs: () => preferencesStore.mentionAutocompleteDelayMs,
  // Asked only by the part, once it is there.
  candidates: () =>
    autocompletePart.module?.mentionCandidates({
      objects: workspaceStore.mentionables(),
      types: objectTypeStore.userDefined,
      updatedAtOf: (id) => workspaceStore.byId(id)?.updatedAt
    }) ?? [],
  prepare: () => autocompletePart.module?.prepareMentionIndex(storeMentionSettings.candidates()),
  ready: () => autocompletePart.module?.mentionIndexReady(storeMentionSettings.candidates()) ?? true,
  typeNameOf: (typeId) => objectTypeStore.nameOf(typeId),
  typeIconOf: (typeId) => objectTypeStore.byId(typeId)?.icon ?? null
};

export type MentionLookup = { from: number; to: number; typed: string; wordStart: number; results: RankedCandidate[] };

type Accepted = { pos: number; typed: string };
export type AutocompleteState = { dismissed: number | null; accepted: Accepted | null };
export type Message = { dismiss: number } | { clearDismissed: true } | { accepted: Accepted } | { refresh: true };

export const mentionAutocompleteKey = new PluginKey<AutocompleteState>('mentionAutocomplete');

export type MentionAutocompleteOptions = { settings: MentionAutocompleteSettings };

export const MentionAutocomplete = Extension.create<MentionAutocompleteOptions>({
  name: 'mentionAutocomplete',
  // Its keys come before those of ordinary extensions (lists take Tab and Enter too).
  priority: 1100,
  addOptions: () => ({ settings: storeMentionSettings }),
  addProseMirrorPlugins() {
    const settings = () => this.options.settings;
    let controller: AutocompleteView | null = null;
    return [
      new Plugin<AutocompleteState>({
        key: mentionAutocompleteKey,
        state: {
          init: () => ({ dismissed: null, accepted: null }),
          apply: (tr, value) => {
            const message = tr.getMeta(mentionAutocompleteKey) as Message | undefined;
            let dismissed = value.dismissed === null || !tr.docChanged ? value.dismissed : tr.mapping.map(value.dismissed, -1);
            let accepted = tr.docChanged ? null : value.accepted;
            if (message && 'dismiss' in message) dismissed = message.dismiss;
            if (message && 'clearDismissed' in message) dismissed = null;
            if (message && 'accepted' in message) accepted = message.accepted;
            return dismissed === value.dismissed && accepted === value.accepted ? value : { dismissed, accepted };
          }
        },
        props: {
          decorations: (state) => controller?.ghost(state) ?? null,
          handleKeyDown: (_view, event) => controller?.handleKey(event) ?? false,
          handleDOMEvents: {
            beforeinput: (_view, event) => {
              const type = (event as InputEvent).inputType ?? '';
              if (type.startsWith('insertText') || type.startsWith('deleteContent')) controller?.noteTyping();
              return false;
            },
            compositionend: () => {
              controller?.noteTyping();
              return false;
            },
            blur: () => {
              controller?.blur();
              return false;
            },
            focus: () => {
              // The part arrives first, when this focus is the first; the index of names follows.
              if (autocompletePart.module) controller?.prepareSoon();
              else void loadMentionAutocomplete().then(() => controller?.prepareSoon());
              return false;
            }
          }
        },
        view: (view) => {
          let own: AutocompleteView | null = null;
          const arrive = () => {
            if (!autocompletePart.module) return;
            own = new autocompletePart.module.AutocompleteView(view, settings, mentionAutocompleteKey);
            controller = own;
          };
          if (autocompletePart.module) arrive();
          else autocompletePart.waiting.add(arrive);
          return {
            update: (_view, previous) => own?.update(previous),
            destroy: () => {
              autocompletePart.waiting.delete(arrive);
              own?.destroy();
              if (controller === own) controller = null;
            }
          };
        }
      })
    ];
  }
});
