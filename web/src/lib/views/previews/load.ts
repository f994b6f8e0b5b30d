// Loaded previews of objects: the header the card shows and the reduced
// content, read once per modification of the object.

import { createPreviewCache, documentPreviewBlocks, readPreviewDoc, type PreviewBlock, type PreviewCache } from '$lib/content/preview';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buildPreviewScene, type PreviewScene } from '$lib/whiteboard/render/preview';

export type PreviewBody =
  | { kind: 'document'; blocks: PreviewBlock[] }
  | { kind: 'whiteboard'; scene: PreviewScene }
  | { kind: 'unavailable' }
  | { kind: 'missing' };
export type LoadedPreview = { header: { objectId: string; objectTypeId: string }; body: PreviewBody };

export const emptyScene = (): PreviewScene => ({ bounds: null, items: [] });
export const missingPreview = (objectId: string): LoadedPreview => ({ header: { objectId, objectTypeId: '' }, body: { kind: 'missing' } });

export type PreviewLoaderDeps = {
  object(objectId: string): { objectTypeId: string; updatedAt: number } | undefined;
  workspaceId(): string;
  read: typeof readPreviewDoc;
};

export function createPreviewLoader(deps: PreviewLoaderDeps, cache: PreviewCache<LoadedPreview> = createPreviewCache()) {
  async function read(objectId: string, objectTypeId: string): Promise<LoadedPreview> {
    const header = { objectId, objectTypeId };
    if (objectTypeId === 'whiteboard') {
      const stored = await deps.read(objectId, (doc) => buildPreviewScene(doc));
      if (stored.status === 'missing') return { header, body: { kind: 'unavailable' } };
      return { header, body: { kind: 'whiteboard', scene: stored.status === 'empty' ? emptyScene() : stored.value } };
    }
    const stored = await deps.read(objectId, (doc) => documentPreviewBlocks(doc));
    if (stored.status === 'missing') return { header, body: { kind: 'unavailable' } };
    return { header, body: { kind: 'document', blocks: stored.status === 'empty' ? [] : stored.value } };
  }
  return {
    cache,
    loadObjectPreview(objectId: string): Promise<LoadedPreview> {
      const object = deps.object(objectId);
      if (!object) return Promise.resolve(missingPreview(objectId));
      return cache.get(`${deps.workspaceId()}:${objectId}`, object.updatedAt, () => read(objectId, object.objectTypeId));
    }
  };
}

const pageLoader = createPreviewLoader({
  object: (objectId) => workspaceStore.byId(objectId),
  workspaceId: () => workspaceRegistry.repoPath,
  read: readPreviewDoc
});
export const previewCache = pageLoader.cache;
export const loadObjectPreview = pageLoader.loadObjectPreview;
