// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '../../api/bridge';
import { versionsStore } from './versions';

function hostile(): number[] {
  const doc = new Y.Doc();
  const p = new Y.XmlElement('paragraph');
  doc.getXmlFragment('default').insert(0, [p]);
  const text = new Y.XmlText();
  p.insert(0, [text]);
  text.insert(0, 'piège', { link: { href: 'javascript:alert(document.cookie)' } });
  return [...Y.encodeStateAsUpdate(doc)];
}

afterEach(() => setTransport(null));

describe('the page versions store', () => {
  it('hands out a version text only after the allow-list', async () => {
    const meta = { id: 'v1', target_id: 'o', kind: 'auto', label: null, title: 'T', contributors: [], created_at: 10, created_by: null };
    setTransport(
      tableTransport({
        get_profile: () => null,
        list_versions: () => [meta],
        list_object_history_events: () => [],
        list_restorable_object_events: () => [],
        get_version: () => ({ ...meta, data: hostile(), properties_snapshot: null }),
        reconstruct_object_at: () => null
      })
    );
    await versionsStore.load('w', 'o');
    await versionsStore.openPoint('w', 'o', { atMs: 20_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    const text = versionsStore.preview?.text;
    expect(text?.kind).toBe('version');
    const html = text?.kind === 'version' ? text.rawHtml : '';
    expect(html).toContain('piège');
    expect(html).not.toMatch(/javascript/i);
  });
});
