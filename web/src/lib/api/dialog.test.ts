import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from './bridge';
import { confirmWarning } from './dialog';

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('native confirmation', () => {
  it('sends a warning with its labels', async () => {
    const fake = tableTransport({ 'plugin:dialog|message': () => true });
    setTransport(fake);
    expect(await confirmWarning({ title: 'Vider la corbeille', message: 'Sûr ?' })).toBe(true);
    expect(fake.calls).toEqual([
      { command: 'plugin:dialog|message', payload: { title: 'Vider la corbeille', message: 'Sûr ?', kind: 'warning', okLabel: 'OK', cancelLabel: 'Annuler' } }
    ]);
  });

  it.each([
    ['Cancel', () => false],
    ['an answer that is not a boolean', () => 'true'],
    ['no answer', () => null],
    ['a failed call', () => Promise.reject('pas de dialogue')]
  ])('%s does not confirm', async (_case, answer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setTransport(tableTransport({ 'plugin:dialog|message': answer }));
    expect(await confirmWarning({ title: 't', message: 'm' })).toBe(false);
  });
});
