import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { PreviewDoc } from '$lib/content/preview';
import { createPreviewLoader } from './load';

function pageDoc(text: string): Y.Doc {
  const doc = new Y.Doc();
  const p = new Y.XmlElement('paragraph');
  doc.getXmlFragment('default').insert(0, [p]);
  const t = new Y.XmlText();
  p.insert(0, [t]);
  t.insert(0, text);
  return doc;
}

describe('loadObjectPreview', () => {
  const objects: Record<string, { objectTypeId: string; updatedAt: number }> = {
    page: { objectTypeId: 'note', updatedAt: 1 },
    empty: { objectTypeId: 'note', updatedAt: 1 },
    board: { objectTypeId: 'whiteboard', updatedAt: 1 },
    far: { objectTypeId: 'whiteboard', updatedAt: 1 },
    blank: { objectTypeId: 'whiteboard', updatedAt: 1 }
  };
  const stored: Record<string, 'content' | 'empty' | 'missing'> = { page: 'content', empty: 'empty', board: 'content', far: 'missing', blank: 'empty' };
  let reads = 0;
  const loader = createPreviewLoader({
    object: (id) => objects[id],
    workspaceId: () => 'w',
    read: async <T,>(id: string, map: (doc: Y.Doc) => T): Promise<PreviewDoc<T>> => {
      reads++;
      const status = stored[id];
      if (status !== 'content') return { status };
      return { status, value: map(id === 'board' ? new Y.Doc() : pageDoc(`texte ${reads}`)) };
    }
  });

  it('maps each kind of object and content', async () => {
    expect(await loader.loadObjectPreview('page')).toEqual({
      header: { objectId: 'page', objectTypeId: 'note' },
      body: { kind: 'document', blocks: [{ kind: 'paragraph', inlines: [{ kind: 'text', text: 'texte 1' }] }] }
    });
    expect((await loader.loadObjectPreview('empty')).body).toEqual({ kind: 'document', blocks: [] });
    expect((await loader.loadObjectPreview('board')).body).toEqual({ kind: 'whiteboard', scene: { bounds: null, items: [] } });
    expect((await loader.loadObjectPreview('blank')).body).toEqual({ kind: 'whiteboard', scene: { bounds: null, items: [] } });
    expect((await loader.loadObjectPreview('far')).body).toEqual({ kind: 'unavailable' });
    expect(await loader.loadObjectPreview('nobody')).toEqual({ header: { objectId: 'nobody', objectTypeId: '' }, body: { kind: 'missing' } });
  });

  it('reads again only when the object changed', async () => {
    const before = reads;
    await loader.loadObjectPreview('page');
    expect(reads).toBe(before);
    objects.page.updatedAt = 2;
    const again = await loader.loadObjectPreview('page');
    expect(reads).toBe(before + 1);
    expect(again.body.kind === 'document' && again.body.blocks[0]).toEqual({ kind: 'paragraph', inlines: [{ kind: 'text', text: `texte ${before + 1}` }] });
  });
});
