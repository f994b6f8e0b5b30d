// The banner's update button: check when nothing is known yet, install what
// was found, or say that nothing was found.

import type { UpdaterStore } from '$lib/stores/updater.svelte';

type Updater = Pick<UpdaterStore, 'status' | 'checkForUpdate' | 'installUpdate'>;

export function createBannerUpdate(updater: Updater) {
  let checking = $state(false);
  let notFound = $state(false);

  const self = {
    get checking(): boolean {
      return checking;
    },
    get notFound(): boolean {
      return notFound;
    },
    get busy(): boolean {
      return checking || updater.status === 'downloading' || updater.status === 'installing';
    },
    get buttonLabel(): string {
      if (checking) return 'Recherche…';
      if (updater.status === 'downloading') return 'Téléchargement…';
      if (updater.status === 'installing') return 'Installation…';
      return 'Mettre à jour';
    },
    async press(): Promise<void> {
      if (self.busy) return;
      notFound = false;
      if (updater.status !== 'available') {
        checking = true;
        try {
          await updater.checkForUpdate();
        } catch (error) {
          console.warn('[updates] recherche impossible', error);
        } finally {
          checking = false;
        }
      }
      if (updater.status === 'available') await updater.installUpdate();
      else notFound = true;
    }
  };
  return self;
}
