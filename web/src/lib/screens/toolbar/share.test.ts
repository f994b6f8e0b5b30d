import { afterEach, describe, expect, it, vi } from 'vitest';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { displayNameIn } from '$lib/api/username';
import { shareDocument, type ShareContext } from './share';

afterEach(() => {
  for (const toast of toastStore.toasts) dismissToast(toast.id);
});

const properties = { definitions: [], values: [], relations: [], displayName: (n: string) => n };
const editor = { getHTML: () => '<p>Texte</p>' } as unknown as ShareContext['editor'];
const context = (over: Partial<ShareContext> = {}): ShareContext => ({
  objectId: 'o1', typeId: 'page', editor, name: 'Plan', workspaceId: 'ws', properties: () => properties, ...over
});
const actions = () => ({ exportMarkdown: vi.fn(async () => {}), print: vi.fn() });

describe('shareDocument', () => {
  it('exports the editor HTML under the object name, or prints under it', async () => {
    const a = actions();
    await shareDocument('md', context(), a);
    expect(a.exportMarkdown).toHaveBeenCalledWith('<p>Texte</p>', 'Plan', properties, 'ws');
    await shareDocument('pdf', context({ name: '' }), a);
    expect(a.print).toHaveBeenCalledWith('document');
  });

  it.each(['md', 'pdf'] as const)('refuses a whiteboard (%s) with the toast and does nothing without an editor', async (choice) => {
    const a = actions();
    await shareDocument(choice, context({ typeId: 'whiteboard' }), a);
    expect(toastStore.toasts.map((t) => [t.message, t.type])).toEqual([["Un whiteboard s'exporte en PNG depuis son propre menu.", 'error']]);
    await shareDocument(choice, context({ editor: null }), a);
    expect(a.exportMarkdown).not.toHaveBeenCalled();
    expect(a.print).not.toHaveBeenCalled();
    expect(toastStore.toasts).toHaveLength(1);
  });
});

describe('displayNameIn', () => {
  it('gives the member display name, else the user name', () => {
    const name = displayNameIn([{ username: 'marie', display_name: 'Marie Curie' }, { username: 'paul', display_name: ' ' }]);
    expect(['marie', 'paul', 'zoe'].map(name)).toEqual(['Marie Curie', 'paul', 'zoe']);
  });
});
