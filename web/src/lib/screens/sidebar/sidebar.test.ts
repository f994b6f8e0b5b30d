import { describe, expect, it } from 'vitest';
import { isCreatePageShortcut, organiserDrop, profileInitials, renamedTypeName } from './sidebar';

describe('sidebar rules', () => {
  it.each([
    { name: '', initials: '?' },
    { name: '   ', initials: '?' },
    { name: 'marie', initials: 'M' },
    { name: '  Marie  claire dupont ', initials: 'MC' },
    { name: 'élise öberg', initials: 'ÉÖ' }
  ])('profile "$name" → $initials', ({ name, initials }) => {
    expect(profileInitials(name)).toBe(initials);
  });

  it.each([
    { text: 'Livre', current: 'Livre', sent: null },
    { text: '  ', current: 'Livre', sent: null },
    { text: ' Roman ', current: 'Livre', sent: 'Roman' }
  ])('type rename "$text" sends $sent', ({ text, current, sent }) => {
    expect(renamedTypeName(text, current)).toBe(sent);
  });

  const known = { treeNodeOf: (id: string) => (id === 'in-tree' ? {} : undefined), byId: (id: string) => (id === 'in-tree' || id === 'loose' ? {} : undefined) };
  it.each([
    { id: 'in-tree', action: 'move' },
    { id: 'loose', action: 'place' },
    { id: 'from-another-window', action: null },
    { id: '', action: null }
  ])('a drop of "$id" on Organiser: $action', ({ id, action }) => {
    expect(organiserDrop(id, known)).toBe(action);
  });

  it.each([
    { event: { ctrlKey: true, code: 'KeyN' }, creates: true },
    { event: { ctrlKey: true, code: 'KeyN', shiftKey: true }, creates: false },
    { event: { ctrlKey: false, code: 'KeyN' }, creates: false },
    { event: { ctrlKey: true, code: 'KeyN', defaultPrevented: true }, creates: false }
  ])('$event creates a page: $creates', ({ event, creates }) => {
    expect(isCreatePageShortcut({ altKey: false, shiftKey: false, defaultPrevented: false, ...event })).toBe(creates);
  });
});
