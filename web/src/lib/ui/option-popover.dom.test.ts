import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, press, query, render, settle, type } from './testing/dom';
import OptionPopover from './OptionPopover.svelte';
import ColorPicker from './ColorPicker.svelte';
import { drawingIcon } from './option-popover';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const buttons = (selector: string) => [...document.querySelectorAll<HTMLButtonElement>(selector)];

// happy-dom lays nothing out: the pad and the strip are given a size.
function sized(element: HTMLElement, width: number, height: number, left = 0, top = 0) {
  element.getBoundingClientRect = () =>
    ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
  element.setPointerCapture = () => {};
  element.hasPointerCapture = () => true;
  element.releasePointerCapture = () => {};
}

const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true });

describe('option popover', () => {
  it('draws sections in order with breaks, reports each to its own callback, keeps disabled ones shut', async () => {
    const onOption = vi.fn();
    const onExtraOption = vi.fn();
    const onGroup = vi.fn();
    render(OptionPopover, {
      options: [{ id: 'a', label: 'Un', icon: drawingIcon('check'), active: true }, { id: 'b', label: 'Deux', disabled: true }],
      extraOptions: [{ id: 'c', label: 'Trois' }],
      groups: [{ options: [{ id: 'd', label: 'Quatre' }], onOption: onGroup, newLine: false }, { options: [], onOption: onGroup, newLine: true }],
      onOption,
      onExtraOption
    });
    const row = query('.panel-row');
    expect([...row.children].map((el) => (el.classList.contains('panel-break') ? '|' : el.textContent?.trim()))).toEqual(['Un', 'Deux', '|', 'Trois', 'Quatre']);
    const [un, deux, trois, quatre] = buttons('.panel-option');
    expect(un.querySelector('.opt-icon svg')).not.toBeNull();
    expect(un.getAttribute('aria-pressed')).toBe('true');
    expect(un.classList.contains('active')).toBe(true);
    expect(deux.disabled).toBe(true);
    expect(deux.title).toBe('Deux');
    expect(deux.getAttribute('aria-pressed')).toBe('false');
    await click(deux);
    await click(un);
    await click(trois);
    await click(quatre);
    expect(onOption.mock.calls).toEqual([['a']]);
    expect(onExtraOption.mock.calls).toEqual([['c']]);
    expect(onGroup.mock.calls).toEqual([['d']]);
    expect(document.querySelector('.swatch')).toBeNull();
  });

  it('a row opens on its first option, never a break; a panel of swatches alone has no row of options above them', () => {
    render(OptionPopover, { extraOptions: [{ id: 'c', label: 'Trois' }], groups: [{ options: [{ id: 'd', label: 'Quatre' }], onOption: () => {}, newLine: true }] });
    expect([...query('.panel-row').children].map((el) => (el.classList.contains('panel-break') ? '|' : el.textContent?.trim()))).toEqual(['Trois', '|', 'Quatre']);
    cleanup();
    render(OptionPopover, { palette: ['#ff0000'] });
    expect(document.querySelectorAll('.panel-row')).toHaveLength(1);
  });

  it('an option is draggable only when it says so and a drag callback exists', () => {
    const onOptionDragStart = vi.fn();
    render(OptionPopover, { options: [{ id: 'a', label: 'A', draggable: true }, { id: 'b', label: 'B' }], onOptionDragStart });
    const [a, b] = buttons('.panel-option');
    expect(a.getAttribute('draggable')).toBe('true');
    expect(b.hasAttribute('draggable')).toBe(false);
    a.dispatchEvent(new Event('dragstart', { bubbles: true }));
    expect(onOptionDragStart).toHaveBeenCalledWith(expect.anything(), 'a');
  });

  it('marks swatches light, transparent, symbolic and active (case ignored) and reports their value', async () => {
    const onColor = vi.fn();
    render(OptionPopover, {
      palette: ['#FFFFFF', 'rgb(100% 100% 100% / 0%)', '#387dc9', { value: 'auto', label: 'Automatique', background: 'linear-gradient(#000, #fff)' }],
      value: '#387DC9',
      onColor
    });
    const swatches = buttons('.swatch:not(.swatch-custom)');
    expect(swatches.map((s) => [...s.classList].filter((c) => c !== 'swatch' && !c.startsWith('svelte-')).sort().join(' '))).toEqual(['light', 'transparent', 'active', 'symbolic']);
    expect(swatches[3].getAttribute('aria-label')).toBe('Automatique');
    expect(swatches.map((s) => s.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'true', 'false']);
    await click(swatches[3]);
    expect(onColor).toHaveBeenCalledWith('auto');
  });

  it('without a custom picker, the free colour is a native input that reports every input', async () => {
    const onColor = vi.fn();
    render(OptionPopover, { palette: ['#ff0000'], value: 'auto', onColor });
    const input = query<HTMLInputElement>('.swatch-custom input[type="color"]');
    expect(input.value).toBe('#000000');
    await type(input, '#123456');
    expect(onColor).toHaveBeenCalledWith('#123456');
  });

  it('no custom control without a palette or when showCustom is off', () => {
    render(OptionPopover, { options: [{ id: 'a', label: 'A' }], customPicker: { onCommit: () => {} } });
    expect(document.querySelector('.swatch-custom')).toBeNull();
    cleanup();
    render(OptionPopover, { palette: ['#ff0000'], showCustom: false });
    expect(document.querySelector('.swatch-custom')).toBeNull();
  });

  it('the custom swatch opens the picker, reports it, and a symbolic value starts the picker at grey', async () => {
    const onOpenChange = vi.fn();
    const onCommit = vi.fn();
    render(OptionPopover, {
      palette: [{ value: 'auto', label: 'Auto', background: '#000' }],
      value: 'auto',
      customPicker: { onOpenChange, onCommit }
    });
    const custom = query<HTMLButtonElement>('.swatch-custom');
    expect(query('.swatch.symbolic').classList.contains('active')).toBe(true);
    await click(custom);
    expect(custom.getAttribute('aria-expanded')).toBe('true');
    expect(onOpenChange).toHaveBeenLastCalledWith(true);
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#808080');
    await click(query('.cp-ok'));
    expect(onCommit).toHaveBeenCalledWith('#808080');
    expect(document.querySelector('.color-picker')).toBeNull();
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
  });
  it('the custom picker closes on Annuler, telling its caller, and on a second click of its swatch; the panel keeps its width', async () => {
    const onOpenChange = vi.fn();
    const onCancel = vi.fn();
    const onCommit = vi.fn();
    render(OptionPopover, { palette: ['#ff0000'], value: '#ff0000', maxWidth: 200, customPicker: { onOpenChange, onCancel, onCommit } });
    expect(query<HTMLElement>('.panel-menu').style.maxWidth).toBe('200px');
    const custom = query<HTMLButtonElement>('.swatch-custom');
    expect(custom.getAttribute('aria-expanded')).toBe('false');
    await click(custom);
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#ff0000');
    await click(query('.cp-cancel'));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.color-picker')).toBeNull();
    expect([custom.getAttribute('aria-expanded'), custom.classList.contains('active')]).toEqual(['false', false]);
    await click(custom);
    expect(custom.classList.contains('active')).toBe(true);
    await click(custom);
    expect(document.querySelector('.color-picker')).toBeNull();
    expect(onOpenChange.mock.calls).toEqual([[true], [false], [true], [false]]);
    expect(onCommit).not.toHaveBeenCalled();
  });
});

