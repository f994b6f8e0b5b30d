// The stamp rows of an object as the panels show them: the authors are named
// from the open workspace's members and the local profile, read once for
// every panel.

import { untrack } from 'svelte';
import { getProfile } from '$lib/api/commands/workspaces';
import { memberDirectory, type LocalProfile } from '$lib/content/authors';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { systemClock } from '$lib/stores/clock';
import { memberStore } from '$lib/stores/members.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { createStampRows, type StampRows } from './property-state.svelte';

let profileRead: Promise<LocalProfile | null> | null = null;

/** The local profile, read once for every panel; a failed read is asked again next time. */
function readLocalProfile(): Promise<LocalProfile | null> {
  profileRead ??= getProfile().then(
    (profile) => (profile ? { id: profile.id, name: profile.name ?? '' } : null),
    (error) => {
      console.warn('[propriétés] profil local illisible :', error);
      profileRead = null;
      return null;
    }
  );
  return profileRead;
}

/** Called while a component is set up: the rows follow `objectId` and refresh while it is mounted. */
export function objectStampRows(objectId: () => string): StampRows {
  let localProfile = $state<LocalProfile | null>(null);
  $effect(() => {
    void readLocalProfile().then((profile) => (localProfile = profile));
  });
  const stamps = createStampRows({
    clock: systemClock,
    refreshStampOf: (id) => workspaceStore.refreshStampOf(id),
    objectOf: (id) => workspaceStore.byId(id),
    // The name the user gave themselves wins over the profile read once, maybe before they chose it.
    directory: () => {
      const members = memberStore.forWorkspace(activeWorkspace.id)?.members ?? [];
      const given = preferencesStore.profile.name?.trim() ?? '';
      const listed = !!localProfile && members.some((m) => m.profile_id === localProfile!.id && (m.display_name || m.username));
      return memberDirectory(localProfile && (given !== '' || !listed) ? { id: localProfile.id, name: given || localProfile.name } : null, members);
    }
  });
  $effect(() => {
    const id = objectId();
    untrack(() => stamps.follow(id));
  });
  $effect(() => stamps.start());
  return stamps;
}
