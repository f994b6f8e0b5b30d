// The template editor's schema: the basic kit without its own link, callouts,
// links, nested task lists, property fields and the small typing aids. The
// slash menu that the editor adds in front depends on its screen.

import type { AnyExtension } from '@tiptap/core';
import { TaskItem } from '@tiptap/extension-list/task-item';
import { TaskList } from '@tiptap/extension-list/task-list';
import { StarterKit } from '@tiptap/starter-kit';
import { CustomDictionary } from '$lib/editor/extensions/custom-dictionary';
import { TextShortcuts } from '$lib/editor/extensions/text-shortcuts';
import { SafeLink } from '$lib/editor/marks/link';
// A template is typed into from its first drawing: the links' editing part comes with the panel.
import '$lib/editor/marks/link-editing';
import { Callout } from '$lib/editor/nodes/callout';
import { PropertyField } from '$lib/editor/nodes/property-field';
import { taskCheckboxLabel } from '$lib/editor/schema/rich-text';

export function templateEditorExtensions(menus: AnyExtension[] = []): AnyExtension[] {
  return [
    StarterKit.configure({ link: false }),
    ...menus,
    Callout,
    SafeLink,
    TaskList,
    TaskItem.configure({ nested: true, a11y: { checkboxLabel: taskCheckboxLabel } }),
    PropertyField,
    TextShortcuts,
    CustomDictionary
  ];
}
