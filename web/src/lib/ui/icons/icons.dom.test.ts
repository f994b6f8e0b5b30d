import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, markup, query, render, settle } from '../testing/dom';
import IconView from './IconView.svelte';
import { loadLibraryIcons } from './library.svelte';
import { scopeSvgIds, uiIconCopy } from './svg';
import UiIcon from './UiIcon.svelte';

vi.mock('$lib/api/commands/assets', () => ({
  ensureAssetCached: vi.fn(async (_w: string, id: string) => id !== 'missing'),
  assetUrl: (w: string, id: string) => `/ombrel-asset/${encodeURIComponent(`${w}/${id}`)}`
}));

afterEach(() => cleanup());

describe('interface icons', () => {
  it.each([
    ['link', 16, '16px', '16px'],
    ['collapse', 10, '10px', '6px'],
    ['collapse', undefined, '10px', '6px'],
    ['object', undefined, '30px', '30px'],
    ['no-such-icon', undefined, '24px', '24px']
  ])('%s at size %s is %s × %s', (name, size, width, height) => {
    const { target } = render(UiIcon, size === undefined ? { name } : { name, size });
    const box = query<HTMLElement>('.ui-icon', target);
    expect([box.style.width, box.style.height]).toEqual([width, height]);
    expect(box.getAttribute('aria-hidden')).toBe('true');
  });

  it('two copies of "info" each reference their own clip path', () => {
    const a = render(UiIcon, { name: 'info' }).target;
    const b = render(UiIcon, { name: 'info' }).target;
    const idOf = (root: HTMLElement) => query('clipPath', root).id;
    const refOf = (root: HTMLElement) => query('[clip-path]', root).getAttribute('clip-path');
    expect(idOf(a)).not.toBe(idOf(b));
    expect(refOf(a)).toBe(`url(#${idOf(a)})`);
    expect(refOf(b)).toBe(`url(#${idOf(b)})`);
  });

  it('copies are clones with their own ids; only the ids a copy declares are renamed', () => {
    const one = uiIconCopy('info', 'icon1');
    const two = uiIconCopy('info', 'icon2');
    expect(one.querySelector('clipPath')?.id).toBe('clip-info-icon1');
    expect(one.querySelector('[clip-path]')?.getAttribute('clip-path')).toBe('url(#clip-info-icon1)');
    expect(two.querySelector('[clip-path]')?.getAttribute('clip-path')).toBe('url(#clip-info-icon2)');
    const template = document.createElement('template');
    template.innerHTML = '<svg><g id="a.b"></g><use href="url(#a.b)"></use><use fill="url(#other)"></use><g id="axb"></g></svg>';
    scopeSvgIds(template.content, 's');
    expect(template.innerHTML).toBe('<svg><g id="a.b-s"></g><use href="url(#a.b-s)"></use><use fill="url(#other)"></use><g id="axb-s"></g></svg>');
  });});

describe('icon references', () => {
  it.each([['reicon:'], ['lucide:home'], [''], [null]])('%j draws the fallback', (icon) => {
    const { target } = render(IconView, { icon, fallback: markup('<b class="fb">·</b>') });
    expect(target.querySelector('.fb')).not.toBeNull();
  });

  it('an emoji is text, even one that looks like markup', () => {
    const { target } = render(IconView, { icon: '<img src=x onerror=alert(1)>', size: 18 });
    expect(target.querySelector('img')).toBeNull();
    expect(query('.icon-emoji', target).textContent).toBe('<img src=x onerror=alert(1)>');
    expect(query<HTMLElement>('.icon-emoji', target).style.fontSize).toBe('18px');
  });

  it('a library icon is pending, then drawn from the catalogue; an unknown name stays pending', async () => {
    const { target } = render(IconView, { icon: 'reicon:database', size: 22, color: '#7cc47f' });
    await loadLibraryIcons();
    await settle();
    const svg = query('svg', target);
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('width')).toBe('22');
    expect(svg.style.color).toBe('#7cc47f');
    const unknown = render(IconView, { icon: 'reicon:no-such-icon', size: 12 }).target;
    await settle();
    expect(unknown.querySelector('svg')).toBeNull();
    expect(query<HTMLElement>('.icon-pending', unknown).style.width).toBe('12px');
  });

  // A type's colour comes from peers' records, and several views hand it over
  // as stored: it may colour the icon, never add a declaration of its own.
  it.each([
    ['red;background:url(https://tracker.test/p.png)', ''],
    ['red; position: fixed; inset: 0', ''],
    ['url(https://tracker.test/p.png)', ''],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)']
  ])('the colour %j colours the icon as %j and adds nothing', async (color, shown) => {
    const { target } = render(IconView, { icon: 'reicon:database', size: 16, color });
    await loadLibraryIcons();
    await settle();
    const svg = query<SVGSVGElement>('svg', target);
    expect([svg.getAttribute('style')?.includes('url(') ?? false, svg.style.position, svg.style.inset]).toEqual([false, '', '']);
    expect(svg.style.color).toBe(shown);
  });

  it('an image comes from the workspace’s assets, a missing one stays pending', async () => {
    const { target } = render(IconView, { icon: 'asset:a1', workspaceId: 'w1', size: 20 });
    await settle();
    expect(query<HTMLImageElement>('img', target).getAttribute('src')).toBe('/ombrel-asset/w1%2Fa1');
    expect(query<HTMLImageElement>('img', target).alt).toBe('');
    const missing = render(IconView, { icon: 'asset:missing', workspaceId: 'w1' }).target;
    await settle();
    expect(missing.querySelector('img')).toBeNull();
    expect(missing.querySelector('.icon-pending')).not.toBeNull();
  });
});
