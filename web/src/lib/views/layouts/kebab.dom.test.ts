import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PmTask } from '$lib/api/commands/pm';
import { pmStore } from '$lib/stores/pm.svelte';
import type { MenuItem } from '$lib/ui/menu';
import { cleanup, click, render, settle } from '$lib/ui/testing/dom';
import TaskRow from './TaskRow.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const task = { id: 't1', title: 'Relire le chapitre', number: 7, type_id: null, status: 'todo', workstream_id: null, deadline: '' } as unknown as PmTask;

describe('task row menu', () => {
  it('opens the kebab menu, closes it on a second click, and reports the chosen item', async () => {
    const chosen: MenuItem[] = [];
    const opened: PmTask[] = [];
    const { target } = render(TaskRow, {
      task,
      onOpen: (t: PmTask) => opened.push(t),
      menuItems: [{ label: 'Archiver', id: 'archive' }],
      onMenuSelect: (item: MenuItem) => chosen.push(item)
    });
    const kebab = target.querySelector<HTMLButtonElement>('button.kebab')!;
    expect(kebab.getAttribute('aria-label')).toBe('Options');
    await click(kebab);
    expect(kebab.getAttribute('aria-expanded')).toBe('true');
    await click(kebab);
    expect(kebab.getAttribute('aria-expanded')).toBe('false');
    await click(kebab);
    const entry = [...document.querySelectorAll<HTMLElement>('[role="menuitem"], button')].find((el) => el.textContent?.trim() === 'Archiver')!;
    await click(entry);
    await settle();
    expect(chosen.map((item) => item.id)).toEqual(['archive']);
    expect(opened).toEqual([]);
    await click(target.querySelector('button.task-row')!);
    expect(opened).toEqual([task]);
  });

  it('has no menu without items or without a handler', () => {
    const { target } = render(TaskRow, { task, menuItems: [{ label: 'Archiver', id: 'a' }] });
    expect(target.querySelector('button.kebab')).toBeNull();
    expect(target.querySelector('button.task-row')).toBeNull();
  });
});

describe('task row', () => {
  // A task type's colour comes from any member: only a plain colour reaches the dot, never an image fetched from elsewhere.
  it.each([
    ['a plain colour', '#0a0', /^(#0a0|rgb\(0, 170, 0\))$/],
    ['an image from elsewhere', 'url(https://suivi.example/pixel.png)', /^var\(--text-muted, #a1a1aa\)$/]
  ])('the dot of its type takes %s only when it is one', (_case, color, shown) => {
    vi.spyOn(pmStore, 'taskTypes', 'get').mockReturnValue([{ id: 'bug', name: 'Bug', color, position: 0 }]);
    const { target } = render(TaskRow, { task: { ...task, type_id: 'bug' } });
    expect(target.querySelector<HTMLElement>('.dot')!.style.background).toMatch(shown);
  });
});