describe('colour picker', () => {
  it('typing 0af moves the colour to 00aaff; letters beyond f leave it where it was', async () => {
    const onCommit = vi.fn();
    render(ColorPicker, { value: '#ff0000', onCommit, onCancel: () => {} });
    const hex = query<HTMLInputElement>('.cp-hex');
    await type(hex, '0af');
    const pad = query('.cp-pad');
    expect(pad.getAttribute('aria-valuetext')).toBe('#00aaff');
    expect(pad.getAttribute('aria-valuenow')).toBe('100');
    expect(query('.cp-hue').getAttribute('aria-valuenow')).toBe('200');
    await type(hex, '0ag');
    expect(pad.getAttribute('aria-valuetext')).toBe('#00aaff');
    // Only Enter commits from the field.
    for (const key of ['a', 'Backspace', 'ArrowLeft']) await press(hex, key);
    expect(onCommit).not.toHaveBeenCalled();
    // OK falls back to the current colour when the field does not read
    await click(query('.cp-ok'));
    expect(onCommit).toHaveBeenCalledWith('#00aaff');
    await type(hex, '#ABC');
    await press(hex, 'Enter');
    expect(onCommit).toHaveBeenLastCalledWith('#aabbcc');
  });

  it('the pad and the strip set the colour from the pointer, clamped, and write it into the field', async () => {
    render(ColorPicker, { value: '#ff0000', onCommit: () => {}, onCancel: () => {} });
    const pad = query('.cp-pad');
    const hue = query('.cp-hue');
    sized(pad, 200, 120);
    sized(hue, 200, 12);
    pad.dispatchEvent(pointer('pointerdown', 100, 0));
    await settle();
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#ff8080');
    pad.dispatchEvent(pointer('pointermove', 500, 500));
    await settle();
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#000000');
    pad.dispatchEvent(pointer('pointermove', 200, 0));
    hue.dispatchEvent(pointer('pointerdown', 100, 6));
    await settle();
    expect(hue.getAttribute('aria-valuenow')).toBe('180');
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#00ffff');
    expect(query('.cp-before').getAttribute('style')).toContain('#ff0000');
  });

  it('reads the pointer from where the pad and the strip sit on the page; the thumbs show the colour picked', async () => {
    render(ColorPicker, { value: '#ff0000', onCommit: () => {}, onCancel: () => {} });
    const pad = query('.cp-pad');
    const hue = query('.cp-hue');
    sized(pad, 200, 120, 300, 400);
    sized(hue, 200, 12, 300, 530);
    pad.dispatchEvent(pointer('pointerdown', 400, 430));
    hue.dispatchEvent(pointer('pointerdown', 450, 536));
    await settle();
    expect(query<HTMLInputElement>('.cp-hex').value).toBe('#8f60bf');
    const [thumb, hueThumb] = [query<HTMLElement>('.cp-thumb'), query<HTMLElement>('.cp-hue-thumb')];
    expect([thumb.style.left, thumb.style.top, hueThumb.style.left]).toEqual(['50%', '25%', '75%']);
  });

  it('a quick drag previews at most once per frame, and a pending frame dies with the picker', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const cancel = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {});
    const onPreview = vi.fn();
    const mounted = render(ColorPicker, { value: '#000000', onPreview, onCommit: () => {}, onCancel: () => {} });
    const pad = query('.cp-pad');
    sized(pad, 100, 100);
    for (const x of [10, 20, 30, 40]) pad.dispatchEvent(pointer('pointermove', x, 0));
    await settle();
    expect(frames).toHaveLength(1);
    frames[0](0);
    expect(onPreview.mock.calls).toEqual([['#ff9999']]);
    pad.dispatchEvent(pointer('pointermove', 50, 0));
    expect(frames).toHaveLength(2);
    mounted.destroy();
    expect(cancel).toHaveBeenCalled();
  });

  const keyOn = async (element: Element, key: string, shiftKey = false) => {
    const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
    element.dispatchEvent(event);
    await settle();
    return event.defaultPrevented;
  };

  // The pad's value is its saturation; its brightness shows in the colour.
  it.each([
    ['#ff0000', '.cp-pad', 'ArrowLeft', false, [99, 0, '#ff0303'], true],
    ['#ff0000', '.cp-pad', 'ArrowLeft', true, [90, 0, '#ff1919'], true],
    ['#ff0000', '.cp-pad', 'ArrowRight', false, [100, 0, '#ff0000'], true],
    ['#ff8080', '.cp-pad', 'ArrowRight', true, [60, 0, '#ff6767'], true],
    ['#ff0000', '.cp-pad', 'ArrowDown', false, [100, 0, '#fc0000'], true],
    ['#800000', '.cp-pad', 'ArrowUp', true, [100, 0, '#9a0000'], true],
    ['#ff0000', '.cp-pad', 'ArrowUp', false, [100, 0, '#ff0000'], true],
    ['#000000', '.cp-pad', 'ArrowDown', false, [0, 0, '#000000'], true],
    ['#ff0000', '.cp-pad', 'Enter', false, [100, 0, '#ff0000'], false],
    ['#00aaff', '.cp-hue', 'ArrowRight', false, [100, 201, '#00a6ff'], true],
    ['#00aaff', '.cp-hue', 'ArrowUp', true, [100, 210, '#0080ff'], true],
    ['#00aaff', '.cp-hue', 'ArrowLeft', false, [100, 199, '#00aeff'], true],
    ['#00aaff', '.cp-hue', 'ArrowDown', true, [100, 190, '#00d5ff'], true],
    ['#ff0000', '.cp-hue', 'ArrowLeft', false, [100, 0, '#ff0000'], true],
    ['#ff0015', '.cp-hue', 'ArrowRight', true, [100, 360, '#ff0000'], true],
    ['#00aaff', '.cp-hue', 'Home', false, [100, 200, '#00aaff'], false]
  ])('from %s, %s takes %s (shift %s) to %j', async (start, slider, key, shift, [saturation, hue, hex], handled) => {
    const onPreview = vi.fn();
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
      cb(0);
      return 1;
    });
    render(ColorPicker, { value: start, onPreview, onCommit: () => {}, onCancel: () => {} });
    expect(await keyOn(query(slider), key, shift)).toBe(handled);
    expect([Number(query('.cp-pad').getAttribute('aria-valuenow')), Number(query('.cp-hue').getAttribute('aria-valuenow')), query<HTMLInputElement>('.cp-hex').value]).toEqual([saturation, hue, hex]);
    expect(onPreview.mock.calls).toEqual(handled ? [[hex]] : []);
  });

  it('the pointer moves a slider only from the main button and while captured; release frees it', async () => {
    render(ColorPicker, { value: '#ff0000', onCommit: () => {}, onCancel: () => {} });
    const pad = query('.cp-pad');
    let captured = false;
    sized(pad, 100, 100);
    pad.setPointerCapture = () => (captured = true);
    pad.hasPointerCapture = () => captured;
    pad.releasePointerCapture = () => (captured = false);
    const hex = () => query<HTMLInputElement>('.cp-hex').value;
    pad.dispatchEvent(new PointerEvent('pointerdown', { clientX: 0, clientY: 0, button: 2, pointerId: 1, bubbles: true }));
    pad.dispatchEvent(pointer('pointermove', 0, 0));
    await settle();
    expect([hex(), captured]).toEqual(['#ff0000', false]);
    pad.dispatchEvent(pointer('pointerdown', 50, 0));
    await settle();
    expect([hex(), captured]).toEqual(['#ff8080', true]);
    pad.dispatchEvent(pointer('pointerup', 50, 0));
    pad.dispatchEvent(pointer('pointermove', 0, 100));
    await settle();
    expect([hex(), captured]).toEqual(['#ff8080', false]);
  });

  it('a grey typed in the field keeps the hue where it was', async () => {
    render(ColorPicker, { value: '#00aaff', onCommit: () => {}, onCancel: () => {} });
    await type(query<HTMLInputElement>('.cp-hex'), '#808080');
    expect(query('.cp-hue').getAttribute('aria-valuenow')).toBe('200');
    expect(query('.cp-pad').getAttribute('aria-valuenow')).toBe('0');
  });

  it('Annuler cancels; a click inside goes no further; the sliders say their values', async () => {
    const onCancel = vi.fn();
    const outside = vi.fn();
    render(ColorPicker, { value: 'rgb(0, 170, 255)', onCommit: () => {}, onCancel });
    document.body.addEventListener('click', outside);
    await click(query('.cp-cancel'));
    expect(onCancel).toHaveBeenCalledOnce();
    expect(outside).not.toHaveBeenCalled();
    expect(query('.cp-pad').getAttribute('aria-label')).toBe('Saturation et luminosité');
    expect(query('.cp-hue').getAttribute('aria-label')).toBe('Teinte');
    expect(query('.cp-hue').getAttribute('aria-valuemax')).toBe('360');
    expect(query('.cp-compare').title).toBe('Avant / après');
  });
});
