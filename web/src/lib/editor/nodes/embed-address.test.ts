import { describe, expect, it, vi } from 'vitest';
import { embedSandbox, isEmbedAllowed, isTrustedEmbedUrl, isValidEmbedUrl, normalizeEmbedUrl, toEmbeddableUrl } from './embed-address';
import { embedFlyoutPosition, uploadedBlockKind } from './embed-flyout';
import { createEmbedApprovals, EmbedResolver, type EmbedOutcome, type EmbedState } from './embed-resolution.svelte';

describe('embeddable addresses', () => {
  it.each([
    ['a watch address with t=1m30s', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s', 'https://www.youtube.com/embed/dQw4w9WgXcQ?start=90'],
    ['a start of digits', 'youtube.com/watch?v=dQw4w9WgXcQ&start=42', 'https://www.youtube.com/embed/dQw4w9WgXcQ?start=42'],
    ['hours, minutes and seconds', 'https://youtu.be/dQw4w9WgXcQ?t=1h2m3s', 'https://www.youtube.com/embed/dQw4w9WgXcQ?start=3723'],
    ['a short link', 'https://youtu.be/abc_DEF-123', 'https://www.youtube.com/embed/abc_DEF-123'],
    ['shorts', 'https://www.youtube.com/shorts/abcDEF12345', 'https://www.youtube.com/embed/abcDEF12345'],
    ['live on the mobile host', 'https://m.youtube.com/live/abcDEF12345', 'https://www.youtube.com/embed/abcDEF12345'],
    ['an old /v/ address', 'https://www.youtube.com/v/abcDEF12345', 'https://www.youtube.com/embed/abcDEF12345'],
    ['music', 'https://music.youtube.com/watch?v=abcDEF12345', 'https://www.youtube.com/embed/abcDEF12345'],
    ['an id outside its character set is no video', 'https://youtu.be/abc"onload', 'https://youtu.be/abc"onload'],
    ['a Vimeo id', 'https://vimeo.com/76979871', 'https://player.vimeo.com/video/76979871'],
    ['Vimeo without an id', 'https://vimeo.com/channels/staff', 'https://vimeo.com/channels/staff'],
    [
      'a map place with its coordinates and zoom',
      'https://www.google.com/maps/place/Tour+Eiffel/@48.8583701,2.2944813,17.4z',
      'https://www.google.com/maps?q=Tour+Eiffel&ll=48.8583701%2C2.2944813&z=17&output=embed'
    ],
    [
      'a place whose pin wins over the view',
      'https://www.google.fr/maps/place/Caf%C3%A9+de+Flore/@48.85,2.33,15z/data=!3d48.8541!4d2.3325',
      'https://www.google.com/maps?q=Caf%C3%A9+de+Flore&ll=48.8541%2C2.3325&z=15&output=embed'
    ],
    ['a search', 'https://www.google.com/maps/search/boulangerie', 'https://www.google.com/maps?q=boulangerie&output=embed'],
    ['coordinates alone', 'https://www.google.com/maps/@-33.86,151.2,12z', 'https://www.google.com/maps?q=-33.86%2C151.2&z=12&output=embed'],
    ['"/maps/embed" kept', 'https://www.google.com/maps/embed?pb=!1m18', 'https://www.google.com/maps/embed?pb=!1m18'],
    ['a map page without place or view', 'https://maps.google.co.uk/maps?ll=1,2', 'https://maps.google.co.uk/maps?ll=1%2C2&output=embed'],
    ['a single word', 'exemple', 'https://exemple'],
    ['anything else, normalised', '  http://site.fr/page  ', 'http://site.fr/page']
  ])('%s', (_label, input, expected) => {
    expect(toEmbeddableUrl(input)).toBe(expected);
  });

  it.each([
    ['https://www.youtube.com/embed/x', true],
    ['https://youtube.com/embed/x', true],
    ['https://www.youtube-nocookie.com/embed/x', true],
    ['https://player.vimeo.com/video/1', true],
    ['https://www.google.com/maps?q=a', true],
    ['https://www.google.co.uk/maps/place/x', true],
    ['https://maps.google.com.au/maps/x', true],
    ['http://www.youtube.com/embed/x', false],
    ['https://google.example.net/maps/x', false],
    ['https://www.google.evil.com/maps', false],
    ['https://google.co.evil.net/maps', false],
    ['https://notgoogle.com/maps', false],
    ['https://www.google.com/search?q=maps', false],
    ['https://youtube.com.evil.net/embed/x', false],
    ['https://evil.net/maps?youtube.com', false]
  ])('trusted %s: %s', (address, trusted) => {
    expect(isTrustedEmbedUrl(address)).toBe(trusted);
  });

  it('loads without asking an approved host, a trusted page or a map short link; nothing that is not http(s)', () => {
    const approved = new Set(['docs.exemple.fr']);
    expect(isEmbedAllowed('http://docs.exemple.fr/a', approved)).toBe(true);
    expect(isEmbedAllowed('https://autre.fr/a', approved)).toBe(false);
    expect(isEmbedAllowed('https://maps.app.goo.gl/abc', approved)).toBe(true);
    expect(isEmbedAllowed('https://goo.gl/maps/abc', approved)).toBe(true);
    expect(isEmbedAllowed('https://goo.gl/other', approved)).toBe(false);
    expect(isEmbedAllowed('javascript:alert(1)', new Set(['alert(1)']))).toBe(false);
    expect(isEmbedAllowed('file:///etc/passwd', approved)).toBe(false);
  });

  it('normalises and validates what the user typed', () => {
    expect(normalizeEmbedUrl('   ')).toBe('');
    expect(normalizeEmbedUrl('HTTPS://A.fr')).toBe('HTTPS://A.fr');
    expect(isValidEmbedUrl('')).toBe(false);
    expect(isValidEmbedUrl('exemple')).toBe(true);
    expect(isValidEmbedUrl('https://')).toBe(false);
  });

  it.each([
    [{ kind: 'address' } as const, 'allow-scripts allow-same-origin allow-popups allow-forms allow-presentation'],
    [{ kind: 'file', fileName: 'rapport.PDF' } as const, null],
    [{ kind: 'file', fileName: 'page.html' } as const, ''],
    [{ kind: 'file', fileName: 'notes.md' } as const, ''],
    [{ kind: 'file', fileName: null } as const, '']
  ])('sandbox of %j', (source, sandbox) => {
    expect(embedSandbox(source)).toBe(sandbox);
  });
});

describe('the flyout', () => {
  const view = { width: 1000, height: 800 };
  it.each([
    ['under a narrow anchor, at least 320 wide', { left: 100, top: 100, bottom: 140, width: 200 }, null, { left: 100, top: 146, width: 320 }],
    ['kept 8 px inside the right edge, at most 460 wide', { left: 800, top: 100, bottom: 140, width: 700 }, 120, { left: 532, top: 146, width: 460 }],
    ['above when the room below is short', { left: 10, top: 700, bottom: 740, width: 400 }, 120, { left: 10, top: 574, width: 400 }],
    ['never above the window', { left: 10, top: 50, bottom: 780, width: 400 }, 200, { left: 10, top: 8, width: 400 }]
  ])('%s', (_label, anchor, height, position) => {
    expect(embedFlyoutPosition(anchor, height, view)).toEqual(position);
  });

  it.each([
    ['photo.JPG', 'image'],
    ['clip.webm', 'video'],
    ['doc.pdf', 'embed'],
    ['page.html', 'embed'],
    ['sans-extension', 'embed']
  ])('%s becomes %s', (name, kind) => {
    expect(uploadedBlockKind(name)).toBe(kind);
  });
});

describe('resolution', () => {
  const deferred = <T>() => {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
    return { promise, resolve, reject };
  };
  const setup = () => {
    const calls: { url: string; answer: ReturnType<typeof deferred<{ final_url: string; frameable: boolean }>> }[] = [];
    const states: EmbedState[] = [];
    const cache = new Map<string, EmbedOutcome>();
    const resolver = new EmbedResolver(
      (url) => {
        const answer = deferred<{ final_url: string; frameable: boolean }>();
        calls.push({ url, answer });
        return answer.promise;
      },
      (state) => states.push(state),
      cache
    );
    return { calls, states, cache, resolver };
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it('asks nothing for a trusted address or one not allowed', () => {
    const { calls, resolver } = setup();
    expect(resolver.update('https://www.youtube.com/embed/x?start=90', true)).toEqual({ kind: 'ready', url: 'https://www.youtube.com/embed/x?start=90' });
    expect(resolver.update('https://autre.fr', false)).toEqual({ kind: 'none' });
    expect(calls).toEqual([]);
  });

  it('asks once, then answers from the cache: frameable is ready, the rest refused', async () => {
    const { calls, states, cache, resolver } = setup();
    expect(resolver.update('https://a.fr/', true)).toEqual({ kind: 'pending' });
    calls[0].answer.resolve({ final_url: 'https://a.fr/', frameable: true });
    await tick();
    expect(states).toEqual([{ kind: 'ready', url: 'https://a.fr/' }]);
    expect(resolver.update('https://a.fr/', true)).toEqual({ kind: 'ready', url: 'https://a.fr/' });
    resolver.update('https://b.fr/', true);
    calls[1].answer.resolve({ final_url: 'https://b.fr/', frameable: false });
    await tick();
    expect(cache.get('https://b.fr/')).toEqual({ kind: 'refused' });
    expect(calls).toHaveLength(2);
  });

  it('a local or private address, which the native side refuses, is refused', async () => {
    const { calls, states, resolver } = setup();
    resolver.update('http://192.168.1.1/', true);
    calls[0].answer.resolve({ final_url: 'http://192.168.1.1/', frameable: false });
    await tick();
    expect(states).toEqual([{ kind: 'refused' }]);
  });

  it('a late answer fills the cache but leaves a block that moved on alone', async () => {
    const { calls, states, cache, resolver } = setup();
    resolver.update('https://lent.fr/', true);
    resolver.update('https://www.youtube.com/embed/x', true);
    calls[0].answer.resolve({ final_url: 'https://lent.fr/', frameable: true });
    await tick();
    expect(states).toEqual([]);
    expect(cache.get('https://lent.fr/')).toEqual({ kind: 'ready', url: 'https://lent.fr/' });
    resolver.update('https://encore.fr/', true);
    resolver.destroy();
    calls[1].answer.resolve({ final_url: 'https://encore.fr/', frameable: true });
    await tick();
    expect(states).toEqual([]);
  });

  it('when the command fails an ordinary address is shown anyway, uncached; a map short link is refused', async () => {
    const { calls, states, cache, resolver } = setup();
    resolver.update('https://a.fr/', true);
    calls[0].answer.reject(new Error('réseau'));
    await tick();
    expect(states).toEqual([{ kind: 'ready', url: 'https://a.fr/' }]);
    expect(cache.size).toBe(0);
    resolver.update('https://maps.app.goo.gl/x', true);
    calls[1].answer.reject(new Error('réseau'));
    await tick();
    expect(states.at(-1)).toEqual({ kind: 'refused' });
  });

  it('a map short link shows the map page it leads to, or is refused', async () => {
    const { calls, states, resolver } = setup();
    resolver.update('https://maps.app.goo.gl/x', true);
    calls[0].answer.resolve({ final_url: 'https://www.google.com/maps/place/Lyon/@45.76,4.83,12z', frameable: false });
    await tick();
    expect(states).toEqual([{ kind: 'ready', url: 'https://www.google.com/maps?q=Lyon&ll=45.76%2C4.83&z=12&output=embed' }]);
    resolver.update('https://maps.app.goo.gl/y', true);
    calls[1].answer.resolve({ final_url: 'https://google.example.net/maps/x', frameable: true });
    await tick();
    expect(states.at(-1)).toEqual({ kind: 'refused' });
  });
});

describe('approved hosts', () => {
  const memory = () => {
    const data = new Map<string, string>();
    return {
      data,
      storage: {
        getItem: (k: string) => data.get(k) ?? null,
        setItem: (k: string, v: string) => void data.set(k, v)
      } as unknown as Storage
    };
  };

  it('reads texts only, appends new hosts in lower case and writes the whole list', () => {
    const { data, storage } = memory();
    data.set('ombrel.embed.approvedHosts', JSON.stringify(['a.fr', 3, null, 'b.fr']));
    const approvals = createEmbedApprovals(() => storage);
    expect([...approvals.approvedHosts()]).toEqual(['a.fr', 'b.fr']);
    approvals.approve('C.fr');
    approvals.approve('a.fr');
    approvals.approve('  ');
    expect(JSON.parse(data.get('ombrel.embed.approvedHosts')!)).toEqual(['a.fr', 'b.fr', 'c.fr']);
  });

  it('reads broken JSON as no host, and keeps a host it could not write', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = {
      getItem: () => '{broken',
      setItem: () => {
        throw new Error('plein');
      }
    } as unknown as Storage;
    const approvals = createEmbedApprovals(() => storage);
    expect(approvals.approvedHosts().size).toBe(0);
    approvals.approve('x.fr');
    expect(approvals.approvedHosts().has('x.fr')).toBe(true);
    expect(warn).toHaveBeenCalledWith('[embed] approbation non enregistrée', expect.any(Error));
    warn.mockRestore();
  });
});
