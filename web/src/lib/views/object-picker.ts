// The page-wide object picker: every object that may be linked, opened at
// a rectangle (a caret, a node, a button), one at a time.
import { mountFloating, type Floating } from '$lib/ui/floating';
import { isNotTask, pickerItems, type PickerItem } from '$lib/ui/menu';
import ObjectPicker from '$lib/ui/ObjectPicker.svelte';
import type { Anchor } from '$lib/ui/placement';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

export type ObjectPickerOptions = {
  excludedIds?: readonly string[];
  onPick: (objectId: string) => void;
  /** Called when the user closed the picker while it held the focus, to give it back. */
  returnFocus?: () => void;
};

type PickerProps = {
  items: readonly PickerItem[];
  placeholder: string;
  onSelect: (item: PickerItem) => void;
  onCreate: (name: string) => void;
  onClose: () => void;
};

let open: Floating<PickerProps> | null = null;
let opening = 0;

export function closeObjectPicker(): void {
  opening++;
  open?.close();
  open = null;
}

export async function openObjectPicker(rect: Anchor, options: ObjectPickerOptions): Promise<void> {
  closeObjectPicker();
  const ticket = opening;
  await workspaceStore.ensureAllLoaded();
  // A picker opened (or closed) meanwhile wins over this one.
  if (ticket !== opening) return;
  const excluded = new Set(options.excludedIds ?? []);
  const withTasks = pmState.enabled;
  const items = pickerItems(workspaceStore.mentionables(), (typeId) => objectTypeStore.nameOf(typeId), (o) => (withTasks || isNotTask(o)) && !excluded.has(o.id));
  open = mountFloating(
    ObjectPicker,
    {
      items,
      placeholder: 'Ajouter un objet…',
      onSelect: (item) => {
        closeObjectPicker();
        options.onPick(item.id);
      },
      onCreate: (name) => {
        closeObjectPicker();
        void workspaceStore.create('page', name).then((created) => {
          if (created) options.onPick(created.id);
        });
      },
      onClose: () => {
        const focused = open !== null && open.el.contains(document.activeElement);
        closeObjectPicker();
        if (focused) options.returnFocus?.();
      }
    },
    { getRect: () => rect },
    { placement: 'below' }
  );
}
