import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { ASSET_UPLOAD_REFUSED_EVENT, refusalMessage, watchAssetRefusals } from './asset-refusals';

afterEach(() => {
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  setTransport(null);
});

const said = "Le fichier « plage.png » (2,4 Mo) n'a pas pu être envoyé au serveur du workspace « Atelier » : l'espace de fichiers de ce workspace est plein sur le serveur.";

describe('files the server refused', () => {
  it.each([
    [{ workspaceId: 'w', assetId: 'a', fileName: 'plage.png', message: said }, said],
    [{ workspaceId: 'w', assetId: 'a', fileName: null, message: 'Un fichier …' }, 'Un fichier …'],
    [{ message: '  ' }, null],
    [{ message: 3 }, null],
    ['texte', null],
    [null, null]
  ])('the message of %j', (payload, message) => {
    expect(refusalMessage(payload)).toBe(message);
  });

  it('shows each one as an error that stays until closed, and stops when asked', async () => {
    const fake = tableTransport({});
    setTransport(fake);
    const stop = await watchAssetRefusals();
    // The name the native upload sends.
    fake.emit('asset-upload-refused', { workspaceId: 'w', assetId: 'a', fileName: 'plage.png', message: said });
    fake.emit(ASSET_UPLOAD_REFUSED_EVENT, { workspaceId: 'w' });
    expect(toastStore.toasts.map(({ message, type, persistent }) => ({ message, type, persistent }))).toEqual([
      { message: said, type: 'error', persistent: true }
    ]);
    stop();
    fake.emit(ASSET_UPLOAD_REFUSED_EVENT, { message: 'encore' });
    expect(toastStore.toasts).toHaveLength(1);
  });
});
