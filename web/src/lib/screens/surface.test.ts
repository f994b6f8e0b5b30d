import { describe, expect, it } from 'vitest';
import { pageSurface, sheetContent, whiteboardKey, wordCountText, type SurfaceState } from './surface';

const state = (over: Partial<SurfaceState>): SurfaceState => ({
  homeOpen: false,
  projectModuleOn: false,
  space: 'content',
  surfaceKind: 'none',
  ...over
});

describe('the surface shown', () => {
  it.each([
    ['the home over an active whiteboard', { homeOpen: true, surfaceKind: 'whiteboard' }, 'home'],
    ['the home over the project space', { homeOpen: true, projectModuleOn: true, space: 'project' as const }, 'home'],
    ['the project space over a whiteboard', { projectModuleOn: true, space: 'project' as const, surfaceKind: 'whiteboard' }, 'project'],
    ['module off with space "project": the whiteboard', { space: 'project' as const, surfaceKind: 'whiteboard' }, 'whiteboard'],
    ['module off with space "project": the sheet', { space: 'project' as const, surfaceKind: 'object' }, 'sheet'],
    ['module on in the content space: the sheet', { projectModuleOn: true, surfaceKind: 'trash' }, 'sheet'],
    ['nothing open: the sheet', {}, 'sheet']
  ])('%s', (_name, over, shown) => {
    expect(pageSurface(state(over))).toBe(shown);
  });

  it.each([
    ['trash', 'trash'],
    ['objectType', 'objectType'],
    ['object', 'object'],
    ['none', 'empty'],
    ['whiteboard', 'empty']
  ])('a sheet of kind %s shows %s', (kind, content) => {
    expect(sheetContent(kind)).toBe(content);
  });

  it('the whiteboard key changes with the board, the read-only state and the content epoch', () => {
    const keys = [whiteboardKey('w1', false, 0), whiteboardKey('w2', false, 0), whiteboardKey('w1', true, 0), whiteboardKey('w1', false, 1)];
    expect(keys[0]).toBe('w1:false:0');
    expect(new Set(keys).size).toBe(4);
  });

  it.each([
    [1, '1 mot'],
    [2, '2 mots'],
    [0, '0 mots'],
    [null, ' mots']
  ])('%s words read "%s"', (count, text) => {
    expect(wordCountText(count)).toBe(text);
  });
});
